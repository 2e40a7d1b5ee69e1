// zorvik-build import: the CSV reader, encoding and separator detection, header mapping,
// the refusals (each with its line, leaving nothing behind) and the command line.
#include "builder/csv_import.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/csv_reader.h"
#include "db/company_record.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

std::string gbk(const std::string& utf8) { return platform::toGbk(utf8); }

// `utf8` in UTF-16 ("UTF-16LE" or "UTF-16BE") through the C library's iconv, with its
// byte-order mark, as a spreadsheet's "Unicode text" is saved.
std::string utf16(const std::string& utf8, const char* code) {
    // iconv_open takes the target encoding first. A target that names its byte order makes iconv
    // write no byte-order mark, so the mark is put in by hand below.
    iconv_t cd = iconv_open(code, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // Four bytes for each byte of UTF-8 is more than UTF-16 ever needs, so the conversion can't
    // run out of room. The two extra bytes at the front are kept for the mark.
    std::string out(utf8.size() * 4 + 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size() - 2;
    char* to = out.data() + 2;
    EXPECT_NE(iconv(cd, &in, &inLeft, &to, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(cd);
    // `outLeft` now holds the unused room. For "a\n" the buffer is 10 bytes, 8 of them offered to
    // iconv; 4 are used and 4 are left, so 6 remain with the mark.
    out.resize(out.size() - outLeft);
    // Comparing through string_view compares the text of `code`; comparing the bare pointers would
    // compare addresses.
    out[0] = std::string_view(code) == "UTF-16LE" ? '\xFF' : '\xFE';
    out[1] = std::string_view(code) == "UTF-16LE" ? '\xFE' : '\xFF';
    return out;
}

// Rows in the shape of a list where one row's quote was left open: `rows` rows of
// "公司Q<n>,广东省深圳市,\"螺丝, 螺母\"" (CR LF), but row `open` (its line is open + 1)
// reads "\"未闭合引号公司<n>,广东省深圳市,五金".
std::string listWithAQuoteLeftOpen(int rows, int open) {
    std::string csv = "公司名称,公司地址,主营产品或服务\r\n";
    for (int i = 1; i <= rows; ++i)
        csv += i == open ? "\"未闭合引号公司" + std::to_string(i) + ",广东省深圳市,五金\r\n"
                         : "公司Q" + std::to_string(i) + ",广东省深圳市,\"螺丝, 螺母\"\r\n";
    return csv;
}

// Parses record by record and joins the fields with '|', so that expected results can be written
// as plain strings. On an unclosed quote the records read so far are dropped and only the marker
// is returned. `breaks`, if given, gets the number of line breaks each record used up.
std::vector<std::string> parseAll(const std::string& text, char sep,
                                  std::vector<int>* breaks = nullptr) {
    CsvRecordParser parser(sep);
    std::vector<std::string_view> fields;
    std::vector<std::string> out;
    std::size_t pos = 0;
    int lines = 0;
    // The loop stops at the end of the text, so a final line break ends the last record and
    // doesn't start an empty one.
    while (pos < text.size()) {
        if (!parser.parse(text, pos, fields, pos, lines)) return {"<unclosed>"};
        std::string joined;
        // The fields are views that the next parse call refills, so their text is copied into
        // `joined` before the loop goes on.
        for (std::size_t i = 0; i < fields.size(); ++i)
            joined += (i ? "|" : "") + std::string(fields[i]);
        out.push_back(joined);
        if (breaks) breaks->push_back(lines);
    }
    return out;
}

TEST(CsvReader, SplitsRecordsAsRfc4180Says) {
    struct Case {
        const char* text;
        char sep;
        std::vector<std::string> records;  // fields joined with '|'
    } cases[] = {
        {"a,b,c\n1,2,3\n", ',', {"a|b|c", "1|2|3"}},
        {"a,b\r\n1,2\r\n", ',', {"a|b", "1|2"}},                    // CR LF
        {"\"x,y\",\"say \"\"hi\"\"\"\n", ',', {"x,y|say \"hi\""}},  // separators, doubled quotes
        {"\"two\nlines\",b\r\nc,d",
         ',',
         {"two\nlines|b", "c|d"}},                        // a line break in quotes, no final break
        {"\"two\r\nlines\"\r\n", ',', {"two\r\nlines"}},  // CR LF inside quotes is kept
        {"a;b,c;d\n", ';', {"a|b,c|d"}},
        {"a\tb\n", '\t', {"a|b"}},
        {"a,,\n", ',', {"a||"}},  // empty trailing fields
        {"a,", ',', {"a|"}},
        {"5\"6,7\n", ',', {"5\"6|7"}},      // a quote inside an unquoted field
        {"\"ab\"cd,e\n", ',', {"abcd|e"}},  // text after a closing quote
        {"\n", ',', {""}},                  // an empty line: one empty field
    };
    for (const Case& c : cases) EXPECT_EQ(parseAll(c.text, c.sep), c.records) << c.text;
    // The second line has no closing quote either, so the parser reaches the end of the text still
    // inside the field and reports failure.
    EXPECT_EQ(parseAll("\"open,\nstill open", ','), std::vector<std::string>({"<unclosed>"}));

    // A quoted field over a line break with text after its closing quote marks a quote
    // left open (the line breaks before the line it opened on); anything else does not.
    struct Straddle {
        const char* text;
        int line;
    } straddles[] = {
        {"\"open,x\r\nnext,\"a, b\"\r\n", 0},  // closes at the next quote, "a" follows
        {"a,\"x\ny\"z,b\n", 0},
        {"a,\"two\nlines\",\"x\ny\nz\"tail\n", 1},  // the first is fine, the second not
        {"a,\"two\nlines\",b\n", -1},               // closed where the field ends
        {"a,\"two\nlines\"  ,b\n", -1},             // only blanks after the quote
        {"\"ab\"cd,e\n", -1},                       // text after a quote on one line
    };
    for (const Straddle& c : straddles) {
        CsvRecordParser parser(',');
        std::vector<std::string_view> fields;
        std::size_t next = 0;
        int lines = 0;
        ASSERT_TRUE(parser.parse(c.text, 0, fields, next, lines)) << c.text;
        EXPECT_EQ(parser.straddlingQuoteLine(), c.line) << c.text;
    }
    std::vector<int> breaks;
    parseAll("a\n\"b\nc\nd\"\ne\n", ',', &breaks);
    // The middle record has two line breaks inside its quotes and one at its end, which makes 3.
    // Adding these counts up gives the line each record starts on: 1, 2 and 5.
    EXPECT_EQ(breaks, std::vector<int>({1, 3, 1}));
}

TEST(CsvReader, DetectsTheSeparatorFromTheHeaderOutsideQuotes) {
    EXPECT_EQ(detectCsvSeparator("a,b,c\n"), ',');
    // The second line has five commas against two semicolons in the header, so counting over the
    // whole text would give the wrong separator.
    EXPECT_EQ(detectCsvSeparator("a;b;c\n1,2,3,4,5,6\n"), ';');  // the header decides
    EXPECT_EQ(detectCsvSeparator("a\tb\tc\n"), '\t');
    EXPECT_EQ(detectCsvSeparator("\"x;y;z\",b\n"), ',');  // quoted separators do not count
    // With a single column there is no separator to find, and the comma is the default.
    EXPECT_EQ(detectCsvSeparator("companyName\n"), ',');
}

// A scrambled file of the database, unscrambled; empty when it cannot be read.
int readWholeFileUnscrambled(const std::string& path, std::vector<unsigned char>& out) {
    // Returns 0, or -1 with `out` left as it was. Callers pass a fresh vector, so for them a
    // failure also means an empty one.
    std::int64_t size = 0;
    HeapBytes bytes = readWholeScrambled(path, size);
    if (!bytes || size < 0) return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.get());
    out.assign(p, p + size);
    return 0;
}

// The plain bytes of the imported database's records.
std::vector<CompanyRecord> importedRecords(const std::string& dir) {
    std::vector<CompanyRecord> out;
    std::vector<std::string> files;
    listFilesRecursive(dir + "/data/*.*", files);
    // A folder listing comes in no promised order. Sorting by path puts the data files in a fixed
    // order, which the tests that compare records with CSV rows by position rely on.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        std::vector<unsigned char> bytes;
        EXPECT_EQ(readWholeFileUnscrambled(f, bytes), 0) << f;
        for (std::size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
            CompanyRecord r;
            std::memcpy(&r, bytes.data() + at, kRecordSize);
            out.push_back(r);
        }
    }
    return out;
}

// Everything one import reports. `failure` says what kind of failure it was and is only looked at
// when `rc` is not 0.
struct ImportRun {
    int rc;
    std::string error;
    CsvImportFailure failure;
    CsvImportSummary summary;
};

ImportRun runImport(const std::string& csvBytes, const CsvImportOptions& options = {}) {
    // The names in.csv and db are fixed and relative to the current folder. An import into an
    // existing db is refused, so a test needs a fresh ScopedTempDir, or must remove db, before it
    // can import again.
    writePlainFile("in.csv", csvBytes);
    // Value-initialised, so `failure` has a defined value even when a successful import never sets
    // it.
    ImportRun r{};
    r.rc = importCsvDatabase("in.csv", "db", options, r.summary, r.error, r.failure);
    return r;
}

TEST(CsvImport, ReadsUtf8AndGbkWithAnySeparatorAndNamesOrCaptions) {
    struct Case {
        const char* what;
        std::string bytes;
        CsvEncoding encoding;
        const char* encodingName;
    } cases[] = {
        {"UTF-8, names", "companyName,contactName,mobile2\n北京甲公司,张三,139\n",
         CsvEncoding::detect, "UTF-8"},
        {"UTF-8 BOM, captions, semicolons",
         "\xEF\xBB\xBF公司名称;姓名:;移动电话2\r\n北京甲公司;张三;139\r\n", CsvEncoding::detect,
         "UTF-8 with BOM"},
        {"GBK, tabs", gbk("公司名称\t姓名\tmobile2\n北京甲公司\t张三\t139\n"), CsvEncoding::detect,
         "GBK"},
        {"GBK forced", gbk("COMPANYNAME,姓名,mobile2\n北京甲公司,张三,139\n"), CsvEncoding::gbk,
         "GBK"},
        {"Unicode text (UTF-16 LE, tabs, CR LF)",
         utf16("公司名称\t姓名\t移动电话2\r\n北京甲公司\t张三\t139\r\n", "UTF-16LE"),
         CsvEncoding::detect, "UTF-16 LE"},
        {"UTF-16 BE, a forced GBK does not apply",
         utf16("companyName\tcontactName\tmobile2\n北京甲公司\t张三\t139\n", "UTF-16BE"),
         CsvEncoding::gbk, "UTF-16 BE"},
    };
    // Every case describes the same single company, so one set of checks serves them all. Between
    // them the headers use field names, Chinese captions, a caption with a colon after it and a
    // name in capitals.
    for (const Case& c : cases) {
        ScopedTempDir dir;
        CsvImportOptions options;
        options.encoding = c.encoding;
        const ImportRun r = runImport(c.bytes, options);
        ASSERT_EQ(r.rc, 0) << c.what << ": " << r.error;
        // The name reported is that of the encoding actually used: a UTF-16 byte-order mark wins
        // over an encoding forced by the caller.
        EXPECT_EQ(r.summary.encodingName, c.encodingName) << c.what;
        const std::vector<CompanyRecord> records = importedRecords("db");
        ASSERT_EQ(records.size(), 1u) << c.what;
        // Records hold their text in GBK whatever the CSV was written in, so the expected text is
        // converted before comparing.
        EXPECT_EQ(fieldText(records[0].companyName), gbk("北京甲公司")) << c.what;
        EXPECT_EQ(fieldText(records[0].contactName), gbk("张三")) << c.what;
        EXPECT_EQ(fieldText(records[0].mobile2), "139") << c.what;
        EXPECT_EQ(records[0].recordNo, 11000001u);
        EXPECT_TRUE(fs::is_directory("db/user"));
        EXPECT_TRUE(fs::exists("db/config/10200.pki"));
        // The import builds the database in db.part. After a success that folder must be gone,
        // with only db left.
        EXPECT_FALSE(fs::exists("db.part"));
    }
}

TEST(CsvImport, NumbersYesNoPersonalFormAndTheRegistrationBlock) {
    ScopedTempDir dir;
    const ImportRun r = runImport(
        "companyName,oemFlag,certificates,creditReferees,idName,idNumber,regNumber,regCompanyName\n"
        "甲,是,12,x,,,,\n"
        "乙,否,-3,4,李四,110101,,旧名\n"
        "丙,1,,,王五,220202,R-1,丙公司\n");
    ASSERT_EQ(r.rc, 0) << r.error;
    // Only text that is no number counts as bad. The empty number cells of 丙 are not counted, and
    // -3 is accepted as it stands. The field that got "x" keeps 0.
    EXPECT_EQ(r.summary.badNumbers, 1);  // "x"
    const std::vector<CompanyRecord> rec = importedRecords("db");
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0].oemFlag, 1);
    EXPECT_EQ(rec[0].certificates, 12);
    EXPECT_EQ(rec[0].creditReferees, 0);
    EXPECT_EQ(rec[1].oemFlag, 0);
    EXPECT_EQ(rec[1].certificates, -3);
    // Personal form: idName and idNumber replace regCompanyName's bytes.
    EXPECT_EQ(fieldText(rec[1].regCompanyName, 12), gbk("李四"));
    // In the personal form the name takes the start of the field and the ID number begins at byte
    // 20. Rows 乙 and 丙 both fill idName, idNumber and regCompanyName; they differ in regNumber,
    // which is empty for 乙, so its 旧名 gives way to the personal data.
    EXPECT_EQ(fieldText(rec[1].regCompanyName + 20, 76), "110101");
    // Enterprise form: the personal fields are not written over the company name.
    EXPECT_EQ(fieldText(rec[2].regCompanyName), gbk("丙公司"));
    EXPECT_EQ(fieldText(rec[2].regNumber), "R-1");
}

