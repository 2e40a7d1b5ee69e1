// Import, search, file, export: a CSV with the hard cases is imported into a database
// folder, opened by the core, searched, filed into a category and exported; the export's
// rows are the input rows of those companies after the documented cuts. The XLSX export
// is read back with Python's zipfile and the sheet XML, not by us.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/csv_import.h"
#include "builder/csv_reader.h"
#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "exchange/export_columns.h"
#include "exchange/export_sink.h"
#include "exchange/result_export.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/column_files.h"
#include "search/keyword_search.h"
#include "search/quick_search.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/folder_objects.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

using Row = std::vector<std::string>;  // UTF-8 cells

std::string gbk(const std::string& utf8) { return platform::toGbk(utf8); }

// The documented cut: GBK ('?' for what it cannot hold), at most width - 1 bytes, never
// half a character. Computed through iconv (gbk.h), not the importer's tables.
std::string cutTo(const std::string& utf8, std::size_t width) {
    std::string g = platform::toGbk(utf8);
    std::size_t keep = 0;
    while (keep < g.size()) {
        const std::size_t len = static_cast<unsigned char>(g[keep]) >= 0x81 ? 2 : 1;
        if (keep + len > width - 1) break;
        keep += len;
    }
    return platform::fromGbk(g.substr(0, keep));
}

// The rows of a CSV export (UTF-8 with BOM), header first.
std::vector<Row> readCsv(const std::string& path) {
    std::string text = readPlainFile(path);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    text.erase(0, 3);
    std::vector<Row> rows;
    CsvRecordParser parser(',');
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    int lines = 0;
    while (pos < text.size()) {
        EXPECT_TRUE(parser.parse(text, pos, fields, pos, lines));
        rows.emplace_back(fields.begin(), fields.end());
    }
    return rows;
}

std::string hexDecode(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Sheet `sheet` of an XLSX file as rows of 21 cells, read by Python's zipfile and
// ElementTree (shared or inline strings, numbers as whole numbers).
std::vector<Row> readXlsxWithPython(const std::string& path, int sheet = 1) {
    writePlainFile("read_xlsx.py", R"(import re, sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si'):
        shared.append(''.join(t.text or '' for t in si.iter(M + 't')))
out = open(sys.argv[2], 'w')
for row in ET.fromstring(z.read('xl/worksheets/sheet%s.xml' % sys.argv[3])).iter(M + 'row'):
    cells = [''] * 21
    col = 0
    for c in row.iter(M + 'c'):
        # A cell without a reference follows the one before it.
        if c.get('r'):
            col = 0
            for ch in re.match('[A-Z]+', c.get('r')).group(0):
                col = col * 26 + ord(ch) - 64
        else:
            col += 1
        if c.find(M + 'v') is None and c.find(M + 'is') is None:
            continue
        t = c.get('t')
        if t == 'inlineStr':
            v = ''.join(x.text or '' for x in c.iter(M + 't'))
        elif t == 's':
            v = shared[int(c.find(M + 'v').text)]
        else:
            v = str(int(float(c.find(M + 'v').text)))
        # ST_Xstring escapes: _x000D_ is a CR.
        cells[col - 1] = re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v)
    out.write(' '.join(v.encode('utf-8').hex() or '-' for v in cells) + '\n')
)");
    const std::string command =
        "python3 read_xlsx.py '" + path + "' xlsx_rows.txt " + std::to_string(sheet);
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::vector<Row> rows;
    const std::string text = readPlainFile("xlsx_rows.txt");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        Row row;
        std::size_t a = start;
        while (a < end) {
            std::size_t b = text.find(' ', a);
            if (b == std::string::npos || b > end) b = end;
            const std::string cell = text.substr(a, b - a);
            row.push_back(cell == "-" ? std::string() : hexDecode(cell));
            a = b + 1;
        }
        rows.push_back(row);
        start = end + 1;
    }
    return rows;
}

// The input: a header of field names and captions, a column the importer does not know,
// quoted fields with separators, doubled quotes and a line break, an emoji, fields longer
// than their width, a row without a company name, an empty line, CR LF line ends.
const char* const kNastyCsv =
    "\xEF\xBB\xBF"
    "公司名称,contactName,固定电话1,公司地址,主营行业,mainProducts,邮编,备注说明,website1\r\n"
    "\"深圳\"\"好\"\"五金, 有限公司\",张😀三,0755-1234,广东省深圳市南山区科技园,五金工具/电动工具,"
    "\"电钻\n电锤, \"\"大\"\"号\",5180001234,x,www.a.example\r\n"
    "广州一般公司,李四,020-1,广东省广州市天河区,五金工具,扳手,510000,,\r\n"
    ",无名,1,广东省深圳市,,,,,\r\n"
    "\r\n"
    "杭州有限公司,王五,0571-1,浙江省杭州市西湖区,五金工具,锤子,310000,,\r\n"
    "广东东莞有限公司长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长"
    "长,"
    "赵六,0769-1,广东省东莞市长安镇,五金工具/电动工具,电钻,523000,,www.c.example\r\n";

