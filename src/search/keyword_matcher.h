#pragma once
// The keyword matcher shared by the keyword searches: the six search ranges (groups of
// record fields), the byte-wise field search, the match of one record, and a fast scan
// that reads only the range's field bytes of a record instead of the whole record.
// Keywords and fields are GBK bytes compared byte for byte: no case folding, no trimming,
// character boundaries not considered. Everything here is safe from any thread.
#include <string>

#include "db/company_record.h"

namespace zorvik {

class DatabaseState;

inline constexpr int kSearchRangeCount = 6;

// One field of a range: its byte offset in CompanyRecord and its width.
struct SearchRangeField {
    int offset;
    int width;
};

// A search range: display name (UTF-8 here; rangeName gives the GBK text) and the fields
// it searches, in search order.
struct SearchRange {
    const char* nameUtf8;
    int fieldCount;
    SearchRangeField fields[3];
};

// 6.
int rangeCount();
// The range's display name in GBK; empty outside 0..5.
std::string rangeName(int range);
// The range's description; null outside 0..5.
const SearchRange* searchRange(int range);

// The first position at which the `length` bytes of `keyword` occur inside the field's
// text (its bytes before the first NUL, all `width` bytes when it has none), or -1. A
// length of 0 or less matches at 0 of a non-empty text.
int findInField(const char* field, int width, const char* keyword, int length);

// 0 when the keyword occurs in one of the range's fields of `record`, -1 otherwise (also
// for a range outside 0..5). A field narrower than the keyword is not examined.
int matchInRange(int range, const std::string& keyword, const CompanyRecord& record);

// The same match, reading from the data files only the bytes of the range's fields of the
// record `loc` names, and comparing the scrambled keyword with the scrambled bytes.
// Prepared once per keyword, then usable from several threads at once.
class RangeScanner {
  public:
    RangeScanner(int range, const std::string& keyword);
    // 0 match, -1 no match, -2 the record cannot be read (exactly when
    // DatabaseState::readRecord would fail for `loc`). Bytes past the end of a short data
    // file count as NUL, as in a whole-record read.
    int match(DatabaseState& db, const RecordLocator& loc) const;

  private:
    struct Window {
        int offset = 0;  // in the record
        int length = 0;
        int firstField = 0, fieldCount = 0;  // into fields_
    };
    SearchRangeField fields_[3] = {};
    int fieldCount_ = 0;
    Window windows_[3] = {};
    int windowCount_ = 0;
    std::string scrambledKeyword_;
    unsigned char key_ = 0;
};

// One-off form of RangeScanner::match.
int matchRecordInRange(DatabaseState& db, const RecordLocator& loc, int range,
                       const std::string& keyword);

}  // namespace zorvik