TEST(CsvImport, RegionAndIndustryMayComeFromOtherColumns) {
    ScopedTempDir dir;
    CsvImportOptions options;
    options.regionColumn = "地区";
    options.industryColumn = "行业";
    const ImportRun r = runImport(
        "公司名称,地区,行业,公司地址\n甲,广东省深圳市,五金工具/电动工具,无省份的地址\n", options);
    ASSERT_EQ(r.rc, 0) << r.error;
    // The two columns feed the indexes but match no field of the record, so they are still listed
    // as unknown.
    EXPECT_EQ(r.summary.unknownColumns, std::vector<std::string>({"地区", "行业"}));
    // The region index lists the company under 广东 and 深圳 although its address names none.
    std::vector<unsigned char> keys;
    ASSERT_EQ(readWholeFileUnscrambled("db/config/10200.pki", keys), 0);
    std::vector<unsigned char> blocks;
    // The block file only has to be readable here. What the index lists is judged from the sizes
    // in the key entries.
    ASSERT_EQ(readWholeFileUnscrambled("db/config/10200.pib", blocks), 0);
    int nonEmpty = 0;
    std::string names;
    // The number of entries is a little-endian 32-bit value at byte 12, and the entries follow
    // from byte 16, 40 bytes each. The loop reads the name from the first 32 bytes of an entry and
    // a size from its last four. Entry 2 thus starts at byte 96 and has its size at bytes 132 to
    // 135.
    const std::int32_t count =
        static_cast<std::int32_t>(keys[12] | keys[13] << 8 | keys[14] << 16 | keys[15] << 24);
    for (int i = 0; i < count; ++i) {
        const unsigned char* e = keys.data() + 16 + 40 * i;
        const std::uint32_t size =
            e[36] | e[37] << 8 | e[38] << 16 | static_cast<std::uint32_t>(e[39]) << 24;
        // The index also has entries for regions without a company. A size of 40 or less is taken
        // as an empty one, so only regions that list somebody are collected.
        if (size > 40) {
            ++nonEmpty;
            names += platform::fromGbk(fieldText(reinterpret_cast<const char*>(e), 32)) + " ";
        }
    }
    // The names come in the order of the key file, province before city. One company is expected
    // under both, and under no third region.
    EXPECT_EQ(names, "广东 深圳 ");
    EXPECT_EQ(nonEmpty, 2);

    // A second folder, because db exists in the first one and would be refused for that reason
    // before the missing column could matter.
    ScopedTempDir other;
    options.regionColumn = "没有的列";
    const ImportRun missing = runImport("公司名称\n甲\n", options);
    EXPECT_EQ(missing.rc, -1);
    EXPECT_NE(missing.error.find("没有的列"), std::string::npos);
}

