/*
 * Fills one CompanyRecord at a time with made-up company data whose fields draw on each other. The
 * constructor reduces the catalogue to majors, their words and running weights; make() then draws
 * region, industry, names, address, products and registration data from a single DemoRandom
 * stream. Values chosen early, such as the city, trade word, contact and founding year, are reused
 * further down, so the steps depend on their order. Text reaches the record through setGbkField,
 * which clears, cuts and terminates the field.
 */
#include "builder/demo_record_maker.h"

#include <cstdio>
#include <cstring>

#include "builder/demo_random.h"
#include "builder/demo_tables.h"
#include "builder/industry_rule.h"

namespace zorvik {
namespace {

// Length of the longest prefix of `text` within `limit` bytes that ends on a GBK
// character boundary (a byte >= 0x81 starts a two-byte character).
std::size_t gbkPrefixLength(const std::string& text, std::size_t limit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t step = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
        // Stops before a character that would cross the limit or the end of the text. With limit 3
        // and two two-byte characters, i goes from 0 to 2 and stays there, because 2 + 2 > 3.
        if (i + step > limit || i + step > text.size()) break;
        i += step;
    }
    return i;
}

// Keeps the number as text, so leading zeros survive and n may exceed the digits an integer can
// hold, as with the 19-digit bank account.
std::string digits(DemoRandom& rng, int n) {
    std::string s(static_cast<std::size_t>(n), '0');
    for (char& c : s) c = static_cast<char>('0' + rng.below(10));
    return s;
}

std::string number(long v) { return std::to_string(v); }

// Pads to two digits, 5 giving "05". The callers pass 0 to 99, which fits the buffer with its
// terminator.
std::string twoDigits(int v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Replaces every "{x}" of `pattern` with `values[x]`.
std::string fillTemplate(const std::string& pattern, const std::string* values /* by letter */) {
    std::string out;
    out.reserve(pattern.size() + 128);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The bounds test comes first so that pattern[i + 2] is never read past the end. A brace
        // that does not form "{a}" to "{z}" is copied as ordinary text.
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
            pattern[i + 1] >= 'a' && pattern[i + 1] <= 'z') {
            // The letter is the index, so `values` must have 26 entries. Inserted text goes
            // straight to `out` and is not scanned for placeholders again.
            out += values[pattern[i + 1] - 'a'];
            // Together with the loop's ++i this steps over the three bytes of the placeholder.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The given name comes from the list for the sex, so the name agrees with the sex field when the
// caller passes the same flag.
std::string personName(DemoRandom& rng, const DemoTables& t, bool male) {
    return rng.pick(t.surnames) + rng.pick(male ? t.maleGiven : t.femaleGiven);
}

std::string phoneNumber(DemoRandom& rng, const DemoCity& city) {
    // Only a four-character area code such as "0571" reaches the draw: 60% of those get eight
    // local digits, the rest seven. Shorter and longer codes get eight without using a random
    // number.
    const bool longLocal = city.areaCode.size() <= 3 || city.areaCode.size() >= 5 || rng.chance(60);
    // The first digit is 2 to 8, so a local number does not start with 0, 1 or 9; six or seven
    // free digits follow.
    std::string local = std::to_string(rng.between(2, 8)) + digits(rng, longLocal ? 7 : 6);
    return city.areaCode + "-" + local;
}

std::string mobileNumber(DemoRandom& rng) {
    static const char* const prefixes[] = {
        "130", "131", "132", "133", "135", "136", "137", "138", "139", "150", "151", "152", "153",
        "155", "156", "158", "159", "176", "177", "180", "181", "186", "187", "188", "189"};
    // Three prefix digits and eight random ones make eleven. The sizeof quotient follows the table
    // when prefixes are added or removed.
    return std::string(prefixes[rng.below(sizeof prefixes / sizeof prefixes[0])]) + digits(rng, 8);
}

// Builds an 18-character identity number: region code, birth date, sequence digits, check
// character. The 17 weights below assume that idCode is two ASCII digits.
std::string identityNumber(DemoRandom& rng, const DemoProvince& p, bool male) {
    std::string id = p.idCode + twoDigits(rng.between(1, 20)) + twoDigits(rng.between(1, 30));
    id += number(rng.between(1950, 1990)) + twoDigits(rng.between(1, 12)) +
          twoDigits(rng.between(1, 28));
    id += digits(rng, 2);
    // The 17th digit carries the sex: odd for male (1, 3, 5, 7, 9), even for female (0, 2, 4, 6,
    // 8).
    id += static_cast<char>('0' + (rng.below(5) * 2 + (male ? 1 : 0)));
    static const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (int i = 0; i < 17; ++i) sum += (id[static_cast<std::size_t>(i)] - '0') * weights[i];
    // The weighted sum modulo 11 selects the check character: remainder 0 gives '1', 1 gives '0'
    // and 2 gives 'X'.
    id += "10X98765432"[sum % 11];
    return id;
}

}  // namespace

// The whole field is zeroed first, so no bytes of an earlier, longer value remain and the last
// byte is a terminator. `width` must be at least 1, since width - 1 is unsigned and would wrap.
void setGbkField(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), gbkPrefixLength(text, width - 1));
}

