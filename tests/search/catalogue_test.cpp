// The built-in region tables and the industry catalogue read from cat.dat.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "builder/catalogue_file_writer.h"
#include "db/error_slot.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/index_format.h"
#include "search/industry_catalogue.h"
#include "search/region_catalogue.h"
#include "support/search_fixture.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::gbk;
using testing::ScopedTempDir;

// Gives a province's city names in slot order, converted from GBK so tests can compare them with
// plain literals. It stops at the first empty name, so a province number outside the table gives
// an empty list, and a name placed after a gap would not show up here.
std::vector<std::string> cities(int p) {
    std::vector<std::string> out;
    for (int slot = 0; slot < citySlotCount(); ++slot) {
        const std::string name = cityName(p, slot);
        if (name.empty()) break;
        out.push_back(platform::fromGbk(name));
    }
    return out;
}

// Slot 0 is the entry for all provinces, so the real ones start at slot 1. Numbers just outside
// the table, 35 and -1, must give an empty name.
TEST(RegionCatalogue, ProvincesInSlotOrder) {
    ASSERT_EQ(provinceCount(), 35);
    EXPECT_EQ(provinceName(0), gbk("所有省份"));
    EXPECT_EQ(provinceName(5), gbk("浙江"));
    EXPECT_EQ(provinceName(15), gbk("黑龙江"));
    EXPECT_EQ(provinceName(34), gbk("台湾"));
    EXPECT_EQ(provinceName(35), "");
    EXPECT_EQ(provinceName(-1), "");
    std::size_t longest = 0;
    for (int p = 0; p < provinceCount(); ++p) {
        ASSERT_FALSE(provinceName(p).empty()) << p;
        longest = std::max(longest, provinceName(p).size());
    }
    // Lengths are in GBK bytes, two to a Chinese character: the four characters of slot 0 make 8.
    EXPECT_EQ(longest, 8u);
}

TEST(RegionCatalogue, CityBlocks) {
    ASSERT_EQ(citySlotCount(), 22);
    // These provinces have no city list, only the entry for all cities.
    for (int p : {0, 1, 2, 3, 4, 33})
        EXPECT_EQ(cities(p), std::vector<std::string>{"所有城市"}) << p;

    const std::vector<std::string> guangdong = cities(6);
    // This block fills all 22 slots, so here cities() ends at the slot limit and not at an empty
    // name.
    ASSERT_EQ(guangdong.size(), 22u);
    EXPECT_EQ(guangdong.front(), "所有城市");
    EXPECT_EQ(guangdong[1], "广州");
    EXPECT_EQ(guangdong.back(), "广东其它城市");

    EXPECT_EQ(cities(5),
              (std::vector<std::string>{"所有城市", "杭州", "宁波", "温州", "绍兴", "台州", "嘉兴",
                                        "金华", "丽水", "湖州", "衢州", "舟山", "浙江其它城市"}));
    EXPECT_EQ(cities(9)[10], "毫州");
    EXPECT_EQ(cities(23), (std::vector<std::string>{"所有城市", "西宁", "海东", "青海其它城市"}));
    EXPECT_EQ(cities(34).back(), "台湾其它城市");

    std::size_t longest = 0;
    for (int p = 0; p < provinceCount(); ++p) {
        const std::vector<std::string> c = cities(p);
        // Every block with cities ends with the province's own other-cities entry.
        if (c.size() > 1) {
            EXPECT_EQ(c.back(), platform::fromGbk(provinceName(p)) + "其它城市") << p;
        }
        // Walks the slots directly rather than through cities(), so a name behind an empty slot
        // would be measured too.
        for (int slot = 0; slot < citySlotCount(); ++slot)
            longest = std::max(longest, cityName(p, slot).size());
    }
    // 14 bytes are seven characters, such as a three-character province name followed by the four
    // of the other-cities ending.
    EXPECT_EQ(longest, 14u);
    // One slot too many, one province too many, and an unused slot inside a valid block all read
    // as empty.
    EXPECT_EQ(cityName(6, 22), "");
    EXPECT_EQ(cityName(35, 0), "");
    EXPECT_EQ(cityName(1, 1), "");
}

class IndustryCatalogueTest : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    // The catalogue writer does not make folders, so config must exist before a test writes
    // cat.dat there.
    void SetUp() override { std::filesystem::create_directories("config"); }
    ScopedTempDir dir;
    IndustryCatalogue catalogue;
    ErrorSlot errors;  // what the loads record
};

TEST_F(IndustryCatalogueTest, LoadsMajorsAndMinors) {
    ASSERT_EQ(writeCatalogueFile("config/cat.dat",
                                 {{gbk("机械"), {gbk("机床"), gbk("泵、阀"), gbk("其他未分类")}},
                                  {gbk("电子"), {}}}),
              0);
    ASSERT_EQ(catalogue.load(platform::currentDirectory(), errors), 0);
    EXPECT_EQ(catalogue.majorCount(), 2);
    EXPECT_EQ(catalogue.majorName(0), gbk("机械"));
    EXPECT_EQ(catalogue.majorName(1), gbk("电子"));
    EXPECT_EQ(catalogue.majorName(2), "");
    EXPECT_EQ(catalogue.minorCount(0), 3);
    EXPECT_EQ(catalogue.minorName(0, 1), gbk("泵、阀"));
    EXPECT_EQ(catalogue.minorName(0, 3), "");
    EXPECT_EQ(catalogue.minorCount(1), 0);
    EXPECT_EQ(catalogue.minorCount(-1), 0);
    EXPECT_EQ(catalogue.minorName(-1, 0), "");
    EXPECT_EQ(errors.last(), 0);
}

