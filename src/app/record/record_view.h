#pragma once
// What the pages of the record dialog share: the record they show and how a fixed-width
// field of it reaches a box. The record is never copied: it is slot currentRecordIndex of
// the database state's current page. GUI thread only.
#include <QString>
#include <string>

#include "db/company_record.h"

class QLineEdit;
class QPlainTextEdit;

namespace zorvik {

class DatabaseState;

// The record at currentRecordIndex of the current page of `db`, or null when the index names
// no slot or the slot holds no record (recordNo 0).
const CompanyRecord* currentDialogRecord(const DatabaseState& db);

// The number of slots of the current page of `db` that hold a record (they fill it from
// slot 0).
int recordsOnCurrentPage(const DatabaseState& db);

// Sets a one-line or multi-line box to a GBK text (empty text clears it).
void showText(QLineEdit* box, const std::string& gbk);
void showText(QPlainTextEdit* box, const std::string& gbk);

}  // namespace zorvik