// Every refusal names its line and leaves neither the folder nor its .part.
TEST(CsvImport, RefusalsNameTheLineAndLeaveNothing) {
    // The third line is one byte over the limit of 1024 * 1024 bytes, so this also pins where the
    // limit lies.
    std::string longLine = "companyName\nok\n" + std::string(1024 * 1024 + 1, 'x') + "\n";
    // The length must be given, since a plain literal would end at the NUL. It is 12 for the
    // header line, 3 for "ok" and its break, and 9 for "bad", the NUL and "byte" with its break:
    // 24 in all.
    std::string nul = std::string("companyName\nok\nbad\0byte\n", 24);
    // `message` is only the beginning of the expected error. Lines count from 1 with the header
    // included. Where a fault belongs to no single row, a fixed line is named: 1 for an empty file
    // or a missing company column, 2 when no usable row follows the header.
    struct Case {
        const char* what;
        std::string bytes;
        CsvEncoding encoding;
        const char* message;
    } cases[] = {
        {"unclosed quote", "companyName,note\nok,1\n\"never closed,2\nmore\n", CsvEncoding::detect,
         "line 3: a quote opened here is never closed"},
        {"NUL", nul, CsvEncoding::detect, "line 3: the file holds a NUL byte"},
        {"long line", longLine, CsvEncoding::detect, "line 3: the line is longer than 1 MB"},
        {"neither UTF-8 nor GBK", "companyName\nok\nfine\n\xFF\xFF bad\n", CsvEncoding::detect,
         "line 4: the text is neither UTF-8 nor GBK"},
        {"GBK forced to UTF-8", "companyName\n" + gbk("北京") + "\n", CsvEncoding::utf8,
         "line 2: the text is not valid UTF-8"},
        {"UTF-8 forced to GBK: a lone 0x80", "companyName\nok\n\x80\n", CsvEncoding::gbk,
         "line 3: the text is not valid GBK"},
        {"no company column", "contactName,phone1\n张三,1\n", CsvEncoding::detect,
         "line 1: no column holds the company name"},
        {"empty file", "", CsvEncoding::detect, "line 1: the file is empty"},
        {"only a BOM and blanks", "\xEF\xBB\xBF  \r\n", CsvEncoding::detect,
         "line 1: the file is empty"},
        {"a quote left open", listWithAQuoteLeftOpen(9, 5), CsvEncoding::detect,
         "line 6: a quote opened here is closed only on a later line"},
        {"header only", "公司名称,公司地址\r\n", CsvEncoding::detect,
         "line 2: the file holds no row below its header"},
        {"no row with a company name", "companyName,phone1\n,1\n  ,2\n", CsvEncoding::detect,
         "line 2: no row has a company name"},
        {"UTF-16 with a lone surrogate",
         utf16("companyName\n甲\n", "UTF-16LE") + std::string("\x00\xD8", 2), CsvEncoding::detect,
         "line 3: the text is not valid UTF-16"},
        {"UTF-16 holding a NUL", utf16("companyName\n甲\n", "UTF-16LE") + std::string(2, '\0'),
         CsvEncoding::detect, "line 3: the file holds a NUL byte"},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        CsvImportOptions options;
        options.encoding = c.encoding;
        const ImportRun r = runImport(c.bytes, options);
        EXPECT_EQ(r.rc, -1) << c.what;
        EXPECT_EQ(r.failure, CsvImportFailure::badInput) << c.what;
        // rfind with position 0 can only match at the very start, so this tests for a prefix. The
        // line number must open the error text, while more may follow the message.
        EXPECT_EQ(r.error.rfind(c.message, 0), 0u) << c.what << ": " << r.error;
        // db.part is checked as well as db, because faults found late in the file must not leave a
        // half-built folder either.
        EXPECT_FALSE(fs::exists("db")) << c.what;
        EXPECT_FALSE(fs::exists("db.part")) << c.what;
    }
}

