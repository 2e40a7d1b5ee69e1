// The demo database: it opens with the database reader, every record is reachable through
// its locator, its index blocks are ascending and list exactly the records whose fields
// name each region or industry (checked by a scan of the records written here, apart
// from the builder's own rules), it is deterministic, and its files are byte for byte
// those the jobs write from the plain data files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "builder/catalogue_file_reader.h"
#include "builder/catalogue_text.h"
#include "builder/demo_generator.h"
#include "builder/demo_tables.h"
#include "builder/index_image_job.h"
#include "builder/industry_index_job.h"
#include "builder/numbering_job.h"
#include "builder/region_index_job.h"
#include "builder/scramble_job.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "db/scrambled_file_io.h"
#include "index_contents.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/region_catalogue.h"
#include "startup/open_steps.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using platform::fromGbk;
using platform::toGbk;
using testing::readPlainFile;
using testing::ScopedTempDir;

// A file's bytes; for a column file, without what names the files it was made from (their
// stamps, which differ between any two folders, and the header's checksum over them).
std::string contentOf(const std::string& path) {
    // The bytes stay scrambled as stored, since readPlainFile applies no key; only the stamp count
    // below has to be unscrambled.
    std::string bytes = readPlainFile(path);
    // The name test matches 10200.kc0 to 10200.kc6 and also 10200.kcs. Other files, and a matching
    // file shorter than the column header, are compared whole, so the fixed offsets below are read
    // only when a full header is there.
    if (path.find("10200.kc") == std::string::npos || bytes.size() < kColumnHeaderSize)
        return bytes;
    std::uint32_t stamps = 0;
    std::memcpy(&stamps, bytes.data() + 68, 4);
    // Multiplying a one-byte key by 0x01010101 repeats it in all four bytes, so a single XOR
    // unscrambles the whole count.
    stamps ^= 0x01010101u * platform::settings().fileKey;
    // The checksum covers the stamps, so it would differ between two folders even when the column
    // data is equal.
    bytes.replace(72, 4, 4, '\0');
    // The stamps lie at the end of the file, 24 bytes each: a count of 3 drops the last 72 bytes.
    // The min keeps the subtraction from wrapping below zero when the count is larger than the
    // file allows.
    return bytes.substr(0, bytes.size() - std::min<std::size_t>(bytes.size(), 24 * stamps));
}

// Builds a database and reports the builder's own error text on failure. It returns void because
// ASSERT_EQ can only be used in a void function. With the default of 700 records per file, 2000
// records make files of 700, 700 and 600.
void buildDemo(const std::string& dir, std::int64_t records, std::uint64_t seed = 7,
               int threads = 3, int perFile = 700) {
    DemoOptions o;
    o.records = records;
    o.seed = seed;
    o.threads = threads;
    o.recordsPerFile = perFile;
    std::string error;
    ASSERT_EQ(buildDemoDatabase(dir, o, error), 0) << error;
}