// Needs a CompanyRecord named r in scope and a member that is a char array, because sizeof must
// yield the field's width and not that of a pointer.
#define PUT(field, text) setGbkField(r.field, sizeof r.field, (text))

DemoRecordMaker::DemoRecordMaker(const std::vector<MajorCategory>& catalogue, std::uint64_t seed)
    : seed_(seed) {
    const DemoTables& t = demoTables();
    double run = 0;
    for (const MajorCategory& c : catalogue) {
        Major m{c.name, {}, {}};
        for (const std::string& minor : c.minors) {
            // The unclassified minor is left out of both lists; make() writes it explicitly for a
            // small share of the records.
            if (minor == unclassifiedMinorName()) continue;
            m.minors.push_back(minor);
            for (const std::string& piece : minorNamePieces(minor)) m.words.push_back(piece);
        }
        // Keeps `words` non-empty, because make() picks from it and pick() on an empty vector
        // would index past its end.
        if (m.words.empty()) m.words.push_back(c.name);
        auto w = t.majorWeights.find(c.name);
        // A major without an entry in the weight table counts as 3.0. The sums run in step with
        // majors_: weights 14, 10 and 3 are stored as 14, 24 and 27, and a draw of 20 selects
        // index 1.
        run += w != t.majorWeights.end() ? w->second : 3.0;
        majorCumulative_.push_back(run);
        majors_.push_back(std::move(m));
    }
}

