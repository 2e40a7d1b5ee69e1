#pragma once
// `zorvik-build import`: builds a complete database folder (config/, data/, user/) from a
// CSV file of companies, through the same writer as the demo (database_folder_writer.h),
// so the program opens it like any database.
//
// The file: UTF-8 (with or without a byte-order mark) or GBK, detected unless forced; comma,
// semicolon or tab separated, detected from the header row; RFC 4180 quoting
// (csv_reader.h). The header row names the columns by field name or caption
// (record_columns.h); unknown columns are listed and ignored; a file with no company-name
// column is refused. Rows are numbered from 11000001 in file order. Per row:
//  - a row without a company name (empty or blanks only) is skipped and its line named;
//    a line that is wholly empty is no row at all;
//  - text becomes GBK; a character GBK cannot hold becomes '?' (counted);
//  - text longer than its field (width - 1 bytes of GBK) is cut at a character boundary
//    (counted); missing trailing fields are empty, surplus fields ignored;
//  - idName, idSex and idNumber (the personal form, which shares its bytes with
//    regCompanyName) are written only when regNumber and regLegalRepresentative are empty;
//  - a row whose company name (as stored) or any telephone, mobile or fax number (in the
//    normal form of search/phone_number.h) equals that of an earlier kept row is listed
//    with that row's line, and left out with `skipDuplicates`;
//  - region and industry come from address and mainIndustry by the builder's rules, or
//    from the columns named by regionColumn / industryColumn.
// Also read: UTF-16 LE or BE with a byte-order mark (a spreadsheet's "Unicode text", tab
// separated).
// Refused, before anything is written: an unclosed quote; a quote left open (a quoted field
// that runs over a line break and has text after its closing quote: named by the line the
// quote opened on; imported as read, and the line listed, when `lenient`); a file with no
// row below its header, or no row with a company name; a NUL byte, a line longer than
// 1 MiB, text that is neither valid UTF-8 nor GBK (or not the forced encoding); each with
// the number of the line. The folder is built as DIR.part and renamed to DIR at the end;
// a failed import removes DIR.part, so it leaves no database behind.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {

enum class CsvEncoding { detect, utf8, gbk };

struct CsvImportOptions {
    CsvEncoding encoding = CsvEncoding::detect;
    std::string regionColumn;    // header text of the column that places the region
    std::string industryColumn;  // ... the industry
    int threads = 0;             // 0 chooses from the machine
    int recordsPerFile = 100000;
    bool lenient = false;                 // import rows with a quote left open, listing their lines
    bool skipDuplicates = false;          // leave out the rows that repeat an earlier row
    std::atomic<int>* percent = nullptr;  // optional: 0..100 as the import goes on
};

// A row that repeats an earlier kept row: the same company name (as stored), or a number
// of its telephone, mobile or fax columns in the number lookup's normal form.
struct CsvDuplicateRow {
    int line = 0;         // the repeating row
    int earlierLine = 0;  // the first kept row it repeats
    bool byNumber = false;
    std::string value;  // the name (UTF-8) or the number's normal form
};

struct CsvImportSummary {
    std::int64_t imported = 0;                   // companies written
    std::vector<int> skippedLines;               // rows without a company name
    std::vector<int> straddlingQuoteLines;       // lenient: lines whose quote was left open
    std::vector<CsvDuplicateRow> duplicateRows;  // in file order; left out when skipping
    std::int64_t cutFields = 0;                  // fields cut to their width
    std::int64_t replacedCharacters = 0;         // characters GBK cannot hold, now '?'
    std::int64_t badNumbers = 0;                 // number fields that held no number (now 0)
    std::vector<std::string> usedColumns;        // header texts mapped to a field (UTF-8)
    std::vector<std::string> unknownColumns;     // header texts ignored, each once (UTF-8)
    std::vector<std::string> ignoredColumns;  // recognised but not stored (公司编号), or repeats
    std::string encodingName;  // "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE", "GBK"
    char separator = ',';
};

// Failure kinds, so the command line can give its exit statuses.
enum class CsvImportFailure { none, badInput, writeFailed };

// Imports `csvPath` into the database folder `dir`, which must not exist or be an empty
// folder. Returns 0, or -1 with `error` (UTF-8; a refusal of the file starts with
// "line N: ") and `failure` set. One import at a time per process (the builder's progress
// counters are shared).
int importCsvDatabase(const std::string& csvPath, const std::string& dir,
                      const CsvImportOptions& options, CsvImportSummary& summary,
                      std::string& error, CsvImportFailure& failure);

}  // namespace zorvik
