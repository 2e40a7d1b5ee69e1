#pragma once
// The demo generator's tables in GBK, converted once from the UTF-8 source tables
// (demo_region_table, demo_word_tables) on first use; read-only afterwards, any thread.
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik {

struct DemoCity {
    std::string name;      // GBK; empty for a municipality's own entry
    std::string areaCode;  // ASCII, e.g. "0571" or "00852"
    std::string postcode;  // ASCII
    bool listed = false;   // a CityTable city (else a town filed under other cities)
};

struct DemoProvince {
    int slot = 0;                      // ProvinceTable slot
    std::string name, suffix, idCode;  // GBK name and address suffix, ASCII code
    double weight = 0;
    std::vector<DemoCity> cities;
    std::vector<double> cityCumulative;  // running sums of the city weights
    std::vector<std::string> districts;  // a municipality's own districts, else empty
};

struct DemoBrand {
    std::string name;    // GBK
    std::string pinyin;  // ASCII
};

struct DemoTables {
    std::vector<DemoProvince> provinces;
    std::vector<double> provinceCumulative;
    std::vector<DemoBrand> brands;
    std::vector<std::string> surnames, maleGiven, femaleGiven, companySuffixes, nameTrades,
        districts, roadStems, roadSuffixes, buildings, departments, positions, enterpriseTypes,
        businessModels, customers, markets, mottos, banks, certifications, employeeRanges,
        turnovers, tradeVolumes, qualityControl, webHosts, openings, middles, closings;
    std::unordered_map<std::string, double> majorWeights;  // by GBK major name
    // Single words, GBK.
    std::string male, female, shi, xian, hao, lou, shi4, room, yuan, wan, renminbi, year, month,
        day, to, annual, bureau, branch, pieces, squareMetres, people, registered, dunhao, comma,
        deng, otherTrade;
};

const DemoTables& demoTables();

}  // namespace zorvik