// Sorted because directory iteration has no fixed order. For the numbered data files, name order
// is also database order, which readAllRecords relies on.
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Every record of the data folder, in database order, unscrambled.
std::vector<CompanyRecord> readAllRecords(const std::string& dataDir) {
    std::vector<CompanyRecord> records;
    for (const std::string& f : filesUnder(dataDir)) {
        std::int64_t size = 0;
        HeapBytes bytes = readWholeScrambled(f, size);
        // The null test skips a file that could not be read, and a partial record at the end is
        // left out. Neither is reported here, so callers compare the number of records with what
        // they expect.
        for (std::int64_t at = 0; bytes && at + kRecordSize <= size; at += kRecordSize) {
            CompanyRecord r;
            std::memcpy(static_cast<void*>(&r), bytes.get() + at, sizeof r);
            records.push_back(r);
        }
    }
    return records;
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned. An empty prefix matches everything.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The region keys a record belongs to, worked out on UTF-8 text.
std::vector<std::string> regionKeysOf(const CompanyRecord& r) {
    // Written separately from the builder's own matching, so that an error there is not repeated
    // in the expected lists. For an address starting 广东省广州市, 广东 is matched first, then 省 is
    // dropped, and 广州 is found if the table lists it: the keys are 广东 and 广州.
    const std::string address = fromGbk(fieldText(r.address));
    int province = 0;
    std::string provinceText;
    for (int p = 1; p < provinceCount(); ++p) {
        const std::string name = fromGbk(provinceName(p));
        // The longest matching province name wins, so the result does not depend on table order.
        // An empty name matches every address but can never be longer than the current best.
        if (startsWith(address, name) && name.size() > provinceText.size()) {
            province = p;
            provinceText = name;
        }
    }
    // Without a province there is no city lookup either, so the record belongs to no region key at
    // all.
    if (province == 0) return {};
    std::string rest = address.substr(provinceText.size());
    // One suffix at most is removed, because the city name is expected directly after it. An
    // address without a suffix is matched as it stands.
    for (const char* suffix :
         {"维吾尔自治区", "壮族自治区", "回族自治区", "特别行政区", "自治区", "省", "市"}) {
        if (startsWith(rest, suffix)) {
            rest = rest.substr(std::strlen(suffix));
            break;
        }
    }
    std::string city, other;
    for (int s = 1; s < citySlotCount(); ++s) {
        const std::string name = fromGbk(cityName(province, s));
        // A province's cities fill its slots without gaps, so the first empty name ends the list.
        if (name.empty()) break;
        // The province's catch-all entry is set aside rather than matched against the address. It
        // is used only when no listed city fits; if the province has no such entry, the record
        // gets the province key alone.
        if (name == provinceText + "其它城市")
            other = name;
        else if (startsWith(rest, name) && name.size() > city.size())
            city = name;
    }
    std::vector<std::string> keys{provinceText};
    if (city.empty()) city = other;
    if (!city.empty()) keys.push_back(city);
    return keys;
}

// Splits a name at each 、 and gives at least one piece, the whole text when there is no separator.
// "A、B" gives A and B. The search is done on UTF-8, where a match cannot begin in the middle of a
// character, as it could in GBK.
std::vector<std::string> piecesOf(const std::string& utf8) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = utf8.find("、", start);
        pieces.push_back(
            utf8.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + std::strlen("、");
    }
}

// The builtin catalogue in the form the scan needs: minorsOf decides which keys a record gets, and
// allKeys names every key the index must hold, with or without records. allKeys may repeat a name,
// which does no harm because it only fills a map.
struct CatalogueUtf8 {
    std::map<std::string, std::vector<std::string>> minorsOf;  // major -> minors
    std::vector<std::string> allKeys;
};

CatalogueUtf8 builtinCatalogueUtf8() {
    std::vector<MajorCategory> majors;
    std::string error;
    EXPECT_EQ(parseCatalogueText(builtinCatalogueText(), majors, error), 0) << error;
    CatalogueUtf8 c;
    for (const MajorCategory& m : majors) {
        const std::string major = fromGbk(m.name);
        c.allKeys.push_back(major);
        c.allKeys.push_back(major + "其他未分类");
        for (const std::string& minorGbk : m.minors) {
            const std::string minor = fromGbk(minorGbk);
            c.minorsOf[major].push_back(minor);
            // This minor stays in minorsOf but is no key by itself, since the same text occurs
            // under different majors. Its records are found under the major's name joined with it,
            // added above.
            if (minor == "其他未分类") continue;
            c.allKeys.push_back(minor);
            // A minor without a separator is its own single piece and so is added twice.
            for (const std::string& piece : piecesOf(minor)) c.allKeys.push_back(piece);
        }
    }
    return c;
}

// Reads the field as major/minor. "M/A、B", with that minor listed under M, gives M, A、B, A and B.
// "M" alone, or M with an unlisted minor, gives M and M其他未分类. An unknown major gives no keys, even
// if the minor is known elsewhere.
std::vector<std::string> industryKeysOf(const CompanyRecord& r, const CatalogueUtf8& c) {
    const std::string text = fromGbk(fieldText(r.mainIndustry));
    const std::size_t slash = text.find('/');
    const std::string major = text.substr(0, slash);
    auto m = c.minorsOf.find(major);
    // A major enters minorsOf with its first minor, so one without minors would be treated as
    // unknown here.
    if (m == c.minorsOf.end()) return {};
    const std::string minor = slash == std::string::npos ? "" : text.substr(slash + 1);
    std::vector<std::string> keys{major};
    if (minor != "其他未分类" &&
        std::find(m->second.begin(), m->second.end(), minor) != m->second.end()) {
        keys.push_back(minor);
        for (const std::string& piece : piecesOf(minor)) keys.push_back(piece);
    } else {
        keys.push_back(major + "其他未分类");
    }
    return keys;
}

