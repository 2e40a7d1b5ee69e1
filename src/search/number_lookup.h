#pragma once
// The number lookup: every company of the whole database one of whose telephone, mobile
// or fax fields holds a given number, or part of one, both compared in their normal form
// (search/phone_number.h: so "0755-8888 6666", "+86 755 88886666" and "075588886666" find the
// same companies). It scans the digits column of the column files (search/column_files.h),
// which holds each field's normal form, on several threads; without column files it reads
// the nine fields of every record. User-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class ColumnFiles;
class SearchProgress;

// The places in the locator file of the records one of whose nine number fields holds
// `normalForm` within its own normal form, ascending. 0, or -1 when a record cannot be read.
// `normalForm` (a result of phoneNumberNormalForm) must not be empty.
// The digits column of `columnFiles`' current set is scanned when it holds the whole database.
int findNumber(DatabaseState& db, const ColumnFiles& columnFiles, const std::string& normalForm,
               std::vector<std::uint32_t>& ordinals);

// Installs the companies found for the normal form of `text` as the current result set (in
// database order; the view mode becomes 2, search result) and reports "搜索完成!" on
// `progress`.
// Returns the count (> 0); 0 when none is found, -1 when a record cannot be read, -2 when
// `text` has no digit; in those cases nothing changes.
// "搜索完成!" is reported through `searchProgress`.
int numberLookup(DatabaseState& db, const ColumnFiles& columnFiles, SearchProgress& searchProgress,
                 const std::string& text, platform::WindowFields& progress);

}  // namespace zorvik