// With lenient, the rows of a quote left open are imported as read and the line is listed.
TEST(CsvImport, LenientImportsAQuoteLeftOpenAsReadAndListsItsLine) {
    ScopedTempDir dir;
    CsvImportOptions options;
    // The same bytes are refused in the test above. This option turns that one refusal into an
    // entry in the summary.
    options.lenient = true;
    const ImportRun r = runImport(listWithAQuoteLeftOpen(9, 5), options);
    ASSERT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.summary.straddlingQuoteLines, std::vector<int>({6}));
    const std::vector<CompanyRecord> records = importedRecords("db");
    // Row 5's quote closes at the quote before 螺丝 in row 6. The text after it, up to the comma,
    // still belongs to the field, so the company name holds all of row 5, the line break and row 6
    // up to 螺丝. Nine rows thus give eight records.
    ASSERT_EQ(records.size(), 8u);  // rows 5 and 6 run together, as read
    EXPECT_EQ(fieldText(records[4].companyName),
              gbk("未闭合引号公司5,广东省深圳市,五金\r\n公司Q6,广东省深圳市,螺丝"));
    // Row 6 ends at its own line break, outside any quote, so the parser is back in step and row 7
    // is read normally.
    EXPECT_EQ(fieldText(records[5].companyName), gbk("公司Q7"));
    EXPECT_EQ(fieldText(records[5].mainProducts), gbk("螺丝, 螺母"));
}

