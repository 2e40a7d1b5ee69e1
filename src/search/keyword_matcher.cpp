#include "search/keyword_matcher.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "db/database_state.h"
#include "db/record_columns.h"
#include "platform/gbk.h"
#include "platform/settings.h"

namespace zorvik {
namespace {

// The range's fields as the record's columns assign them, in their order.
constexpr SearchRange rangeOf(const char* nameUtf8, int range) {
    SearchRange r{nameUtf8, 0, {}};
    for (int order = 0; order < 3; ++order)
        for (std::size_t i = 0; i < kRecordColumnCount; ++i) {
            const RecordColumn& c = kRecordColumns[i];
            if (c.keywordRange == range && c.keywordOrder == order)
                r.fields[r.fieldCount++] = {static_cast<int>(c.offset), static_cast<int>(c.width)};
        }
    return r;
}

constexpr SearchRange kRanges[kSearchRangeCount] = {
    rangeOf("主营产品或服务", 0), rangeOf("公司地址", 1), rangeOf("公司名称", 2),
    rangeOf("移动电话", 3),       rangeOf("固定电话", 4), rangeOf("传真号码", 5),
};
static_assert(kRanges[0].fieldCount == 2 && kRanges[1].fieldCount == 1 &&
              kRanges[2].fieldCount == 2 && kRanges[3].fieldCount == 3 &&
              kRanges[4].fieldCount == 3 && kRanges[5].fieldCount == 3);

// Position of `needle` in the first `textLength` bytes of `text`, or -1; an empty needle
// matches at 0 of a non-empty text.
int findInText(const char* text, std::size_t textLength, const char* needle, int length) {
    if (length <= 0) return textLength > 0 ? 0 : -1;
    if (static_cast<std::size_t>(length) > textLength) return -1;
    const void* hit = ::memmem(text, textLength, needle, static_cast<std::size_t>(length));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - text) : -1;
}

std::size_t textLengthOf(const char* field, std::size_t width, unsigned char terminator) {
    const void* end = std::memchr(field, terminator, width);
    return end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : width;
}

}  // namespace

int rangeCount() { return kSearchRangeCount; }

const SearchRange* searchRange(int range) {
    if (range < 0 || range >= kSearchRangeCount) return nullptr;
    return &kRanges[range];
}

std::string rangeName(int range) {
    const SearchRange* r = searchRange(range);
    return r ? platform::toGbk(r->nameUtf8) : std::string();
}

int findInField(const char* field, int width, const char* keyword, int length) {
    if (field == nullptr || width <= 0) return -1;
    const std::size_t text = textLengthOf(field, static_cast<std::size_t>(width), 0);
    return findInText(field, text, keyword, length);
}

int matchInRange(int range, const std::string& keyword, const CompanyRecord& record) {
    const SearchRange* r = searchRange(range);
    if (r == nullptr) return -1;
    const auto* bytes = reinterpret_cast<const char*>(&record);
    const int length = static_cast<int>(keyword.size());
    for (int f = 0; f < r->fieldCount; ++f) {
        const SearchRangeField& field = r->fields[f];
        if (length > field.width) continue;
        if (findInField(bytes + field.offset, field.width, keyword.data(), length) >= 0) return 0;
    }
    return -1;
}

// ---------------------------------------------------------------- RangeScanner

RangeScanner::RangeScanner(int range, const std::string& keyword)
    : key_(platform::settings().fileKey) {
    scrambledKeyword_ = keyword;
    for (char& c : scrambledKeyword_) c = static_cast<char>(static_cast<unsigned char>(c) ^ key_);
    const SearchRange* r = searchRange(range);
    if (r == nullptr) return;
    // Only the fields the keyword fits in, in record order, all of them in one read: a
    // positioned read costs more than copying the few kilobytes between two fields.
    for (int f = 0; f < r->fieldCount; ++f)
        if (static_cast<int>(keyword.size()) <= r->fields[f].width)
            fields_[fieldCount_++] = r->fields[f];
    std::sort(
        fields_, fields_ + fieldCount_,
        [](const SearchRangeField& a, const SearchRangeField& b) { return a.offset < b.offset; });
    for (int f = 0; f < fieldCount_; ++f) {
        Window* last = windowCount_ > 0 ? &windows_[windowCount_ - 1] : nullptr;
        if (last != nullptr) {
            last->length = fields_[f].offset + fields_[f].width - last->offset;
            ++last->fieldCount;
        } else {
            windows_[windowCount_++] = Window{fields_[f].offset, fields_[f].width, f, 1};
        }
    }
}

int RangeScanner::match(DatabaseState& db, const RecordLocator& loc) const {
    unsigned char buffer[kRecordSize];
    bool startReadable = false;
    // Only when a window yields nothing: the whole-record read decides, so a record counts
    // as unreadable exactly when readRecord fails for it.
    auto recordStartReadable = [&] {
        CompanyRecord whole;
        return db.readRecord(&whole, loc) == 0;
    };
    for (int w = 0; w < windowCount_; ++w) {
        const Window& window = windows_[w];
        // Unread bytes stand for NUL, which is the key byte once scrambled.
        std::memset(buffer, key_, static_cast<std::size_t>(window.length));
        if (db.readRecordBytes(loc, window.offset, window.length, buffer, false) < 1) {
            // Nothing at this offset: either the record cannot be read at all, or the file
            // ends inside it and these fields are empty.
            if (!startReadable && !recordStartReadable()) return -2;
            startReadable = true;
            continue;
        }
        startReadable = true;
        for (int f = window.firstField; f < window.firstField + window.fieldCount; ++f) {
            const char* field =
                reinterpret_cast<const char*>(buffer) + (fields_[f].offset - window.offset);
            const std::size_t text =
                textLengthOf(field, static_cast<std::size_t>(fields_[f].width), key_);
            if (findInText(field, text, scrambledKeyword_.data(),
                           static_cast<int>(scrambledKeyword_.size())) >= 0)
                return 0;
        }
    }
    if (!startReadable && !recordStartReadable()) return -2;
    return -1;
}

int matchRecordInRange(DatabaseState& db, const RecordLocator& loc, int range,
                       const std::string& keyword) {
    return RangeScanner(range, keyword).match(db, loc);
}

}  // namespace zorvik
