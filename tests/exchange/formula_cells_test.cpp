// Cells a spreadsheet would take for a formula or for an escape: the rules on their own,
// then a round trip through the import and the CSV and XLSX exports, read back by Python's
// csv module and by zipfile with ElementTree, not by our reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builder/csv_import.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "exchange/result_export.h"
#include "platform/paths.h"
#include "platform/spreadsheet_text.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

TEST(SpreadsheetText, FormulaCellsGetOneApostropheAndTheImportTakesItOff) {
    struct Case {
        const char* cell;
        const char* csv;  // as the CSV export writes it (before quoting)
    } cases[] = {
        {"=HYPERLINK(\"http://127.0.0.1/x\",\"点我\")",
         "'=HYPERLINK(\"http://127.0.0.1/x\",\"点我\")"},
        {"+86 755 8888 0000", "'+86 755 8888 0000"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"'=1+1", "''=1+1"},  // already an apostrophe: one more, so the import is exact
        {"''+1", "'''+1"},
        {"0755-8888", "0755-8888"},  // not at the start: no formula
        {"a=b", "a=b"},
        {"'plain", "'plain"},  // an apostrophe before text that is no formula stays alone
        {"'", "'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string cell = c.cell;
        EXPECT_EQ(platform::neutraliseFormulaCell(cell), std::strcmp(c.cell, c.csv) != 0) << c.cell;
        EXPECT_EQ(cell, c.csv) << c.cell;
        EXPECT_EQ(std::string_view(cell).substr(platform::neutralisedFormulaPrefix(cell)), c.cell)
            << c.cell;
    }
}

TEST(SpreadsheetText, LiteralXlsxEscapesAreEscapedThemselves) {
    struct Case {
        const char* text;
        const char* xlsx;
    } cases[] = {
        {"客户_x0041_甲", "客户_x005F_x0041_甲"},
        {"_x000D_", "_x005F_x000D_"},
        {"_x005F_x0041_", "_x005F_x005F_x005F_x0041_"},  // overlapping: both escaped
        {"a_x00fF_b_x1234_", "a_x005F_x00fF_b_x005F_x1234_"},
        {"_x004_", "_x004_"},    // three digits: no escape
        {"_x004G_", "_x004G_"},  // not hex
        {"_X0041_", "_X0041_"},  // the x is small in the escape
        {"_x0041", "_x0041"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        platform::escapeXlsxLiteralEscapes(text);
        EXPECT_EQ(text, c.xlsx) << c.text;
    }
}

// The products column of each company (UTF-8), read back by Python: from a CSV export
// with the csv module, from an XLSX export with zipfile, ElementTree and the ST_Xstring
// escapes decoded.
std::vector<std::string> productsReadByPython(const std::string& path) {
    writePlainFile("read_back.py", R"(import csv, re, sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
cells = []
if sys.argv[1].endswith('.csv'):
    with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
        cells = [row[12] for row in list(csv.reader(f))[1:]]
else:
    z = zipfile.ZipFile(sys.argv[1])
    for row in list(ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(M + 'row'))[1:]:
        c = list(row.iter(M + 'c'))[12]  # cells without references follow each other
        v = ''.join(x.text or '' for x in c.iter(M + 't'))
        cells.append(re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), v))
with open(sys.argv[2], 'w') as out:
    for v in cells:
        out.write(v.encode('utf-8').hex() + '\n')
)");
    const std::string command = "python3 read_back.py '" + path + "' products.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::vector<std::string> out;
    const std::string text = readPlainFile("products.txt");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string cell;
        for (std::size_t i = start; i + 1 < end; i += 2)
            cell.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
        out.push_back(cell);
        start = end + 1;
    }
    return out;
}

// A CSV cell of `text`, quoted as RFC 4180 says.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

TEST(FormulaCells, RoundTripThroughCsvAndXlsxReadBackIndependently) {
    if (std::system("python3 -c 'import csv, zipfile' > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
    ScopedTempDir dir;
    MarketingStore marketing;  // opened with the database
    DatabaseState db;
    ErrorSlot errors;
    const std::vector<std::string> products = {
        "=HYPERLINK(\"http://127.0.0.1/x\",\"点我\")",
        "+86 755 8888 0000",
        "-5",
        "@SUM(A1)",
        "\t=1+1",
        "\r=1+1",
        "'=already",
        "客户_x0041_甲",
        "_x000D_",
        "五金, 螺丝",
    };
    std::string csv = "公司名称,主营产品或服务\n";
    for (std::size_t i = 0; i < products.size(); ++i) {
        // The import takes one apostrophe off an apostrophe before a formula: one more here.
        const std::string input = i == 6 ? "''=already" : products[i];
        csv += "公司" + std::to_string(i) + "," + quoted(input) + "\n";
    }
    writePlainFile("in.csv", csv);
    CsvImportOptions options;
    CsvImportSummary summary;
    std::string error;
    CsvImportFailure failure;
    ASSERT_EQ(importCsvDatabase("in.csv", "db", options, summary, error, failure), 0) << error;

    platform::ScopedRecorders recorders;
    ASSERT_EQ(::chdir("db"), 0);
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), 1);
    struct Export {
        const char* file;
        ExportFormat format;
        bool keepFormulas;
    } exports[] = {
        {"../safe.csv", ExportFormat::csv, false},
        {"../raw.csv", ExportFormat::csv, true},
        {"../book.xlsx", ExportFormat::xlsx, false},
    };
    for (const Export& e : exports) {
        ExportProgress progress;
        std::int64_t written = 0;
        ASSERT_EQ(exportRecords(db, currentResultLocators(db), e.format, e.file, progress, written,
                                error, *makeJournalBatchReader(marketing), e.keepFormulas),
                  ExportOutcome::done)
            << error;
        ASSERT_EQ(written, static_cast<std::int64_t>(products.size()));
    }
    ASSERT_EQ(::chdir(".."), 0);

    std::vector<std::string> neutralised = products;
    for (std::string& p : neutralised) platform::neutraliseFormulaCell(p);
    EXPECT_EQ(neutralised[1], "'+86 755 8888 0000");  // the number stays readable
    EXPECT_EQ(productsReadByPython("safe.csv"), neutralised);
    EXPECT_EQ(productsReadByPython("raw.csv"), products);
    EXPECT_EQ(productsReadByPython("book.xlsx"), products);  // text cells are never evaluated
    EXPECT_NE(readPlainFile("book.xlsx").size(), 0u);

    // The neutralised CSV imported again gives the companies' texts as they were.
    ASSERT_EQ(importCsvDatabase("safe.csv", "again", options, summary, error, failure), 0) << error;
    ASSERT_EQ(::chdir("again"), 0);
    ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)), 1);
    ExportProgress progress;
    std::int64_t written = 0;
    ASSERT_EQ(exportRecords(db, currentResultLocators(db), ExportFormat::csv, "../again.csv",
                            progress, written, error, *makeJournalBatchReader(marketing), true),
              ExportOutcome::done);
    ASSERT_EQ(::chdir(".."), 0);
    EXPECT_EQ(productsReadByPython("again.csv"), products);
}

}  // namespace
}  // namespace zorvik
