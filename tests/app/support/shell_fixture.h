#pragma once
// A database folder for the shell's tests, made in a fresh temporary folder that becomes
// the working directory, and the main window started on it the way the program starts it.
#include <memory>
#include <string>
#include <vector>

#include "app/shell/main_window.h"
#include "db/company_record.h"
#include "platform/paths.h"
#include "startup/workspace.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

// `count` records with every grid column filled ("公司<i>", phones, a web site, ...);
// record 0 has a 30-byte mainProducts and a "www." web site, record 1 a 10-byte one.
std::vector<CompanyRecord> makeShellRecords(int count);

// The catalogue (majors "电子电工" with minor "集成电路", "机械设备" with "机床") and both
// indexes in config/ for `records` (numbered, one data file): regions "广东" = records
// 0..59, "深圳" = 0..39, "广州" = 40..59, "北京" = 60..; industries "电子电工" = 0..49,
// "集成电路" = 0..19, "机械设备" = 50.., "机床" = 50..54.
void writeShellSearchIndex(const std::vector<CompanyRecord>& records);

// Keeps the advertisement download away from the network (call before anything reads
// the settings).
void keepAdvertisementsLocal();

class ShellFixture {
  public:
    // Writes the database (and whatever index files the search needs) into a fresh
    // temporary folder that becomes the working directory.
    explicit ShellFixture(int recordCount);
    ~ShellFixture();
    // Creates the main window and runs its start-up steps (no splash). 0 or -1.
    int start();
    MainWindow& window() { return *window_; }
    // The records as numbered by the builder, in database order.
    const std::vector<CompanyRecord>& records() const { return records_; }
    const std::string& folder() const { return dir_.path(); }

  private:
    ScopedTempDir dir_;
    std::vector<CompanyRecord> records_;
    QtWindowFields fields_;                 // outlives the workspace
    std::unique_ptr<Workspace> workspace_;  // outlives the window
    std::unique_ptr<MainWindow> window_;
};

}  // namespace zorvik::testing