// Rows that repeat an earlier row: the same name, or a number of any telephone, mobile or
// fax column in the number lookup's normal form (whatever its spelling).
const char* const kRepeatingRows =
    "公司名称,固定电话1,移动电话1,传真2\n"
    "甲公司,0755-30000003,13900001111,\n"    // 2
    "乙公司,,,\n"                            // 3
    "甲公司,,,\n"                            // 4: the name of 2
    "丙公司,0571-8888,+86 139 0000 1111,\n"  // 5: the mobile of 2
    "丁公司,+86-755-30000003,,\n"            // 6: the telephone of 2
    "戊公司,,,(0755) 3000-0003\n"            // 7: as a fax
    "己公司,020-1234,020-1234,\n"            // 8: twice in itself is no repeat
    "庚公司,,１３９００００１１１１,\n"      // 9: full-width digits
    "辛公司,88880000,,\n"                    // 10
    "壬公司,,,8888 0000\n"                   // 11: the telephone of 10, as a fax
    "子公司,0571 8888,,\n";                  // 12: a number of 5 only

TEST(CsvImport, RowsRepeatingAnEarlierRowAreListedAndLeftOutWhenAsked) {
    struct Repeat {
        int line, earlier;
        bool byNumber;
        const char* value;
    };
    const std::vector<Repeat> all = {
        {4, 2, false, "甲公司"},      {5, 2, true, "13900001111"}, {6, 2, true, "075530000003"},
        {7, 2, true, "075530000003"}, {9, 2, true, "13900001111"}, {11, 10, true, "88880000"},
        {12, 5, true, "05718888"},
    };
    struct Case {
        bool skip;
        std::vector<Repeat> repeats;
        std::vector<const char*> imported;
    } cases[] = {
        {false,
         all,
         {"甲公司", "乙公司", "甲公司", "丙公司", "丁公司", "戊公司", "己公司", "庚公司", "辛公司",
          "壬公司", "子公司"}},
        // Left out, 5 is no earlier row of 12: only the rows kept are compared with.
        {true, {all.begin(), all.end() - 1}, {"甲公司", "乙公司", "己公司", "辛公司", "子公司"}},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        CsvImportOptions options;
        options.skipDuplicates = c.skip;
        const ImportRun r = runImport(kRepeatingRows, options);
        ASSERT_EQ(r.rc, 0) << r.error;
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(r.summary.duplicateRows.size(), c.repeats.size()) << c.skip;
        for (std::size_t i = 0; i < c.repeats.size(); ++i) {
            const CsvDuplicateRow& d = r.summary.duplicateRows[i];
            EXPECT_EQ(d.line, c.repeats[i].line) << i;
            EXPECT_EQ(d.earlierLine, c.repeats[i].earlier) << d.line;
            EXPECT_EQ(d.byNumber, c.repeats[i].byNumber) << d.line;
            EXPECT_EQ(d.value, c.repeats[i].value) << d.line;
        }
        const std::vector<CompanyRecord> records = importedRecords("db");
        ASSERT_EQ(records.size(), c.imported.size()) << c.skip;
        EXPECT_EQ(r.summary.imported, static_cast<std::int64_t>(c.imported.size()));
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(fieldText(records[i].companyName), gbk(c.imported[i])) << i;
    }
}