// Every draw advances the same generator, so adding, removing or moving one changes the values
// that follow it in the record, and with them the demo data for a given seed.
void DemoRecordMaker::make(std::uint64_t ordinal, CompanyRecord& r) const {
    const DemoTables& t = demoTables();
    DemoRandom rng(seed_, ordinal);
    // Fields skipped by the chance() tests below stay empty only because of this clearing.
    std::memset(static_cast<void*>(&r), 0, sizeof r);

    // Region.
    const DemoProvince& province = t.provinces[rng.pickCumulative(t.provinceCumulative)];
    const DemoCity& city = province.cities[rng.pickCumulative(province.cityCumulative)];
    const bool municipality = city.name.empty();
    const std::string& cityLabel = municipality ? province.name : city.name;
    // Compares the last two bytes, the length of one GBK character, with t.shi and t.xian. The
    // size test keeps the subtraction from wrapping.
    const bool cityHasSuffix =
        !municipality &&
        (city.name.size() >= 2 && (city.name.compare(city.name.size() - 2, 2, t.shi) == 0 ||
                                   city.name.compare(city.name.size() - 2, 2, t.xian) == 0));
    std::string cityInAddress =
        municipality ? std::string()
                     : city.name + (cityHasSuffix || province.idCode == "81" ? "" : t.shi);

    // Industry.
    const Major* major = majors_.empty() ? nullptr : &majors_[rng.pickCumulative(majorCumulative_)];
    const std::string* minor = nullptr;
    std::string industryText;
    // Out of 100 cases, 0 gives no industry, 1 an unknown one, 2 to 6 the major alone, 7 to 9 the
    // major with the unclassified minor, and 10 to 99 a real minor. A major without minors falls
    // back to its name from case 2 on.
    const int industryCase = static_cast<int>(rng.below(100));
    if (major) {
        if (industryCase == 0) {
            industryText.clear();  // no industry given
        } else if (industryCase == 1) {
            industryText = t.otherTrade;  // not a catalogue name
        } else if (industryCase < 7 || major->minors.empty()) {
            industryText = major->name;
        } else if (industryCase < 10) {
            industryText = major->name + "/" + unclassifiedMinorName();
        } else {
            minor = &rng.pick(major->minors);
            industryText = major->name + "/" + *minor;
        }
    }
    // Taken from the chosen minor where there is one, so that company name, products and industry
    // fit together. The first generic trade word serves when there is no major.
    std::string tradeWord = t.nameTrades[0];
    if (minor)
        tradeWord = rng.pick(minorNamePieces(*minor));
    else if (major)
        tradeWord = rng.pick(major->words);

    // Company name.
    const DemoBrand& brand = rng.pick(t.brands);
    std::string shortCity = cityLabel;
    // Drops the one two-byte suffix character, so the company name carries the bare city name.
    if (cityHasSuffix) shortCity.resize(shortCity.size() - 2);
    std::string companyName = (rng.chance(70) ? shortCity : std::string()) + brand.name +
                              (rng.chance(65) ? tradeWord : rng.pick(t.nameTrades)) +
                              rng.pick(t.companySuffixes);
    PUT(companyName, companyName);

    // Contact.
    const bool male = rng.chance(68);
    // Kept for later: the contact may also be the legal representative, and is the person named in
    // the personal registration form.
    const std::string contact = personName(rng, t, male);
    PUT(contactName, contact);
    if (rng.chance(95)) PUT(sex, male ? t.male : t.female);
    if (rng.chance(80)) PUT(department, rng.pick(t.departments));
    if (rng.chance(90)) PUT(position, rng.pick(t.positions));
    if (rng.chance(96)) PUT(phone1, phoneNumber(rng, city));
    if (rng.chance(30)) PUT(phone2, phoneNumber(rng, city));
    if (rng.chance(8)) PUT(phone3, phoneNumber(rng, city));
    if (rng.chance(75)) PUT(mobile1, mobileNumber(rng));
    if (rng.chance(15)) PUT(mobile2, mobileNumber(rng));
    if (rng.chance(3)) PUT(mobile3, mobileNumber(rng));
    if (rng.chance(60)) PUT(fax1, phoneNumber(rng, city));
    if (rng.chance(10)) PUT(fax2, phoneNumber(rng, city));
    if (rng.chance(2)) PUT(fax3, phoneNumber(rng, city));

    // Address: province (and its suffix), city, district, street, number, building.
    std::string street;
    // A municipality uses its own districts. Other provinces get a generic one 75% of the time,
    // except code 81, which gets none.
    if (!province.districts.empty())
        street = rng.pick(province.districts);
    else if (province.idCode != "81" && rng.chance(75))
        street = rng.pick(t.districts);
    street +=
        rng.pick(t.roadStems) + rng.pick(t.roadSuffixes) + number(rng.between(1, 999)) + t.hao;
    // Floor and room are joined as text: floor 12 and room 5 become "1205".
    if (rng.chance(35))
        street += brand.name + rng.pick(t.buildings) + number(rng.between(1, 28)) + t.lou +
                  number(rng.between(1, 20)) + twoDigits(rng.between(1, 30)) + t.shi4;
    std::string address;
    // Case 0 leaves the province out, cases 1 to 3 drop its suffix unless that is t.shi, and the
    // rest write it in full.
    const int addressCase = static_cast<int>(rng.below(100));
    if (addressCase == 0)
        address = street;  // no province: the record belongs to no region
    else
        address = province.name +
                  (addressCase < 4 && province.suffix != t.shi ? std::string() : province.suffix) +
                  cityInAddress + street;
    PUT(address, address);
    std::string postcode = city.postcode;
    // A six-digit code ending in "00" gets a random ending, so "310000" may become "310037"; other
    // codes stay as they are. The length test also keeps compare() within the string.
    if (postcode.size() == 6 && postcode.compare(4, 2, "00") == 0)
        postcode = postcode.substr(0, 4) + twoDigits(rng.between(0, 99));
    if (rng.chance(92)) PUT(postcode, postcode);

    // Web sites.
    const std::string site =
        brand.pinyin + (rng.chance(40) ? std::string() : number(rng.between(1, 999)));
    // Each host pattern must contain "%s": without it find() returns npos and replace() throws.
    // The deduced return type is a value, so the local pattern is copied out.
    auto webAddress = [&](const std::string& name) {
        std::string pattern = rng.pick(t.webHosts);
        const std::size_t at = pattern.find("%s");
        return pattern.replace(at, 2, name);
    };
    if (rng.chance(55)) PUT(website1, webAddress(site));
    if (rng.chance(8)) PUT(website2, webAddress(site + "-" + digits(rng, 2)));
    if (rng.chance(2)) PUT(website3, webAddress(brand.pinyin + "shop"));

    // Products and industry.
    std::string products;
    if (major) {
        const int count = rng.between(1, 4);
        for (int i = 0; i < count; ++i) {
            // The first product is the trade word itself; the others come from the same major.
            const std::string& word = i == 0 ? tradeWord : rng.pick(major->words);
            // Skips a word already contained in the list, so the result can have fewer than
            // `count` products.
            if (products.find(word) != std::string::npos) continue;
            if (!products.empty()) products += t.dunhao;
            products += word;
        }
        if (rng.chance(15)) products += t.deng;
    }
    if (rng.chance(95)) PUT(mainProducts, products);
    PUT(mainIndustry, industryText);

    // Business data.
    const std::string enterpriseType = rng.pick(t.enterpriseTypes);
    static const int capitals[] = {3, 10, 30, 50, 100, 200, 500, 1000, 2000, 5000};
    const int capital = capitals[rng.below(sizeof capitals / sizeof capitals[0])];
    // Stopping at day 28 makes the date valid in every month.
    const int year = rng.between(1985, 2012), month = rng.between(1, 12), day = rng.between(1, 28);
    const std::string legal = rng.chance(40) ? contact : personName(rng, t, rng.chance(80));
    PUT(enterpriseType, enterpriseType);
    if (rng.chance(85)) PUT(businessModel, rng.pick(t.businessModels));
    PUT(registeredCapital, t.renminbi + " " + number(capital) + " " + t.wan + t.yuan);
    PUT(registrationPlace, province.name + cityLabel);
    // For a municipality cityLabel equals the province name, so the line above wrote it twice;
    // this overwrites it with a single one.
    if (municipality) PUT(registrationPlace, province.name);
    PUT(foundingDate, number(year) + "-" + twoDigits(month) + "-" + twoDigits(day));
    PUT(legalRepresentative, legal);
    if (rng.chance(60))
        PUT(mainCustomers,
            rng.pick(t.customers) + (rng.chance(40) ? t.comma + rng.pick(t.customers) : ""));
    if (rng.chance(50))
        PUT(mainBusinessLocation, municipality ? province.name : province.name + cityLabel);
    if (rng.chance(45)) PUT(brands, brand.name);
    r.oemFlag = rng.chance(30) ? 1 : 0;
    if (rng.chance(50)) PUT(qualityControl, rng.pick(t.qualityControl));
    if (rng.chance(70)) PUT(registrationInfo, t.registered);
    r.certificates = static_cast<std::int32_t>(rng.below(6));
    r.creditReferees = static_cast<std::int32_t>(rng.below(4));
    const std::string& employees = rng.pick(t.employeeRanges);
    PUT(employeeCount, employees);
    if (rng.chance(70)) PUT(annualTurnover, rng.pick(t.turnovers));
    if (rng.chance(40)) PUT(bankAccount, digits(rng, 19));
    if (rng.chance(40)) PUT(bank, rng.pick(t.banks) + cityLabel + t.branch);
    if (rng.chance(30)) PUT(managementCertification, rng.pick(t.certifications));
    if (rng.chance(20)) PUT(annualExport, rng.pick(t.tradeVolumes));
    if (rng.chance(10)) PUT(annualImport, rng.pick(t.tradeVolumes));
    if (rng.chance(30)) PUT(monthlyOutput, number(rng.between(1, 500) * 100) + " " + t.pieces);
    if (rng.chance(40)) PUT(factoryArea, number(rng.between(2, 400) * 50) + " " + t.squareMetres);
    if (rng.chance(30)) PUT(rdStaff, number(rng.between(1, 50)) + " " + t.people);

    // Profile.
    const std::string motto = rng.pick(t.mottos);
    // Indexed by placeholder letter. Letters not set here stay empty, so their placeholders would
    // simply vanish from the profile.
    std::string values[26];
    values['n' - 'a'] = companyName;
    values['c' - 'a'] = municipality ? province.name : province.name + cityLabel;
    values['y' - 'a'] = number(year);
    // Without a major there are no products, and the trade word keeps the sentence complete.
    values['p' - 'a'] = products.empty() ? tradeWord : products;
    values['e' - 'a'] = employees;
    values['m' - 'a'] = rng.pick(t.markets);
    values['o' - 'a'] = motto;
    values['t' - 'a'] = enterpriseType;
    if (rng.chance(90))
        PUT(profile, fillTemplate(rng.pick(t.openings), values) +
                         fillTemplate(rng.pick(t.middles), values) +
                         fillTemplate(rng.pick(t.closings), values));

    // Registration block: about one in ten in the personal form.
    if (rng.chance(10)) {
        // The personal form is addressed by byte offsets from the start of the record. setGbkField
        // writes exactly the given width, so each offset and width must match the record layout.
        char* base = reinterpret_cast<char*>(&r);
        setGbkField(base + kIdNameOffset, kIdNameWidth, contact);
        setGbkField(base + kIdSexOffset, kIdSexWidth, male ? t.male : t.female);
        // Uses the same `male` and province as the rest of the record, so the number's sex digit
        // and region code agree with them.
        setGbkField(base + kIdNumberOffset, kIdNumberWidth, identityNumber(rng, province, male));
    } else {
        PUT(regCompanyName, companyName);
        PUT(regNumber, province.idCode + digits(rng, 13));
        PUT(regAddress, address);
        PUT(regLegalRepresentative, legal);
        PUT(regCapital, number(capital) + t.wan + t.yuan);
        PUT(regEnterpriseType, enterpriseType);
        PUT(regFoundingDate,
            number(year) + t.year + twoDigits(month) + t.month + twoDigits(day) + t.day);
        // The term runs 20 years from the founding date, for example from 1998 to 2018 with the
        // same month and day.
        PUT(regBusinessTerm, number(year) + t.year + twoDigits(month) + t.month + twoDigits(day) +
                                 t.day + t.to + number(year + 20) + t.year + twoDigits(month) +
                                 t.month + twoDigits(day) + t.day);
        PUT(regBusinessScope, products);
        // cityInAddress is empty for a municipality, so its bureau is named after the province
        // entry plus t.shi.
        PUT(regAuthority, (municipality            ? province.name + t.shi
                           : cityInAddress.empty() ? cityLabel
                                                   : cityInAddress) +
                              t.bureau);
        PUT(regAnnualInspection, number(rng.between(2006, 2009)) + t.annual);
    }
}

}  // namespace zorvik
