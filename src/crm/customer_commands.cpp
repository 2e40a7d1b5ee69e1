/*
 * Each command checks its input first and returns early with a message or silently, leaving the
 * result code as it was. Past the checks it shows the busy cursor and calls one category
 * operation, whose return value decides the messages, the status line and the code. Commands that
 * change categories clear the remembered save error before the operation and read it back after a
 * -1, so the two steps belong together. The search command leaves the view mode and record set
 * that the classify command later tests.
 */
#include "crm/customer_commands.h"

#include <cstdio>
#include <utility>

#include "crm/category_operations.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

using platform::Field;
using platform::toGbk;

std::string number(int value) { return std::to_string(value); }

// After an operation returned -1: when it was because the change could not be saved, hands
// back the message that says so, naming the file and the system's reason. Memory and files
// are as they were.
void handBackSaveFailure(const UserDataFile& user, CommandResult& shown) {
    // An empty text means the -1 had another cause than saving, and then no message is added here.
    std::string text = user.saveFailureText();
    if (!text.empty()) shown.addMessage(std::move(text));
}

std::string cutName(const std::string& text) {
    return text.size() > static_cast<std::size_t>(kMaxCategoryNameBytes)
               ? text.substr(0, kMaxCategoryNameBytes)
               : text;
}

// The locator of the record the main window's controls act on: slot currentRecordIndex of
// the current page. False when the index is -1 or the slot holds no record.
bool currentRecordLocator(DatabaseState& db, RecordLocator& out) {
    const int slot = db.currentRecordIndex();
    const CompanyRecord* page = db.currentPageRecords();
    // A record number of 0 marks an empty slot, as on a last page that is not full.
    if (slot < 0 || slot >= db.pageSize() || page == nullptr || page[slot].recordNo == 0)
        return false;
    // Page numbers start at 1: on page 3 with 20 records a page, slot 4 is position 2 * 20 + 4 =
    // 44 of the results. The range check below must come before the pointer from locatorAt is
    // dereferenced.
    const long position = static_cast<long>(db.currentPageNo() - 1) * db.pageSize() + slot;
    if (position < 0 || position >= db.resultCount()) return false;
    out = *db.locatorAt(static_cast<int>(position));
    return true;
}

}  // namespace

CommandResult addCategoryCommand(UserDataFile& user, CustomerStore& store, const std::string& text,
                                 platform::MessageSink& ui) {
    CommandResult shown;
    if (text.empty()) {
        shown.addMessage(toGbk("请输入需要添加的客户类别名称。"));
        return shown;
    }
    platform::WaitCursor busy(ui);
    // Without this, a failure remembered from an earlier command could be reported for this one.
    user.forgetSaveError();
    if (addCategory(user, store, text, ui) == -1) handBackSaveFailure(user, shown);
    // Set whatever addCategory returned, so the caller refills its lists after a failed save as
    // well.
    shown.code = 1;
    return shown;
}

CommandResult deleteCategoryCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                                    bool rowSelected, const std::string& name,
                                    const std::string& countText, const YesNoQuestion& ask,
                                    platform::MessageSink& ui, platform::WindowFields& fields) {
    CommandResult shown;
    if (!rowSelected) {
        shown.addMessage(toGbk("请选择需要删除的客户类别名称。"));
        return shown;
    }
    // Only the first character counts: "0" deletes without asking, while "12" or an empty count
    // asks first.
    if (countText.empty() || countText[0] != '0') {
        const std::string question = toGbk("是否确定要删除客户类别: ' ") + name + toGbk(" ' ？\n");
        if (!ask(question, toGbk("提示"))) return shown;
    }
    // Created after the question, so the busy cursor does not show while the user is deciding.
    platform::WaitCursor busy(ui);
    user.forgetSaveError();
    if (deleteCategory(db, user, store, name, ui, fields) == -1) handBackSaveFailure(user, shown);
    shown.code = 1;
    return shown;
}

void showCategoryCommand(DatabaseState& db, const UserDataFile& user, CurrentCategory& current,
                         const std::string& name, platform::WindowFields& fields) {
    // Cut before the test and the lookup, so showCategory never gets a name above the byte limit.
    const std::string shown = cutName(name);
    if (shown.empty()) return;
    showCategory(db, user, current, shown, fields);
}