TEST(CsvImport, AnExistingFolderIsRefusedAndALeftoverPartIsReplaced) {
    ScopedTempDir dir;
    writePlainFile("db/keep.txt", "mine");
    ImportRun r = runImport("companyName\n甲\n");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(readPlainFile("db/keep.txt"), "mine");
    // db has to go first, or the next import would be refused because of it and the leftover
    // db.part would never be tested.
    fs::remove_all("db");
    // An interrupted import's folder is replaced; a folder of someone else's is not.
    fs::create_directories("db.part/data");
    // The stale file is exactly one record long. If it survived into the new database, two records
    // would be counted below instead of one.
    writePlainFile("db.part/data/stale.dat", std::string(kRecordSize, 'x'));
    r = runImport("companyName\n甲\n");
    ASSERT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(importedRecords("db").size(), 1u);
    EXPECT_FALSE(fs::exists("db.part"));
    fs::remove_all("db");
    // This db.part holds a loose file that an import doesn't make, so it must be left alone and
    // the import refused, unlike the leftover with only a data folder above.
    writePlainFile("db.part/notes.txt", "not ours");
    r = runImport("companyName\n甲\n");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(readPlainFile("db.part/notes.txt"), "not ours");
    EXPECT_FALSE(fs::exists("db"));
}