TEST_F(IndustryCatalogueTest, EmptySlotReadsAsEmptyName) {
    // Two minors announced, the second slot left empty: the list filler stops there.
    std::string image(20 + 40 + 64, '\0');
    // The number of majors is a 4-byte integer at offset 16; setting its low byte is enough for a
    // count of 1. The 40-byte major entry follows at 20: 32 bytes of name, then the minors' offset
    // at 52 and their count at 56.
    image[16] = 1;
    std::memcpy(&image[20], gbk("机械").data(), 4);
    // The offset counts from the start of the file: 20 + 40 = 60, where the two 32-byte minor
    // slots begin.
    const std::int32_t offset = 60, count = 2;
    std::memcpy(&image[52], &offset, 4);
    std::memcpy(&image[56], &count, 4);
    std::memcpy(&image[60], gbk("机床").data(), 4);
    writeWholeScrambled("config/cat.dat", image.data(), static_cast<std::int64_t>(image.size()));
    ASSERT_EQ(catalogue.load(platform::currentDirectory(), errors), 0);
    // The count is the announced one, so callers must still expect an empty name below it.
    EXPECT_EQ(catalogue.minorCount(0), 2);
    EXPECT_EQ(catalogue.minorName(0, 0), gbk("机床"));
    EXPECT_EQ(catalogue.minorName(0, 1), "");
}

// Damaged catalogue files: each makes the catalogue unreadable (107), never a read
// outside the file.
TEST_F(IndustryCatalogueTest, UnreadableFilesGive107) {
    ASSERT_EQ(writeCatalogueFile("config/cat.dat", {{gbk("机械"), {gbk("机床"), gbk("泵")}}}), 0);
    std::int64_t size = 0;
    // Damage is applied to the unscrambled bytes, which are scrambled again when written, so each
    // case fails on its layout and not on its encoding.
    HeapBytes good = readWholeScrambled("config/cat.dat", size);
    ASSERT_EQ(size, 20 + 40 + 64);
    const std::string plain(reinterpret_cast<char*>(good.get()), static_cast<std::size_t>(size));

    // Returns a copy of the good image with one integer replaced; the image itself stays intact
    // for the next case.
    auto withInt = [&](std::size_t at, std::int32_t v) {
        std::string s = plain;
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool present;
    };
    // The good file has 124 bytes. Three majors would need 20 + 3 * 40 = 140, three minors 60 + 3
    // * 32 = 156, and two minors at offset 100 would end at 164. A cut at 18 bytes falls inside
    // the count field.
    const Case cases[] = {
        {"missing", "", false},
        {"empty", "", true},
        {"shorter than its count", plain.substr(0, 18), true},
        {"count past the end", withInt(16, 3), true},
        {"minor slots past the end", withInt(56, 3), true},
        {"minor offset past the end", withInt(52, 100), true},
        {"negative minor offset", withInt(52, -8), true},
        {"cut inside the minor slots", plain.substr(0, plain.size() - 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the case before; without this the missing case could find an old one.
        std::filesystem::remove("config/cat.dat");
        if (c.present)
            writeWholeScrambled("config/cat.dat", c.bytes.data(),
                                static_cast<std::int64_t>(c.bytes.size()));
        // A fresh slot for each case, so the 107 can only come from this load.
        ErrorSlot caseErrors;
        EXPECT_EQ(catalogue.load(platform::currentDirectory(), caseErrors), -1);
        EXPECT_EQ(caseErrors.last(), 107);
        EXPECT_EQ(catalogue.majorCount(), 0);
        EXPECT_EQ(catalogue.minorName(0, 0), "");
    }
    // The same catalogue object loads the good bytes again, which shows that a failed load does
    // not spoil a later one.
    writeWholeScrambled("config/cat.dat", plain.data(), size);
    EXPECT_EQ(catalogue.load(platform::currentDirectory(), errors), 0);
}

TEST_F(IndustryCatalogueTest, WriterRefusesBadNames) {
    // A name slot has 32 bytes including the terminating zero, so 32 letters are one too many and
    // the 31 used further down just fit.
    const std::string longName(32, 'a');
    const std::string cutCharacter = gbk("机械").substr(0, 3);  // ends inside a character
    // The bad names are tried as majors and as minors. The last one needs its explicit length of
    // 3, since a plain literal would end at the inner zero and become a valid "a".
    for (const std::vector<MajorCategory>& bad : {std::vector<MajorCategory>{{"", {}}},
                                                  {{longName, {}}},
                                                  {{gbk("机械"), {""}}},
                                                  {{gbk("机械"), {longName}}},
                                                  {{cutCharacter, {}}},
                                                  {{std::string("a\0b", 3), {}}}}) {
        EXPECT_EQ(writeCatalogueFile("config/cat.dat", bad), -1);
    }
    EXPECT_EQ(writeCatalogueFile("config/cat.dat", {{std::string(31, 'a'), {gbk("机床")}}}), 0);
    EXPECT_EQ(writeCatalogueFile("no-such-folder/cat.dat", {{gbk("机械"), {}}}), -1);
}

}  // namespace
}  // namespace zorvik
