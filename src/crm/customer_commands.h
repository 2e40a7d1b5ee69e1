#pragma once
// The logic behind the customer management page and the classification group of the main
// window: what each button does, which message it shows, which field it writes. Widgets
// call these and then refill their lists; they hold no logic of their own.
//
// The busy cursor shows on the message sink a command is handed (`ui`).
//
// All strings are GBK. A command hands back what it shows (db/command_result.h) for the
// shell to show; the category operations it calls show their own few texts at once, on the
// message sink or window fields the command is handed (the shell hands the window's own).
// User-interface thread only.
//
// A change that cannot be saved (adding, deleting, filing, removing) leaves memory and the
// files as they were and shows "无法保存 <file>：<reason>", the file that could not be
// replaced and the system's text for the error.
#include <functional>
#include <string>

#include "db/command_result.h"
#include "platform/ui_port.h"

namespace zorvik {

class DatabaseState;

class CurrentCategory;
class CustomerStore;
class SearchIndex;
class SearchProgress;
class UserDataFile;

// Asks a Yes/No question (GBK text and caption) and returns true for Yes; the shell's asks
// the user with a message box.
using YesNoQuestion =
    std::function<bool(const std::string& gbkText, const std::string& gbkCaption)>;

// "添加(&A)": "请输入需要添加的客户类别名称。" when `text` is empty (code 0); otherwise
// addCategory with the busy cursor (code 1: the category lists must be refilled). Hands back
// its own messages (the empty name, a failed save); addCategory says "此客户类别名称已存在。"
// on `ui` itself, before the command returns.
CommandResult addCategoryCommand(UserDataFile& user, CustomerStore& store, const std::string& text,
                                 platform::MessageSink& ui);

// "删除选中的客户类别条目(&D)": "请选择需要删除的客户类别名称。" when no row is selected;
// asks `ask` "是否确定要删除客户类别: ' %s ' ？\n" (caption "提示") unless `countText` begins
// with "0", and stops on No; then deleteCategory with the busy cursor (code 1: the lists
// must be refilled; 0 otherwise). Hands back its messages; deleteCategory shows its own on
// `ui` and writes the fields of the whole database on `fields` itself.
CommandResult deleteCategoryCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                                    bool rowSelected, const std::string& name,
                                    const std::string& countText, const YesNoQuestion& ask,
                                    platform::MessageSink& ui, platform::WindowFields& fields);

// Double-click on a category row: shows the category named in the row (at most 31 bytes) on
// `fields`; an empty or unknown name does nothing.
void showCategoryCommand(DatabaseState& db, const UserDataFile& user, CurrentCategory& current,
                         const std::string& name, platform::WindowFields& fields);

// "搜索(&C)" of the customer page: "请输入搜索内容！" for an empty keyword; otherwise view
// mode 2, searchInCategory, then "搜索失败！" (-1), "无相关搜索结果！" (0), or page 1 of the
// matches with " %d ", " %2.3f " seconds and "在 '%s' 的 '%s' 中搜索 '%s' ". Shows nothing
// itself but its progress on `progress`: hands back the message or page 1 and the fields; code the
// number of matches (0 for none, for a failure or an empty keyword).
CommandResult categorySearchCommand(DatabaseState& db, const UserDataFile& user,
                                    const SearchIndex& index, SearchProgress& searchProgress,
                                    const std::string& categoryName, int rangeIndex,
                                    const std::string& rangeName, const std::string& keyword,
                                    platform::MessageSink& ui, platform::WindowFields& progress);

// "记录归类(&T)": `scopeText` is the scope list's text ("单条选中记录" or "全部搜索结果",
// GBK), `categoryName` the category list's text (cut to 31 bytes), `anyCellSelected` whether
// the grid reports a selected cell. Files the current record or all results and writes
// "%d 号记录已归类到“%s”." or "%d 条记录已归类到“%s”; %d条记录已存在." to the status line.
// Hands back its messages and the status line; classifyRecord says
// "此记录已归类，请选择其它记录!" on `ui` itself, before the command returns. Code 1 when a
// company was newly filed (the caller then refills the customer page's category list); 0
// for a refusal or a failure, which change nothing.
CommandResult classifyCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                              const std::string& scopeText, const std::string& categoryName,
                              bool anyCellSelected, platform::MessageSink& ui);

// "移除选中的记录(&M)": removes the current record from the category `current` names and writes
// "%d 号记录已从类别“%s”中移除.". Hands back its messages and the status line (the category
// shown again writes its own fields on `fields` first). Code 1 when the company was removed
// (the caller then refills the category list); 0 for a refusal or a failure.
CommandResult removeSelectedCommand(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                                    CurrentCategory& current, bool anyCellSelected,
                                    platform::MessageSink& ui, platform::WindowFields& fields);

}  // namespace zorvik