// Compares an index with the lists expected from the scan (UTF-8 key -> record numbers).
void expectIndexMatches(const std::string& table, const std::string& blocks,
                        std::map<std::string, std::set<std::uint32_t>> expected,
                        const std::map<std::uint32_t, RecordLocator>& locatorOf, int& emptyKeys) {
    // Keys come back in GBK and are converted before comparing. The expected map is taken by value
    // because the lookup below uses operator[], which may insert.
    const testing::IndexContents index = testing::readIndexContents(table, blocks);
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(index.faults.empty()) << index.faults.front();
    std::set<std::string> keys;
    for (const std::string& k : index.keys) keys.insert(fromGbk(k));
    std::set<std::string> expectedKeys;
    for (const auto& [k, v] : expected) expectedKeys.insert(k);
    // Compared as whole sets, so both a missing key and an extra one fail, including keys that
    // have no records.
    EXPECT_EQ(keys, expectedKeys);
    for (const auto& [keyGbk, list] : index.blocks) {
        const std::string key = fromGbk(keyGbk);
        std::set<std::uint32_t> got;
        for (const RecordLocator& loc : list) {
            got.insert(loc.recordNo);
            auto whole = locatorOf.find(loc.recordNo);
            // Stops this helper, because the iterator is dereferenced in the next two checks.
            ASSERT_NE(whole, locatorOf.end()) << key;
            EXPECT_EQ(loc.fileOffset, whole->second.fileOffset) << key;
            EXPECT_EQ(loc.fileNo, whole->second.fileNo) << key;
        }
        // The set would hide a record listed twice in one block; comparing the sizes shows it.
        EXPECT_EQ(got.size(), list.size()) << key;
        EXPECT_EQ(got, expected[key]) << "key " << key;
        // Adds to the caller's counter and does not reset it.
        if (list.empty()) ++emptyKeys;
    }
}

TEST(DemoDatabase, OpensAndEveryRecordIsReachableThroughItsLocator) {
    // Declared first, so it is destroyed last, after the database object that works on its files.
    ScopedTempDir dir;
    MarketingStore marketing;  // the open's final step
    DatabaseState db;
    ErrorSlot errors;
    buildDemo(".", 2000);
    EXPECT_EQ(filesUnder("data"),
              (std::vector<std::string>{"data/88001_000.dat", "data/88001_001.dat",
                                        "data/88001_002.dat"}));
    EXPECT_TRUE(fs::is_directory("user"));
    // The open reports success as 1, unlike the builder and the jobs, which return 0.
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), 1);
    EXPECT_EQ(db.recordTotal(), 2000u);
    EXPECT_EQ(db.databaseName(), "88001");
    ASSERT_EQ(db.wholeDatabaseCount(), 2000);
    std::set<std::string> names;
    int personal = 0;
    for (int i = 0; i < db.wholeDatabaseCount(); ++i) {
        const RecordLocator& loc = db.wholeDatabaseLocators()[i];
        // Numbering is consecutive across file boundaries: 2000 records run from 11000001 to
        // 11002000.
        EXPECT_EQ(loc.recordNo, 11000001u + static_cast<unsigned>(i));
        CompanyRecord r{};
        ASSERT_EQ(db.readRecord(&r, loc), 0) << i;
        ASSERT_TRUE(recordMatchesLocator(r, loc)) << i;
        EXPECT_FALSE(fieldText(r.companyName).empty()) << i;
        // Text is GBK with two bytes for a Chinese character, so 4 bytes means at least two of
        // them.
        EXPECT_TRUE(fieldText(r.contactName).size() >= 4) << i;
        names.insert(fieldText(r.companyName));
        if (!hasEnterpriseRegistration(r)) {
            ++personal;
            EXPECT_EQ(recordTextAt(r, kIdNumberOffset, kIdNumberWidth).size(), 18u) << i;
        }
        const std::string mobile = fieldText(r.mobile1);
        EXPECT_TRUE(mobile.empty() || (mobile.size() == 11 && mobile[0] == '1')) << mobile;
    }
    EXPECT_GT(names.size(), 1800u);  // names vary
    EXPECT_GT(personal, 100);        // about one in ten
    EXPECT_LT(personal, 320);
}