TEST(CsvImport, ManyRowsOnSeveralThreadsKeepTheirOrder) {
    ScopedTempDir dir;
    std::string csv = "companyName,phone1\n";
    for (int i = 0; i < 2500; ++i)
        csv += "Company " + std::to_string(i) + "," + std::to_string(i) + "\n";
    writePlainFile("in.csv", csv);
    CsvImportOptions options;
    // 2500 rows at 1000 a file make three files, the last one with 500 records, so the order must
    // hold across files as well as across threads.
    options.recordsPerFile = 1000;
    options.threads = 3;
    CsvImportSummary summary;
    std::string error;
    CsvImportFailure failure;
    ASSERT_EQ(importCsvDatabase("in.csv", "db", options, summary, error, failure), 0) << error;
    const std::vector<CompanyRecord> rec = importedRecords("db");
    ASSERT_EQ(rec.size(), 2500u);
    // phone1 repeats the row's own index, so a record out of place is noticed at once. The number
    // runs on over all files while the offset starts again: row 1000 has offset 0, and row 2499
    // has number 11002500 and offset 499 * 6176 = 3081824. The first mismatch ends the test and
    // avoids thousands of messages.
    for (int i = 0; i < 2500; ++i) {
        ASSERT_EQ(fieldText(rec[static_cast<std::size_t>(i)].phone1), std::to_string(i));
        ASSERT_EQ(rec[static_cast<std::size_t>(i)].recordNo, 11000001u + static_cast<unsigned>(i));
        ASSERT_EQ(rec[static_cast<std::size_t>(i)].fileOffset,
                  static_cast<unsigned>(i % 1000) * kRecordSize);
    }
}

