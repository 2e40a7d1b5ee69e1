#pragma once
// The operations that change the user's categories and turn a category into the record
// set the main window shows. They are the only writers of UserData; each change is saved
// (both user files) before the operation returns.
//
// A change is built on a copy, saved, and installed only when the save succeeded: when the
// user files cannot be replaced, the operation returns -1 and the categories in memory stay
// as they were, so memory and disk never disagree.
//
// An operation shows its messages on the sink and writes the window's fields on the fields
// it is handed (the shell hands the window's own).
//
// The categories are those of the UserDataFile an operation is handed; a change goes through
// the CustomerStore it is handed (the one in use: local or a team's), which installs it there.
//
// All names are GBK bytes compared byte for byte. User-interface thread only.
#include <string>

#include "db/company_record.h"
#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class SearchIndex;
class SearchProgress;
class CustomerStore;
class UserDataFile;

// The name of the category last shown (at most 31 bytes): the list on the grid, which
// removing a record from it and the team's refresh name again. Empty before the first show
// and after a list that is no category (the call-back list).
class CurrentCategory {
  public:
    const std::string& name() const { return name_; }
    void remember(const std::string& name) { name_ = name; }
    void forget() { name_.clear(); }

  private:
    std::string name_;
};

// Adds a category with the first 31 bytes of `name` (empty names are the caller's concern).
// 0 added; 1 the stored name exists (after "此客户类别名称已存在。" on `ui`); -1 no memory /
// not saved.
int addCategory(UserDataFile& user, CustomerStore& store, const std::string& name,
                platform::MessageSink& ui);

// Deletes the category and its entries; when the view is not the whole database, switches
// to it (browseWholeDatabase, its message on `ui`; result fields and first page on
// `fields`). 0; -1 no such category / not saved.
int deleteCategory(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                   const std::string& name, platform::MessageSink& ui,
                   platform::WindowFields& fields);

// Files one company (a copy of its locator). 0 filed; 1 already filed (after
// "此记录已归类，请选择其它记录!" on `ui`); -1 no such category / no memory / not saved.
int classifyRecord(UserDataFile& user, CustomerStore& store, const RecordLocator& loc,
                   const std::string& category, platform::MessageSink& ui);

// Files every locator of the current set not yet in the category (by recordNo, including
// those filed earlier in the same walk); saves once. The number appended; -1 no such
// category / no memory / not saved. The current set is left unchanged.
int classifyResults(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                    const std::string& category);

// Removes the company's entry, saves and shows the category again from page 1 (on `fields`).
// 0; -1 no such category, empty category, not filed there, or not saved.
int removeFromCategory(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                       CurrentCategory& shown, const RecordLocator& loc,
                       const std::string& category, platform::WindowFields& fields);

// Makes a copy of the category's entries the current set (view mode 3), shows page 1 and
// writes " %d " and "搜索 '%s' 类别下的公司" on `fields`, remembers the name in `shown`. 0;
// -1 no such category or no memory.
int showCategory(DatabaseState& db, const UserDataFile& user, CurrentCategory& shown,
                 const std::string& name, platform::WindowFields& fields);

// Keyword search over the category's companies in SearchRange `rangeIndex` (0 to 5). The
// matches become the current set; the progress is written on `progress` through
// `searchProgress`. Number of matches; 0 none (or `index` not loaded; the current set stays); -1
// no such category or a record was unreadable. Leaves viewMode alone.
int searchInCategory(DatabaseState& db, const UserDataFile& user, const SearchIndex& index,
                     SearchProgress& searchProgress, const std::string& name, int rangeIndex,
                     const std::string& keyword, platform::WindowFields& progress);

}  // namespace zorvik