// The input rows of the two companies the search and the filing keep, as the export
// gives them: the grid's 18 columns, then status, note and time.
std::vector<Row> expectedRows() {
    Row a(kExportColumnCount), b(kExportColumnCount);
    a[0] = "11000001";
    a[1] = "深圳\"好\"五金, 有限公司";
    a[2] = cutTo("张😀三", 12);  // the emoji becomes '?'
    a[6] = "0755-1234";
    a[9] = "广东省深圳市南山区科技园";
    a[13] = "五金工具/电动工具";
    a[12] = "电钻\n电锤, \"大\"号";
    a[10] = cutTo("5180001234", 8);  // "5180001"
    a[11] = "www.a.example";
    b[0] = "11000004";
    b[1] = cutTo(
        "广东东莞有限公司长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长长"
        "长长长",
        96);
    b[2] = "赵六";
    b[6] = "0769-1";
    b[9] = "广东省东莞市长安镇";
    b[13] = "五金工具/电动工具";
    b[12] = "电钻";
    b[10] = "523000";
    b[11] = "www.c.example";
    return {a, b};
}

class ImportExportRoundTrip : public ::testing::Test, protected zorvik::testing::FolderObjects {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        writePlainFile("companies.csv", kNastyCsv);
        CsvImportOptions options;
        CsvImportFailure failure;
        std::string error;
        ASSERT_EQ(importCsvDatabase("companies.csv", "db", options, summary, error, failure), 0)
            << error;
        ASSERT_EQ(::chdir("db"), 0);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        ASSERT_EQ(searchIndex.load(platform::currentDirectory(), errors), 0);
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        platform::recordingMessages().clear();
    }
    void TearDown() override { ASSERT_EQ(::chdir(".."), 0); }

    // Guangdong, then the companies named "...有限...", filed into "重要客户" and shown.
    void searchAndFile() {
        ASSERT_EQ(quickSearch(db, searchIndex, searchProgress, gbk("广东"), gbk("所有城市"),
                              gbk("所有行业大类"), gbk("所有行业小类"), platform::fields()),
                  3);
        ASSERT_EQ(keywordSearch(db, searchIndex, columnFiles, searchProgress, 2, gbk("有限"),
                                platform::fields()),
                  2);
        ASSERT_EQ(classifyResults(db, userData, customers(), gbk("重要客户")), 2);
        ASSERT_EQ(showCategory(db, userData, currentCategory, gbk("重要客户"), platform::fields()),
                  0);
        ASSERT_EQ(db.resultCount(), 2);
        ASSERT_EQ(marketing.save(11000004, gbk("回电\r\n周一"), 1), 0);
    }

    CsvImportSummary summary;
    SearchIndex searchIndex;
    SearchProgress searchProgress;
    ColumnFiles columnFiles;  // none started: the keyword search reads the records
};

TEST_F(ImportExportRoundTrip, ImportSummaryCountsTheCutsAndNamesTheSkippedRow) {
    EXPECT_EQ(summary.imported, 4);
    EXPECT_EQ(summary.encodingName, "UTF-8 with BOM");
    EXPECT_EQ(summary.separator, ',');
    EXPECT_EQ(summary.skippedLines, std::vector<int>({5}));  // line 3 is inside quotes
    EXPECT_EQ(summary.cutFields, 2);                         // a postcode and a name
    EXPECT_EQ(summary.replacedCharacters, 1);                // the emoji
    EXPECT_EQ(summary.unknownColumns, std::vector<std::string>({"备注说明"}));
    EXPECT_EQ(db.recordTotal(), 4u);
}

TEST_F(ImportExportRoundTrip, CsvExportOfTheFiledCompaniesHoldsTheirInputRows) {
    searchAndFile();
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    ASSERT_EQ(exportRecords(db, currentResultLocators(db), ExportFormat::csv, "../out.csv",
                            progress, written, error, *makeJournalBatchReader(marketing)),
              ExportOutcome::done)
        << error;
    EXPECT_EQ(written, 2);
    const std::vector<Row> rows = readCsv("../out.csv");
    ASSERT_EQ(rows.size(), 3u);
    Row header;
    for (int i = 0; i < kExportColumnCount; ++i) header.push_back(exportColumnTitle(i));
    EXPECT_EQ(rows[0], header);
    std::vector<Row> expected = expectedRows();
    expected[1][18] = platform::fromGbk(marketingStatusName(1));
    expected[1][19] = "回电\r\n周一";
    MarketingRecord saved;
    ASSERT_TRUE(marketing.load(11000004, saved));
    char time[32];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", saved.header.year,
                  saved.header.month, saved.header.day, saved.header.hour, saved.header.minute,
                  saved.header.second);
    expected[1][20] = time;
    EXPECT_EQ(rows[1], expected[0]);
    EXPECT_EQ(rows[2], expected[1]);
    // Only the export itself is left in the folder: no temporary file.
    int files = 0;
    for (const auto& e : fs::directory_iterator(".."))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 2);  // companies.csv, out.csv
}

