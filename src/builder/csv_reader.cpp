/*
 * Splits CSV text into records of byte fields, guesses the separator from the first record, and
 * turns byte offsets into line numbers. A caller walks the text by passing the returned `next`
 * back as the following `pos` and summing `lineBreaks` to keep its line count. Within one record,
 * unquoted fields are described by their place in the text, while quoted ones are copied without
 * their quoting into a buffer of the parser. Both kinds become views only when the record is
 * complete, and the next parse clears that buffer.
 */
#include "builder/csv_reader.h"

#include <algorithm>
#include <cstring>

namespace zorvik {

char detectCsvSeparator(std::string_view text) {
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;  // a doubled quote toggles twice
        } else if (!quoted) {
            if (c == '\n') break;
            if (c == ',')
                ++commas;
            else if (c == ';')
                ++semicolons;
            else if (c == '\t')
                ++tabs;
        }
    }
    // The strict and loose comparisons carry the tie order: two commas and two semicolons give
    // ',', two semicolons and two tabs give ';'. A tab has to beat both others outright.
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > commas && tabs > semicolons) return '\t';
    return ',';
}

bool CsvRecordParser::parse(std::string_view text, std::size_t pos,
                            std::vector<std::string_view>& fields, std::size_t& next,
                            int& lineBreaks) {
    unescaped_.clear();
    spans_.clear();
    straddlingQuote_ = -1;
    lineBreaks = 0;
    const std::size_t end = text.size();
    const char* data = text.data();
    std::size_t i = pos;
    for (;;) {
        // One field starting at i.
        if (i < end && data[i] == '"') {
            const int linesBefore = lineBreaks;
            const std::size_t start = unescaped_.size();
            ++i;
            for (;;) {
                const void* q = std::memchr(data + i, '"', end - i);
                if (q == nullptr) {
                    // Dropping the breaks counted inside the open field leaves those before the
                    // line its quote is on. The search may have run through many later rows before
                    // failing.
                    lineBreaks = linesBefore;
                    return false;
                }
                const auto at = static_cast<std::size_t>(static_cast<const char*>(q) - data);
                for (std::size_t k = i; k < at; ++k)
                    if (data[k] == '\n') ++lineBreaks;
                // For `"a""b"` this appends a, the doubled quote below adds one quote, and the
                // next round appends b, giving a"b.
                unescaped_.append(data + i, at - i);
                i = at + 1;
                if (i < end && data[i] == '"') {  // a doubled quote
                    unescaped_.push_back('"');
                    ++i;
                    continue;
                }
                break;
            }
            // Text after the closing quote, up to the separator or the line end, is kept.
            const std::size_t afterQuote = unescaped_.size();
            while (i < end && data[i] != separator_ && data[i] != '\n' &&
                   !(data[i] == '\r' && i + 1 < end && data[i + 1] == '\n'))
                unescaped_.push_back(data[i++]);
            // With `"abc`, a line break and `x,"def` the field closes at the quote before def, so
            // def is trailing text and the record is marked. Only the first such field is kept, as
            // later ones may be mere consequences of it.
            if (lineBreaks > linesBefore && straddlingQuote_ < 0 &&
                unescaped_.find_first_not_of(" \t\r", afterQuote) != std::string::npos)
                straddlingQuote_ = linesBefore;
            spans_.push_back(Span{false, start, unescaped_.size() - start});
        } else {
            const std::size_t start = i;
            while (i < end && data[i] != separator_ && data[i] != '\n') ++i;
            std::size_t stop = i;
            // The CR is dropped only as part of CR LF; at the end of the text without an LF it
            // stays in the field. The test against `start` keeps an empty field from looking at
            // the byte before it.
            if (i < end && data[i] == '\n' && stop > start && data[stop - 1] == '\r') --stop;
            spans_.push_back(Span{true, start, stop - start});
        }
        if (i >= end) {
            next = end;
            break;
        }
        if (data[i] == separator_) {
            ++i;
            if (i >= end) {  // a separator at the very end: one more empty field
                spans_.push_back(Span{true, end, 0});
                next = end;
                break;
            }
            continue;
        }
        // A line break (LF, or CR LF after a quoted field) ends the record.
        if (data[i] == '\r') ++i;
        ++i;
        ++lineBreaks;
        next = i;
        break;
    }
    fields.clear();
    // Views are made this late because appending a later quoted field can reallocate `unescaped_`,
    // which would leave earlier views dangling; offsets survive that.
    for (const Span& s : spans_)
        fields.push_back(s.unquoted ? text.substr(s.offset, s.length)
                                    : std::string_view(unescaped_).substr(s.offset, s.length));
    return true;
}

int lineNumberAt(std::string_view text, std::size_t offset) {
    int line = 1;
    const char* p = text.data();
    const char* stop = p + std::min(offset, text.size());
    while (
        (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p))))) {
        ++line;
        ++p;
    }
    return line;
}

}  // namespace zorvik
