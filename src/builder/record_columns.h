#pragma once
// The company record's fields as an import names them: each by its field name (as
// docs/formats.md and the record layout write it, e.g. "companyName", "phone2") or by a
// caption the grid or the record pages show ("公司名称", "固定电话1", "主营产品和服务").
// Captions are matched after a trailing ':' or '：' is taken off; field names ignore ASCII
// case. Any thread.
#include <cstddef>
#include <string_view>

namespace zorvik {

enum class ColumnKind {
    text,     // GBK text, NUL-terminated within `width`
    yesNo,    // i32: 1 for "是", "1", "Y", "yes", "true"; otherwise 0
    number,   // i32 decimal
    ignored,  // recognised but not stored (the company number: records are numbered anew)
};

struct RecordColumn {
    const char* name;         // the field name
    const char* captions[3];  // UTF-8 captions it may carry (null-terminated list)
    std::size_t offset;       // in CompanyRecord
    std::size_t width;
    ColumnKind kind;
};

// The column for a header text (UTF-8, trimmed), or null when it names no field.
const RecordColumn* findRecordColumn(std::string_view header);

// Every column, in record order.
const RecordColumn* recordColumns(std::size_t& count);

}  // namespace zorvik