#ifdef ZORVIK_BUILD_TOOL
// Built only when the path of the tool is defined. Unlike its namesake in cli_test.cpp it keeps a
// single text for both streams; the unnamed namespaces keep the two types apart.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun runTool(const std::string& args) {
    // Standard output is sent to the file first and standard error then joins it. With the two
    // redirections swapped, errors would go to the test's own output and not into the file.
    const std::string command =
        std::string("'") + ZORVIK_BUILD_TOOL + "' " + args + " > tool-output.txt 2>&1 < /dev/null";
    const int raw = std::system(command.c_str());
    ToolRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readPlainFile("tool-output.txt")};
    fs::remove("tool-output.txt");
    return r;
}

TEST(ZorvikBuildImport, ExitStatusesAndTheSummary) {
    ScopedTempDir dir;
    // The second row has no company name and 颜色 matches no field. Neither stops the import: the
    // row is skipped and listed by its line, 3, and the column is only reported.
    writePlainFile("ok.csv", "公司名称,颜色\n甲公司,红\n,蓝\n");
    writePlainFile("bad.csv", "companyName\n\"open\n");
    ToolRun r = runTool("import ok.csv db");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("imported 1 companies"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("unknown columns, ignored: 颜色"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("skipped: 1 (lines 3)"), std::string::npos) << r.output;
    r = runTool("import ok.csv db");  // exists now
    EXPECT_EQ(r.status, 2) << r.output;
    // Faulty input gives 2 like a wrong argument, since the user has to change something in both
    // cases. Status 1 is kept for a job that can't be carried out, as in the last run of this
    // test.
    r = runTool("import bad.csv db2");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("line 2: a quote opened here is never closed"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists("db2"));
    writePlainFile("open.csv", listWithAQuoteLeftOpen(9, 5));
    r = runTool("import open.csv db5");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("line 6: a quote opened here"), std::string::npos) << r.output;
    // The same folder name can be used again because the refused run just before left no db5
    // behind.
    r = runTool("import --lenient open.csv db5");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("imported 8 companies"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("warning: a quote left open, imported as read: 1 (lines 6)"),
              std::string::npos)
        << r.output;
    writePlainFile("repeats.csv", kRepeatingRows);
    r = runTool("import --skip-duplicates repeats.csv db7");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("imported 5 companies"), std::string::npos) << r.output;
    // Checks the count, the wording for a repeated name and for a repeated number, and that the
    // list follows the order of the file. Only the first two of the six rows are compared.
    EXPECT_NE(r.output.find("rows repeating an earlier row, left out: 6\n"
                            "  line 4 repeats line 2 (company name \"甲公司\")\n"
                            "  line 5 repeats line 2 (number \"13900001111\")\n"),
              std::string::npos)
        << r.output;
    writePlainFile("header.csv", "公司名称,公司地址\n");
    r = runTool("import header.csv db6");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("line 2: the file holds no row below its header"), std::string::npos)
        << r.output;
    // An unknown encoding and a missing target folder are both wrong usage, found from the command
    // line alone.
    EXPECT_EQ(runTool("import --encoding latin1 ok.csv db3").status, 2);
    EXPECT_EQ(runTool("import ok.csv").status, 2);
    r = runTool("import --progress ok.csv db4");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("100%\n"), std::string::npos) << r.output;
    // A folder that cannot be made: the job fails (1), nothing is left.
    writePlainFile("file", "x");
    // "file" is an ordinary file, so no folder can be made below it. The arguments and the CSV are
    // fine, which is why this is a failed job and not a usage error.
    EXPECT_EQ(runTool("import ok.csv file/db").status, 1);
    EXPECT_FALSE(fs::exists("file/db.part"));
}
#endif

}  // namespace
}  // namespace zorvik
