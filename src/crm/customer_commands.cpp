#include "crm/customer_commands.h"

#include <cstdio>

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

void say(const char* utf8) { platform::messages().showMessage(toGbk(utf8)); }

std::string number(int value) { return std::to_string(value); }

// After an operation returned -1: when it was because the change could not be saved, says
// so, naming the file and the system's reason. Memory and files are as they were.
void reportSaveFailure() {
    const std::string text = userDataSaveFailureText();
    if (!text.empty()) platform::messages().showMessage(text);
}

std::string cutName(const std::string& text) {
    return text.size() > static_cast<std::size_t>(kMaxCategoryNameBytes)
               ? text.substr(0, kMaxCategoryNameBytes)
               : text;
}

// The locator of the record the main window's controls act on: slot currentRecordIndex of
// the current page. False when the index is -1 or the slot holds no record.
bool currentRecordLocator(RecordLocator& out) {
    DatabaseState& db = database();
    const int slot = db.currentRecordIndex();
    const CompanyRecord* page = db.currentPageRecords();
    if (slot < 0 || slot >= db.pageSize() || page == nullptr || page[slot].recordNo == 0)
        return false;
    const long position = static_cast<long>(db.currentPageNo() - 1) * db.pageSize() + slot;
    if (position < 0 || position >= db.resultCount()) return false;
    out = *db.locatorAt(static_cast<int>(position));
    return true;
}

}  // namespace

bool addCategoryCommand(const std::string& text) {
    if (text.empty()) {
        say("请输入需要添加的客户类别名称。");
        return false;
    }
    platform::WaitCursor busy;
    forgetUserDataSaveError();
    if (addCategory(text) == -1) reportSaveFailure();
    return true;
}

bool deleteCategoryCommand(bool rowSelected, const std::string& name,
                           const std::string& countText) {
    if (!rowSelected) {
        say("请选择需要删除的客户类别名称。");
        return false;
    }
    if (countText.empty() || countText[0] != '0') {
        const std::string question = toGbk("是否确定要删除客户类别: ' ") + name + toGbk(" ' ？\n");
        if (!platform::messages().askYesNo(question, toGbk("提示"))) return false;
    }
    platform::WaitCursor busy;
    forgetUserDataSaveError();
    if (deleteCategory(name) == -1) reportSaveFailure();
    return true;
}

void showCategoryCommand(const std::string& name) {
    const std::string shown = cutName(name);
    if (shown.empty()) return;
    showCategory(shown);
}

CommandResult categorySearchCommand(const std::string& categoryName, int rangeIndex,
                                    const std::string& rangeName, const std::string& keyword) {
    CommandResult shown;
    if (keyword.empty()) {
        shown.addMessage(toGbk("请输入搜索内容！"));
        return shown;
    }
    const platform::SystemTime start = platform::utcNow();
    platform::WaitCursor busy;
    database().setViewMode(kViewSearchResult);
    const int found = searchInCategory(categoryName, rangeIndex, keyword);
    if (found < 0) {
        shown.addMessage(toGbk("搜索失败！"));
        return shown;
    }
    if (found == 0) {
        shown.addMessage(toGbk("无相关搜索结果！"));
        return shown;
    }
    shown.showFirstResultPage();
    const platform::SystemTime end = platform::utcNow();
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

bool classifyCommand(const std::string& scopeText, const std::string& categoryName,
                     bool anyCellSelected) {
    const std::string category = cutName(categoryName);
    DatabaseState& db = database();
    if (scopeText != toGbk("全部搜索结果")) {
        if (!anyCellSelected) {
            say("没有选中记录。\n\n请先选择一条记录!");
            return false;
        }
        RecordLocator loc;
        if (!currentRecordLocator(loc)) return false;
        platform::WaitCursor busy;
        forgetUserDataSaveError();
        const int r = classifyRecord(loc, category);
        if (r == -1) reportSaveFailure();
        if (r == 0 || r == 1)
            platform::fields().setText(Field::statusLine, number(static_cast<int>(loc.recordNo)) +
                                                              toGbk(" 号记录已归类到“") + category +
                                                              toGbk("”."));
        return r == 0;
    }
    // A search that found nothing leaves the whole database installed in the search view;
    // filing "all results" then would file every company of the database, so it is
    // refused like any view that is not a search result.
    if (db.viewMode() != kViewSearchResult || db.wholeDatabaseIsCurrent()) {
        say("请先搜索，然后再归类当前所有搜索结果!");
        return false;
    }
    if (db.resultCount() == 0) {
        say("无记录可归类!");
        return false;
    }
    platform::WaitCursor busy;
    forgetUserDataSaveError();
    const int filed = classifyResults(category);
    if (filed == -1) reportSaveFailure();
    if (filed >= 0)
        platform::fields().setText(
            Field::statusLine, number(filed) + toGbk(" 条记录已归类到“") + category + toGbk("”; ") +
                                   number(db.resultCount() - filed) + toGbk("条记录已存在."));
    return filed > 0;
}

bool removeSelectedCommand(bool anyCellSelected) {
    if (database().viewMode() != kViewCustomerCategory) {
        say("只能在客户管理视图下才能移除记录!");
        return false;
    }
    if (!anyCellSelected) {
        say("请选择一条记录!");
        return false;
    }
    RecordLocator loc;
    if (!currentRecordLocator(loc)) return false;
    platform::WaitCursor busy;
    const std::string category = currentCategoryName();
    forgetUserDataSaveError();
    const int r = removeFromCategory(loc, category);
    if (r == -1) reportSaveFailure();
    if (r == 0)
        platform::fields().setText(Field::statusLine, number(static_cast<int>(loc.recordNo)) +
                                                          toGbk(" 号记录已从类别“") + category +
                                                          toGbk("”中移除."));
    return r == 0;
}

}  // namespace zorvik
