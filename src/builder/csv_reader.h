#pragma once
// RFC 4180 records in a byte buffer: fields separated by one separator byte (',', ';' or
// tab), records ended by LF or CR LF, a field in double quotes may hold separators, line
// breaks and doubled quotes (""). Lenient where files met in practice stray from the RFC: a
// quote inside an unquoted field is a plain character, and text after a closing quote is
// kept. The only structural fault is a quote that is never closed.
//
// One slip is told apart: a quote left open in one row runs on into the next and closes
// at the next quote met, mid-field, so the "field" ends with text after its closing
// quote. A quoted field that holds a line break and has text (not blanks only) after its closing
// quote is reported (straddlingQuoteLine) so the caller can refuse the file.
//
// The reader works on bytes: it never looks at the encoding, which is fine for UTF-8 and
// GBK alike (no GBK trail byte is a quote, separator or line break). Any thread; one parser
// per thread.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik {

// Which of ',', ';' and tab occurs most often outside quotes in the first record of `text`
// (ties in that order); ',' when none does.
char detectCsvSeparator(std::string_view text);

class CsvRecordParser {
  public:
    explicit CsvRecordParser(char separator) : separator_(separator) {}
    void setSeparator(char separator) { separator_ = separator; }

    // Parses the record that starts at `pos` (< text.size()). On success returns true and
    // sets `fields` (views into `text` or into the parser, valid until the next call),
    // `next` (where the following record starts; text.size() at the end) and `lineBreaks`
    // (the line breaks inside quoted fields plus the one that ends the record, if any).
    // Returns false when a quote opened in this record is never closed; `lineBreaks` then
    // counts the lines before the line the quote opened on.
    bool parse(std::string_view text, std::size_t pos, std::vector<std::string_view>& fields,
               std::size_t& next, int& lineBreaks);

    // After a successful parse: -1, or the number of line breaks of the record before the
    // line where its first quoted field opened that holds a line break and has text after
    // its closing quote (the mark of a quote left open on that line).
    int straddlingQuoteLine() const { return straddlingQuote_; }

  private:
    struct Span {
        bool unquoted;  // a view of the text, else of unescaped_
        std::size_t offset, length;
    };
    char separator_;
    int straddlingQuote_ = -1;
    std::string unescaped_;
    std::vector<Span> spans_;
};

// The 1-based number of the line that holds byte `offset` of `text`.
int lineNumberAt(std::string_view text, std::size_t offset);

}  // namespace zorvik
