/*
 * Turns the source strings into the single DemoTables object that the record maker reads.
 * makeTables() cuts the region lines into provinces and cities, attaches the municipal districts
 * by province name, then converts the word lists. Provinces therefore have to exist before the
 * districts and the running sums are made. Running sums are stored beside the lists they weight
 * and share their indexes. demoTables() hands out a reference that stays valid until program exit.
 */
#include "builder/demo_tables.h"

#include <cstdlib>
#include <string_view>

#include "builder/demo_region_table.h"
#include "builder/demo_word_tables.h"
#include "platform/gbk.h"
#include "search/region_catalogue.h"

namespace zorvik {
namespace {

// Empty items are kept: "a,,b" gives three items and an empty text gives one. Split the UTF-8 text
// before converting it, because the second byte of a GBK character can equal '|'.
std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) at = text.size();
        out.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

// Repeated items are kept on purpose of the draw: a word listed three times is picked three times
// as often.
std::vector<std::string> gbkList(const char* utf8) {
    std::vector<std::string> out;
    for (const std::string& item : split(utf8, ',')) out.push_back(platform::toGbk(item));
    return out;
}

std::vector<std::string> gbkArray(const char* const* items, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(platform::toGbk(items[i]));
    return out;
}

// "name:area:postcode[:weight]" items.
std::vector<DemoCity> parseCities(const std::string& list, bool listed,
                                  std::vector<double>& weights) {
    std::vector<DemoCity> cities;
    // Without this test split() would return one empty item, and so a city with an empty name,
    // which stands for a municipality.
    if (list.empty()) return cities;
    for (const std::string& item : split(list, ',')) {
        std::vector<std::string> f = split(item, ':');
        // Pads a missing weight with an empty string, so that f[3] can be read. The same is done
        // with the region lines below.
        f.resize(4);
        cities.push_back(DemoCity{platform::toGbk(f[0]), f[1], f[2], listed});
        // The city is already in the list here, so size() is its position from 1: listed cities
        // without a weight get 10, 5, 3.33, 2.5 and so on.
        weights.push_back(f[3].empty() ? (listed ? 10.0 / static_cast<double>(cities.size()) : 0.0)
                                       : std::atof(f[3].c_str()));
    }
    return cities;
}

DemoTables makeTables() {
    namespace w = demo_words;
    DemoTables t;
    for (int i = 0; i < kDemoRegionLineCount; ++i) {
        std::vector<std::string> f = split(kDemoRegionLines[i], '|');
        f.resize(6);
        DemoProvince p;
        p.name = platform::toGbk(f[0]);
        p.suffix = platform::toGbk(f[1]);
        p.idCode = f[2];
        p.weight = std::atof(f[3].c_str());
        // Compares GBK with GBK, starting at slot 1; a name that is not found leaves the slot at
        // 0.
        for (int s = 1; s < provinceCount(); ++s)
            if (provinceName(s) == p.name) p.slot = s;
        std::vector<double> weights;
        p.cities = parseCities(f[4], true, weights);
        std::vector<double> otherWeights;
        std::vector<DemoCity> others = parseCities(f[5], false, otherWeights);
        double listedSum = 0;
        for (double x : weights) listedSum += x;
        for (DemoCity& c : others) {
            // Towns outside the listed cities take about an eighth of the province.
            weights.push_back(listedSum * 0.14 / static_cast<double>(others.size()));
            p.cities.push_back(std::move(c));
        }
        double run = 0;
        // Weights and cities were appended in the same order, so an index found in these sums is
        // valid in p.cities. A province needs at least one city, as the draw reads the last sum.
        for (double x : weights) p.cityCumulative.push_back(run += x);
        t.provinces.push_back(std::move(p));
    }
    for (int i = 0; i < kDemoMunicipalDistrictCount; ++i) {
        std::vector<std::string> f = split(kDemoMunicipalDistricts[i], '|');
        const std::string name = platform::toGbk(f[0]);
        // A district line whose name matches no province has no effect.
        for (DemoProvince& p : t.provinces)
            if (p.name == name) p.districts = gbkList(f[1].c_str());
    }
    double run = 0;
    for (const DemoProvince& p : t.provinces) t.provinceCumulative.push_back(run += p.weight);
    for (const std::string& item : split(w::kBrands, ',')) {
        // Each brand needs its colon, since f[1] is read without padding. The second part stays
        // unconverted for use in web addresses.
        std::vector<std::string> f = split(item, ':');
        t.brands.push_back(DemoBrand{platform::toGbk(f[0]), f[1]});
    }
    t.surnames = gbkList(w::kSurnames);
    t.maleGiven = gbkList(w::kMaleGiven);
    t.femaleGiven = gbkList(w::kFemaleGiven);
    t.companySuffixes = gbkList(w::kCompanySuffixes);
    t.nameTrades = gbkList(w::kNameTrades);
    t.districts = gbkList(w::kDistricts);
    t.roadStems = gbkList(w::kRoadStems);
    t.roadSuffixes = gbkList(w::kRoadSuffixes);
    t.buildings = gbkList(w::kBuildings);
    t.departments = gbkList(w::kDepartments);
    t.positions = gbkList(w::kPositions);
    t.enterpriseTypes = gbkList(w::kEnterpriseTypes);
    t.businessModels = gbkList(w::kBusinessModels);
    t.customers = gbkList(w::kCustomers);
    t.markets = gbkList(w::kMarkets);
    t.mottos = gbkList(w::kMottos);
    t.banks = gbkList(w::kBanks);
    t.certifications = gbkList(w::kCertifications);
    t.employeeRanges = gbkList(w::kEmployeeRanges);
    t.turnovers = gbkList(w::kTurnovers);
    t.tradeVolumes = gbkList(w::kTradeVolumes);
    t.qualityControl = gbkList(w::kQualityControl);
    // Host patterns are plain ASCII and need no conversion.
    t.webHosts = split(w::kWebHosts, ',');
    t.openings = gbkArray(w::kProfileOpenings, w::kProfileOpeningCount);
    t.middles = gbkArray(w::kProfileMiddles, w::kProfileMiddleCount);
    t.closings = gbkArray(w::kProfileClosings, w::kProfileClosingCount);
    for (const std::string& item : split(w::kMajorWeights, ',')) {
        std::vector<std::string> f = split(item, ':');
        // Keys are in GBK because the record maker looks them up by catalogue name; they must
        // match byte for byte or the default weight applies.
        t.majorWeights[platform::toGbk(f[0])] = std::atof(f[1].c_str());
    }
    auto g = [](const char* s) { return platform::toGbk(s); };
    t.male = g("男");
    t.female = g("女");
    // This and t.xian must remain one two-byte character each: the record maker compares and
    // removes exactly two bytes.
    t.shi = g("市");
    t.xian = g("县");
    t.hao = g("号");
    t.lou = g("楼");
    t.shi4 = g("室");
    t.room = g("座");
    t.yuan = g("元");
    t.wan = g("万");
    t.renminbi = g("人民币");
    t.year = g("年");
    t.month = g("月");
    t.day = g("日");
    t.to = g("至");
    t.annual = g("年度");
    t.bureau = g("工商行政管理局");
    t.branch = g("分行");
    t.pieces = g("件");
    t.squareMetres = g("平方米");
    t.people = g("人");
    t.registered = g("已在工商部门登记");
    t.dunhao = g("、");
    t.comma = g("，");
    t.deng = g("等");
    t.otherTrade = g("其他行业");
    return t;
}

}  // namespace

const DemoTables& demoTables() {
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait until the tables are complete.
    static const DemoTables tables = makeTables();
    return tables;
}

}  // namespace zorvik