TEST_F(ImportExportRoundTrip, XlsxExportReadBackByPythonHoldsTheSameRows) {
    if (std::system("python3 -c 'import zipfile' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
    searchAndFile();
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    ASSERT_EQ(exportRecords(db, currentResultLocators(db), ExportFormat::xlsx, "../out.xlsx",
                            progress, written, error, *makeJournalBatchReader(marketing)),
              ExportOutcome::done)
        << error;
    std::vector<Row> csvFree = readXlsxWithPython("../out.xlsx");
    ASSERT_EQ(csvFree.size(), 3u);
    EXPECT_EQ(csvFree[0][0], "公司编号");
    EXPECT_EQ(csvFree[0][20], "最后修改时间");
    std::vector<Row> expected = expectedRows();
    EXPECT_EQ(csvFree[1], expected[0]);
    EXPECT_EQ(csvFree[2][19], "回电\r\n周一");
    csvFree[2].resize(18);
    expected[1].resize(18);
    EXPECT_EQ(csvFree[2], expected[1]);
}

TEST_F(ImportExportRoundTrip, WholeDatabaseExportHasEveryImportedCompanyInOrder) {
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    ASSERT_EQ(exportRecords(db, currentResultLocators(db), ExportFormat::csv, "../all.csv",
                            progress, written, error, *makeJournalBatchReader(marketing)),
              ExportOutcome::done);
    const std::vector<Row> rows = readCsv("../all.csv");
    ASSERT_EQ(rows.size(), 5u);
    const char* const names[] = {"深圳\"好\"五金, 有限公司", "广州一般公司", "杭州有限公司"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[static_cast<std::size_t>(i + 1)][0], std::to_string(11000001 + i));
        EXPECT_EQ(rows[static_cast<std::size_t>(i + 1)][1], names[i]);
    }
}

// Rows past a sheet's limit go on to the next sheet, each sheet under its own header; read
// back in order they are every record once. (A limit of 1,000 rows stands for Excel's
// 1,048,576.)
TEST(XlsxExport, RowsPastASheetGoOnToTheNextSheetUnderTheirHeader) {
    if (std::system("python3 -c 'import zipfile' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
    ScopedTempDir dir;
    MarketingStore marketing;  // opened with the database
    DatabaseState db;
    ErrorSlot errors;
    platform::ScopedRecorders recorders;
    testing::writeNumberedDatabase(2500, 2);
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), 1);
    setXlsxRowsPerSheetForTest(1000);
    ExportProgress progress;
    std::int64_t written = 0;
    std::string error;
    const ExportOutcome outcome =
        exportRecords(db, currentResultLocators(db), ExportFormat::xlsx, "big.xlsx", progress,
                      written, error, *makeJournalBatchReader(marketing));
    setXlsxRowsPerSheetForTest(0);
    ASSERT_EQ(outcome, ExportOutcome::done) << error;
    // Info-ZIP's unzip reads the container too (its CRCs, the ZIP64 sizes).
    if (std::system("unzip -v > /dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system("unzip -tq big.xlsx > unzip.txt 2>&1"), 0)
            << readPlainFile("unzip.txt");
        if (std::getenv("ZORVIK_KEEP_XLSX")) std::system("cp big.xlsx \"$ZORVIK_KEEP_XLSX\"");
    }
    std::vector<std::string> numbers;
    for (int sheet = 1; sheet <= 3; ++sheet) {
        const std::vector<Row> rows = readXlsxWithPython("big.xlsx", sheet);
        ASSERT_FALSE(rows.empty()) << sheet;
        EXPECT_EQ(rows[0][0], "公司编号") << sheet;
        EXPECT_EQ(rows.size(), sheet < 3 ? 1000u : 2500u - 2 * 999u + 1) << sheet;
        for (std::size_t i = 1; i < rows.size(); ++i) numbers.push_back(rows[i][0]);
    }
    ASSERT_EQ(numbers.size(), 2500u);
    for (int i = 0; i < 2500; ++i)
        ASSERT_EQ(numbers[static_cast<std::size_t>(i)], std::to_string(11000001 + i));
}

}  // namespace
}  // namespace zorvik
