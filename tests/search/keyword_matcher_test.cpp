// The byte rules of the keyword matcher, and the field scan against the whole-record match.
#include "search/keyword_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "support/search_fixture.h"

namespace zorvik {
namespace {

using testing::gbk;

CompanyRecord blank() {
    CompanyRecord r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    return r;
}

TEST(KeywordMatcher, Ranges) {
    ASSERT_EQ(rangeCount(), 6);
    const char* names[] = {"主营产品或服务", "公司地址", "公司名称",
                           "移动电话",       "固定电话", "传真号码"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rangeName(i), gbk(names[i]));
        EXPECT_LT(rangeName(i).size(), 16u);
    }
    EXPECT_EQ(rangeName(6), "");
    EXPECT_EQ(rangeName(-1), "");
    EXPECT_EQ(searchRange(3)->fieldCount, 3);
    EXPECT_EQ(searchRange(3)->fields[0].width, 12);
    EXPECT_EQ(searchRange(0)->fields[0].offset,
              static_cast<int>(offsetof(CompanyRecord, mainIndustry)));
}

TEST(KeywordMatcher, FindInField) {
    const char field[8] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 0};
    const char full[4] = {'a', 'b', 'c', 'd'};  // no NUL: all four bytes are text
    const char empty[4] = {0, 'a', 'b', 'c'};
    struct Case {
        const char* field;
        int width;
        const char* keyword;
        int expected;
    };
    const Case cases[] = {
        {field, 8, "abc", 0},   {field, 8, "bc", 1}, {field, 8, "xyz", -1}, {field, 8, "c", 2},
        {field, 8, "abcd", -1}, {full, 4, "cd", 2},  {full, 4, "abcd", 0},  {full, 4, "bcd", 1},
        {full, 3, "cd", -1},    {field, 8, "", 0},   {empty, 4, "", -1},    {empty, 4, "a", -1},
        {field, 8, "B", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(
            findInField(c.field, c.width, c.keyword, static_cast<int>(std::strlen(c.keyword))),
            c.expected);
    }
}

TEST(KeywordMatcher, ByteRules) {
    CompanyRecord r = blank();
    std::memcpy(r.mobile1, "138001380001", 12);  // full width, no NUL; mobile2 follows directly
    std::memcpy(r.mobile2, "2345", 4);
    setField(r.companyName, gbk("杭州机械厂"));
    setField(r.regCompanyName, gbk("杭州重型机械有限公司"));
    setField(r.address, "road a");
    setField(r.mainProducts, gbk("机床"));
    setField(r.phone3, "0571-8888");
    setField(r.fax2, "0571-7777");
    const std::string ji = gbk("机械");  // two double-byte characters

    struct Case {
        int range;
        std::string keyword;
        int expected;
    };
    const Case cases[] = {
        {3, "138001380001", 0},    // 12 bytes: the whole field
        {3, "1380013800012", -1},  // 13 bytes cannot match a 12-byte field, even across fields
        {3, "0012", -1},
        {3, "2345", 0},
        {2, gbk("重型"), 0},  // found only in
                              // regCompanyName
        {2, gbk("机械厂"), 0},
        {1, "road a", 0},
        {1, "A", -1},  // no case folding
        {1, "Road", -1},
        {2, ji.substr(1, 1), 0},  // the trailing byte of a character
        {2, ji.substr(1, 2), 0},  // the trailing byte of one and the leading byte of the next
        {0, gbk("机床"), 0},
        {4, "8888", 0},
        {5, "7777", 0},
        {4, "7777", -1},
        {6, "road", -1},
        {-1, "road", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + " " + c.keyword);
        EXPECT_EQ(matchInRange(c.range, c.keyword, r), c.expected);
    }
}

// The field scan reads only the range's bytes from the data file and compares scrambled
// bytes; it must agree with the whole-record match on every record, keyword and range.
class FieldScan : public testing::SearchFixture {};

TEST_F(FieldScan, AgreesWithWholeRecordMatch) {
    std::mt19937 rng(20240611);
    const unsigned char key = platform::settings().fileKey;
    // Bytes that matter: NUL, the scrambling key itself, ASCII, GBK lead and trail bytes.
    const unsigned char alphabet[] = {0,    key,  'a',  'b',  'A',  '1', '2',
                                      0xA1, 0xA2, 0xBB, 0xFA, 0xD0, 0xB5};
    auto fill = [&](char* field, int width) {
        const int mode = static_cast<int>(rng() % 4);
        const int length = mode == 0 ? 0 : (mode == 1 ? width : static_cast<int>(rng() % width));
        for (int i = 0; i < width; ++i)
            field[i] = i < length ? static_cast<char>(alphabet[rng() % sizeof alphabet])
                                  : (i == length ? 0 : 'z');
    };
    std::vector<CompanyRecord> records;
    for (int i = 0; i < 121; ++i) {
        CompanyRecord r = blank();
        for (int range = 0; range < rangeCount(); ++range)
            for (int f = 0; f < searchRange(range)->fieldCount; ++f)
                fill(reinterpret_cast<char*>(&r) + searchRange(range)->fields[f].offset,
                     searchRange(range)->fields[f].width);
        records.push_back(r);
    }
    // The last record's name runs to the end of its field, past where the file will end.
    std::memset(records.back().companyName, 'a', sizeof records.back().companyName);
    openDatabase(records);
    // The file ends inside the last record, inside companyName: the rest reads as NUL. (The
    // cut is at a page boundary: bytes after a cut inside a page of a file mapped before
    // it shrank would still read as zeros from the mapping.)
    const std::string dataFile = "data/part0.dat";
    static_assert((120 * sizeof(CompanyRecord) + 256) % 4096 == 0);
    std::filesystem::resize_file(dataFile, 120 * sizeof(CompanyRecord) + 256);

    std::vector<std::string> keywords = {"",
                                         "a",
                                         "A",
                                         "ab",
                                         "z",
                                         std::string(1, static_cast<char>(key)),
                                         std::string(1, '\0'),
                                         "\xFA\xD0",
                                         std::string(13, '1'),
                                         std::string(81, 'a'),
                                         std::string(129, 'a')};
    for (int i = 0; i < 200; ++i) {
        // Pieces of real field texts, so that many keywords do occur.
        const CompanyRecord& r = written[rng() % written.size()];
        const SearchRange* range = searchRange(static_cast<int>(rng() % 6));
        const SearchRangeField f = range->fields[rng() % range->fieldCount];
        const std::string text = fieldText(reinterpret_cast<const char*>(&r) + f.offset, f.width);
        if (text.empty()) continue;
        const std::size_t from = rng() % text.size();
        keywords.push_back(text.substr(from, 1 + rng() % (text.size() - from)));
    }

    int matches = 0, compared = 0;
    for (int rec = 0; rec < 121; ++rec) {
        const RecordLocator loc = locatorOf(rec);
        CompanyRecord whole;
        ASSERT_EQ(db.readRecord(&whole, loc), 0);
        for (int range = -1; range <= rangeCount(); ++range) {
            for (const std::string& k : keywords) {
                const int expected = matchInRange(range, k, whole);
                ASSERT_EQ(matchRecordInRange(db, loc, range, k), expected)
                    << "record " << rec << " range " << range << " keyword of " << k.size()
                    << " bytes";
                matches += expected == 0;
                ++compared;
            }
        }
    }
    EXPECT_GT(matches, compared / 20);  // the comparison saw plenty of both outcomes
    EXPECT_LT(matches, compared / 2);

    // A record beyond the end of its file cannot be read by either.
    std::filesystem::resize_file(dataFile, 737280);  // a page boundary inside record 119
    CompanyRecord whole;
    EXPECT_EQ(db.readRecord(&whole, locatorOf(120)), -1);
    for (int range = -1; range <= rangeCount(); ++range) {
        EXPECT_EQ(matchRecordInRange(db, locatorOf(120), range, "a"), -2) << range;
        EXPECT_EQ(matchRecordInRange(db, locatorOf(120), range, std::string(300, 'a')), -2)
            << range;
        EXPECT_NE(matchRecordInRange(db, locatorOf(119), range, "a"), -2) << range;
    }
    RecordLocator bad = locatorOf(0);
    bad.fileNo = 5;  // no such data file
    EXPECT_EQ(matchRecordInRange(db, bad, 1, "a"), -2);
}

}  // namespace
}  // namespace zorvik
