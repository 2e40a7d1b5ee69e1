#pragma once
// A database folder for the customer management widget tests, opened in a fresh working
// directory: its workspace with the database state opened, a search index (one region and one
// industry holding every company), the user data (five default categories) and the marketing store.
// Messages, field writes and opened addresses are recorded by the platform's recording ports, which
// the fixture clears.
#include <QString>

class QWidget;

#include <memory>
#include <string>
#include <vector>

#include "db/company_record.h"
#include "platform/ui_port.h"

namespace zorvik {
class Workspace;
}

namespace zorvik::testing {

class ScopedTempDir;

// `count` companies named "客户公司<i>" with contact data; record i has enterprise
// registration data when i is even and personal registration data when i is odd. Record
// 0 has a web site in its first and third address fields, none in the second.
std::vector<CompanyRecord> customerRecords(int count);

class CustomerDatabase {
  public:
    explicit CustomerDatabase(const std::vector<CompanyRecord>& records);
    ~CustomerDatabase();
    CustomerDatabase(const CustomerDatabase&) = delete;
    CustomerDatabase& operator=(const CustomerDatabase&) = delete;

    // The records as numbered (recordNo from 11000001), in file order.
    const std::vector<CompanyRecord>& records() const { return records_; }
    bool opened() const { return opened_; }
    // The workspace of the folder, its database opened and its user data loaded (for the
    // widgets and dialogs under test).
    Workspace& workspace() { return *workspace_; }

  private:
    platform::ScopedRecorders recorders_;  // emptied again once the workspace and folder are gone
    std::unique_ptr<ScopedTempDir> dir_;
    std::unique_ptr<Workspace> workspace_;
    std::vector<CompanyRecord> records_;
    bool opened_ = false;
};

// Types `text` into `widget` one character at a time, as key presses carrying the
// character (QTest::keyClicks takes Latin-1 only); a line break is the Enter key.
void typeText(QWidget* widget, const QString& text);

// GBK bytes of a UTF-8 literal, and a QString of one.
std::string gbk(const char* utf8);
QString qt(const char* utf8);

}  // namespace zorvik::testing