TEST(DemoDatabase, IndexBlocksListExactlyTheRecordsWhoseFieldsNameTheKey) {
    ScopedTempDir dir;
    buildDemo(".", 2000);
    const std::vector<CompanyRecord> records = readAllRecords("data");
    ASSERT_EQ(records.size(), 2000u);
    std::map<std::uint32_t, RecordLocator> locatorOf;
    {
        std::int64_t size = 0;
        HeapBytes cmn = readWholeScrambled("config/10200.cmn", size);
        // A 20-byte header and one 12-byte locator for each record, 24020 bytes in all. The copy
        // loop below depends on this size.
        ASSERT_EQ(size, 20 + 12 * 2000);
        for (int i = 0; i < 2000; ++i) {
            RecordLocator loc;
            std::memcpy(&loc, cmn.get() + 20 + 12 * i, 12);
            locatorOf[loc.recordNo] = loc;
        }
    }
    std::map<std::string, std::set<std::uint32_t>> regions, industries;
    for (int p = 1; p < provinceCount(); ++p) {
        // Naming the key creates an empty set, so regions without any record are still expected in
        // the index.
        regions[fromGbk(provinceName(p))];
        for (int s = 1; s < citySlotCount() && !cityName(p, s).empty(); ++s)
            regions[fromGbk(cityName(p, s))];
    }
    const CatalogueUtf8 catalogue = builtinCatalogueUtf8();
    for (const std::string& k : catalogue.allKeys) industries[k];
    int noRegion = 0, noIndustry = 0;
    std::set<std::string> provincesSeen;
    for (const CompanyRecord& r : records) {
        const auto rk = regionKeysOf(r);
        const auto ik = industryKeysOf(r, catalogue);
        // Adds one for each record without keys. These counts make sure the unmatched case really
        // occurs in the data.
        noRegion += rk.empty();
        noIndustry += ik.empty();
        if (!rk.empty()) provincesSeen.insert(rk[0]);
        for (const std::string& k : rk) regions[k].insert(r.recordNo);
        for (const std::string& k : ik) industries[k].insert(r.recordNo);
    }
    EXPECT_GT(noRegion, 0);  // some records name no province and are in no region key
    EXPECT_GT(noIndustry, 0);
    EXPECT_GT(provincesSeen.size(), 25u);
    // Checks that records are spread unevenly, with far more in one province than in another.
    EXPECT_GT(regions["广东"].size(), 10 * regions["青海"].size());

    int emptyRegionKeys = 0, emptyIndustryKeys = 0;
    expectIndexMatches("config/10200.pki", "config/10200.pib", regions, locatorOf, emptyRegionKeys);
    expectIndexMatches("config/10200.cki", "config/10200.cib", industries, locatorOf,
                       emptyIndustryKeys);
    EXPECT_GT(emptyIndustryKeys + emptyRegionKeys,
              0);  // catalogue names without companies: blocks of 40 bytes

    std::vector<MajorCategory> catDat;
    ASSERT_EQ(readCatalogueFile("config/cat.dat", catDat), 0);
    // Every major must have at least one minor for these counts to agree, since minorsOf has no
    // entry for one without.
    EXPECT_EQ(catDat.size(), catalogue.minorsOf.size());
}

TEST(DemoDatabase, SameSeedGivesTheSameBytesWhateverTheThreads) {
    ScopedTempDir dir;
    // Only the thread count differs between the first two builds, and only the seed between the
    // last two. 1500 records at 600 per file give files of 600, 600 and 300.
    buildDemo("one", 1500, 42, 1, 600);
    buildDemo("four", 1500, 42, 4, 600);
    buildDemo("other", 1500, 43, 4, 600);
    const auto files = filesUnder("one");
    // Seven config files, seven column files, the signature and region files, three data
    // files.
    ASSERT_EQ(files.size(), 19u);
    for (const std::string& f : files) {
        // Drops the three letters of "one", leaving a path such as /data/88001_000.dat to append
        // to the other folder.
        const std::string tail = f.substr(3);
        EXPECT_EQ(contentOf(f), contentOf("four" + tail)) << tail;
    }
    // Without this, a builder that ignored the seed would pass the comparison above.
    EXPECT_NE(readPlainFile("one/data/88001_000.dat"), readPlainFile("other/data/88001_000.dat"));
}