CommandResult categorySearchCommand(DatabaseState& db, const UserDataFile& user,
                                    const SearchIndex& index, SearchProgress& searchProgress,
                                    const std::string& categoryName, int rangeIndex,
                                    const std::string& rangeName, const std::string& keyword,
                                    platform::MessageSink& ui, platform::WindowFields& progress) {
    CommandResult shown;
    if (keyword.empty()) {
        shown.addMessage(toGbk("请输入搜索内容！"));
        return shown;
    }
    const platform::SystemTime start = platform::utcNow();
    platform::WaitCursor busy(ui);
    // Set before the search, so the view stays in search mode even when nothing is found or the
    // search fails. That is why classifyCommand also has to test for the whole database.
    db.setViewMode(kViewSearchResult);
    const int found = searchInCategory(db, user, index, searchProgress, categoryName, rangeIndex,
                                       keyword, progress);
    if (found < 0) {
        shown.addMessage(toGbk("搜索失败！"));
        return shown;
    }
    if (found == 0) {
        shown.addMessage(toGbk("无相关搜索结果！"));
        return shown;
    }
    // Reached only with at least one match; failure and no match have returned above with a
    // message and without the page or the fields.
    shown.showFirstResultPage();
    const platform::SystemTime end = platform::utcNow();
    // The difference is in milliseconds: 1250 becomes 1.25 and is shown as " 1.250 ".
    const double seconds =
        (platform::millisecondsOfDay(end) - platform::millisecondsOfDay(start)) * 0.001;
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, " %2.3f ", seconds);
    shown.setField(Field::resultCount, " " + number(found) + " ");
    shown.setField(Field::elapsed, elapsed);
    shown.setField(Field::condition, toGbk("在 '") + categoryName + toGbk("' 的 '") + rangeName +
                                         toGbk("' 中搜索 '") + keyword + toGbk("' "));
    shown.code = found;
    return shown;
}

CommandResult classifyCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                              const std::string& scopeText, const std::string& categoryName,
                              bool anyCellSelected, platform::MessageSink& ui) {
    CommandResult shown;
    const std::string category = cutName(categoryName);
    // The scope is chosen by comparing the GBK text, so any other text, even an empty one, means
    // the single current record. A change to the list's wording must be made here too.
    if (scopeText != toGbk("全部搜索结果")) {
        if (!anyCellSelected) {
            shown.addMessage(toGbk("没有选中记录。\n\n请先选择一条记录!"));
            return shown;
        }
        RecordLocator loc;
        // No message here: a selected cell without a record behind it ends the command silently
        // with the code unchanged.
        if (!currentRecordLocator(db, loc)) return shown;
        platform::WaitCursor busy(ui);
        user.forgetSaveError();
        const int r = classifyRecord(user, store, loc, category, ui);
        if (r == -1) handBackSaveFailure(user, shown);
        // Both 0 and 1 write the status line, but only 0, a new filing, gives code 1 and so a
        // refill of the lists.
        if (r == 0 || r == 1)
            shown.setField(Field::statusLine, number(static_cast<int>(loc.recordNo)) +
                                                  toGbk(" 号记录已归类到“") + category +
                                                  toGbk("”."));
        shown.code = r == 0 ? 1 : 0;
        return shown;
    }
    // A search that found nothing leaves the whole database installed in the search view;
    // filing "all results" then would file every company of the database, so it is
    // refused like any view that is not a search result.
    if (db.viewMode() != kViewSearchResult || db.wholeDatabaseIsCurrent()) {
        shown.addMessage(toGbk("请先搜索，然后再归类当前所有搜索结果!"));
        return shown;
    }
    if (db.resultCount() == 0) {
        shown.addMessage(toGbk("无记录可归类!"));
        return shown;
    }
    platform::WaitCursor busy(ui);
    user.forgetSaveError();
    const int filed = classifyResults(db, user, store, category);
    if (filed == -1) handBackSaveFailure(user, shown);
    // With 50 results of which 30 were newly filed, the line reports 30 filed and 50 - 30 = 20
    // already there. When all were there before, filed is 0: the line is still written, but the
    // code stays 0.
    if (filed >= 0)
        shown.setField(Field::statusLine, number(filed) + toGbk(" 条记录已归类到“") + category +
                                              toGbk("”; ") + number(db.resultCount() - filed) +
                                              toGbk("条记录已存在."));
    shown.code = filed > 0 ? 1 : 0;
    return shown;
}

CommandResult removeSelectedCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                                    CurrentCategory& current, bool anyCellSelected,
                                    platform::MessageSink& ui, platform::WindowFields& fields) {
    CommandResult shown;
    // The view is tested before the selection because the record to remove is taken from the
    // current page, which must be showing a category.
    if (db.viewMode() != kViewCustomerCategory) {
        shown.addMessage(toGbk("只能在客户管理视图下才能移除记录!"));
        return shown;
    }
    if (!anyCellSelected) {
        shown.addMessage(toGbk("请选择一条记录!"));
        return shown;
    }
    RecordLocator loc;
    if (!currentRecordLocator(db, loc)) return shown;
    platform::WaitCursor busy(ui);
    // Copied before the removal, because removeFromCategory is handed `current` itself and the
    // status line still needs the name afterwards.
    const std::string category = current.name();
    user.forgetSaveError();
    const int r = removeFromCategory(db, user, store, current, loc, category, fields);
    if (r == -1) handBackSaveFailure(user, shown);
    // Written after removeFromCategory has returned, so it follows the fields that call writes
    // while showing the category again.
    if (r == 0)
        shown.setField(Field::statusLine, number(static_cast<int>(loc.recordNo)) +
                                              toGbk(" 号记录已从类别“") + category +
                                              toGbk("”中移除."));
    shown.code = r == 0 ? 1 : 0;
    return shown;
}

}  // namespace zorvik