TEST(DemoDatabase, FilesAreThoseTheJobsWriteFromThePlainDataFiles) {
    JobProgress progress;
    ScopedTempDir dir;
    // The demo folder is the reference. Its data files are copied, unscrambled, renumbered and
    // indexed by the separate jobs, and each result is compared with it.
    buildDemo("demo", 1500, 9, 2, 600);
    fs::create_directories("plain");
    fs::create_directories("jobs");
    std::vector<std::string> plain;
    for (const std::string& f : filesUnder("demo/data")) {
        const std::string copy = "plain/" + fs::path(f).filename().string();
        fs::copy_file(f, copy);
        plain.push_back(copy);
    }
    ASSERT_EQ(runScrambleJob(plain, platform::messages(), progress),
              0);  // unscrambles: the key is applied again
    // Clear the numbering, then let the numbering job put it back.
    std::vector<std::string> numbered;
    // Keeps the unscrambled bytes as the expected result, then zeroes the first 12 bytes of each
    // record, where the numbering is held.
    for (const std::string& f : plain) {
        std::string bytes = readPlainFile(f);
        numbered.push_back(bytes);
        for (std::size_t at = 0; at < bytes.size(); at += kRecordSize)
            std::memset(&bytes[at], 0, 12);
        testing::writePlainFile(f, bytes);
    }
    ASSERT_EQ(runNumberingJob(plain, platform::messages(), progress, kDefaultNumberingBase), 0);
    for (std::size_t k = 0; k < plain.size(); ++k)
        EXPECT_EQ(readPlainFile(plain[k]), numbered[k]) << plain[k];

    // Copied, not produced by the jobs run here, so it is not in the list of compared files.
    fs::copy_file("demo/config/cat.dat", "jobs/cat.dat");
    // The index jobs must run while the files are plain, between the two scramble runs.
    ASSERT_EQ(runIndexImageJob(plain, "jobs", platform::messages(), progress), 0);
    ASSERT_EQ(runRegionIndexJob(plain, "jobs", platform::messages(), progress), 0);
    ASSERT_EQ(runIndustryIndexJob(plain, "jobs", platform::messages(), progress), 0);
    for (const char* name : {"10200.dcp", "10200.cmn", "10200.pki", "10200.pib", "10200.cki",
                             "10200.cib", "10200.kc0", "10200.kc1", "10200.kc2", "10200.kc3",
                             "10200.kc4", "10200.kc5", "10200.kc6", "10200.kcs"})
        EXPECT_EQ(contentOf(std::string("jobs/") + name),
                  contentOf(std::string("demo/config/") + name))
            << name;
    // Applying the key a second time brings the files back to their stored form for the last
    // comparison.
    ASSERT_EQ(runScrambleJob(plain, platform::messages(), progress), 0);
    for (const std::string& f : plain)
        EXPECT_EQ(readPlainFile(f), readPlainFile("demo/data/" + fs::path(f).filename().string()))
            << f;
}

TEST(DemoDatabase, EmptyDatabaseOpensAndAFilledDataFolderIsRefused) {
    ScopedTempDir dir;
    MarketingStore marketing;  // the open's final step
    DatabaseState db;
    ErrorSlot errors;
    // With no records the builder still writes a complete set of index keys, each with an empty
    // block.
    buildDemo(".", 0);
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), 1);
    EXPECT_EQ(db.recordTotal(), 0u);
    EXPECT_EQ(db.pageCount(), 0);
    const testing::IndexContents region =
        testing::readIndexContents("config/10200.pki", "config/10200.pib");
    EXPECT_TRUE(region.faults.empty());
    // at() throws when the key is missing, so a missing region fails the test instead of passing
    // as an empty list.
    EXPECT_EQ(region.blocks.at(toGbk("浙江")).size(), 0u);

    testing::writePlainFile("again/data/stray.dat", "x");
    DemoOptions o;
    o.records = 10;
    std::string error;
    // Called directly because buildDemo asserts success. A single one-byte file in the data folder
    // is enough for refusal.
    EXPECT_EQ(buildDemoDatabase("again", o, error), -1);
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
}

TEST(DemoTables, CoverEveryProvinceAndListedCityOfTheRegionTables) {
    const DemoTables& t = demoTables();
    std::set<int> slots;
    for (const DemoProvince& p : t.provinces) {
        // The region tables are read from slot 1 upwards, so slot 0 would not name a province.
        ASSERT_GT(p.slot, 0) << fromGbk(p.name);
        slots.insert(p.slot);
        std::vector<std::string> listed;
        for (const DemoCity& c : p.cities) {
            // Unlisted cities are left out of the comparison but still need an area code.
            if (c.listed && !c.name.empty()) listed.push_back(c.name);
            EXPECT_FALSE(c.areaCode.empty()) << fromGbk(c.name);
        }
        std::vector<std::string> catalogue;
        // The catch-all city is skipped because it is not a real place. The rest is compared as
        // vectors, so the order must agree too.
        for (int s = 1; s < citySlotCount() && !cityName(p.slot, s).empty(); ++s)
            if (cityName(p.slot, s) != p.name + toGbk("其它城市"))
                catalogue.push_back(cityName(p.slot, s));
        EXPECT_EQ(listed, catalogue) << fromGbk(p.name);
    }
    // A set, so two entries sharing a slot would make the count fall short.
    EXPECT_EQ(slots.size(), 34u);
}

}  // namespace
}  // namespace zorvik
