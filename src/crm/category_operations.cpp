/*
 * Edits the user's customer categories and puts one of them on the grid as the current result set.
 * An edit finds its category in the live data, applies the change to a full copy, then hands
 * commitCategories both that copy and a small CategoryChange saying what differs. Lookups and
 * duplicate checks on a single name or record come before the copy, so a refused request costs no
 * save. Adding and filing leave the view alone; deleting and removing may redraw it, and only
 * after the commit has returned 0.
 */
#include "crm/category_operations.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>

#include "crm/customer_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/locator_list.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// The name a category is stored under: the text up to its first NUL, at most 31 bytes
// (a cut may fall inside a double-byte character).
std::string storedName(const std::string& text) {
    // Without a NUL, find gives npos and substr takes the whole text; a leading NUL gives an empty
    // name.
    std::string name = text.substr(0, text.find('\0'));
    if (name.size() > static_cast<std::size_t>(kMaxCategoryNameBytes))
        name.resize(kMaxCategoryNameBytes);
    return name;
}

// Gives a position rather than a pointer because callers use it on a copy of the data, where the
// same index names the same category. The subtraction relies on findCategory pointing into
// user.data().categories.
int indexOfCategory(const UserDataFile& user, const std::string& name) {
    const CustomerCategory* found = user.findCategory(name);
    if (found == nullptr) return -1;
    return static_cast<int>(found - &user.data().categories[0]);
}

std::string formatNumber(const char* format, int value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

int addCategory(UserDataFile& user, CustomerStore& store, const std::string& name,
                platform::MessageSink& ui) {
    try {
        const std::string stored = storedName(name);
        if (stored.empty()) return -1;
        // The cut name is compared, so two long names that share their first 31 bytes count as the
        // same category.
        if (user.findCategory(stored) != nullptr) {
            ui.showMessage(platform::toGbk("此客户类别名称已存在。"));
            return 1;
        }
        UserData next = user.data();  // changed, saved, then installed
        next.categories.push_back(CustomerCategory{stored, {}});
        return store.commitCategories({CategoryChange::Kind::addCategory, stored, {}},
                                      std::move(next));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int deleteCategory(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                   const std::string& name, platform::MessageSink& ui,
                   platform::WindowFields& fields) {
    const int at = indexOfCategory(user, name);
    if (at < 0) return -1;
    try {
        UserData next = user.data();  // changed, saved, then installed
        // Copied before the erase, which destroys or overwrites the element the name lives in.
        const std::string stored = next.categories[static_cast<std::size_t>(at)].name;
        next.categories.erase(next.categories.begin() + at);
        if (store.commitCategories({CategoryChange::Kind::deleteCategory, stored, {}},
                                   std::move(next)) != 0)
            return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }

    // Reached only once the deletion is saved, so a failed save leaves the grid as it was.
    if (db.viewMode() != kViewWholeDatabase) {
        db.setViewMode(kViewWholeDatabase);
        // Any result but 1 leaves the three fields as they are; the first page is shown and 0
        // returned either way, since the deletion itself has succeeded.
        if (db.browseWholeDatabase(ui) == 1) {
            fields.setText(platform::Field::resultCount, formatNumber("%d", db.resultCount()));
            fields.setText(platform::Field::elapsed, " ");
            fields.setText(platform::Field::condition, platform::toGbk(" 全数据库浏览 "));
        }
        fields.showFirstResultPage();
    }
    return 0;
}

int classifyRecord(UserDataFile& user, CustomerStore& store, const RecordLocator& loc,
                   const std::string& category, platform::MessageSink& ui) {
    const int at = indexOfCategory(user, category);
    if (at < 0) return -1;
    for (const RecordLocator& e : user.data().categories[static_cast<std::size_t>(at)].entries) {
        // Only the record number decides; a locator that differs in its other parts still counts
        // as already filed.
        if (e.recordNo == loc.recordNo) {
            ui.showMessage(platform::toGbk("此记录已归类，请选择其它记录!"));
            return 1;
        }
    }
    try {
        UserData next = user.data();  // changed, saved, then installed
        next.categories[static_cast<std::size_t>(at)].entries.push_back(loc);
        const std::string stored = next.categories[static_cast<std::size_t>(at)].name;
        return store.commitCategories({CategoryChange::Kind::file, stored, {loc}}, std::move(next));
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int classifyResults(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                    const std::string& category) {
    const int at = indexOfCategory(user, category);
    if (at < 0) return -1;
    try {
        const int total = db.resultCount();
        UserData next = user.data();  // changed, saved, then installed
        std::vector<RecordLocator>& entries = next.categories[static_cast<std::size_t>(at)].entries;
        std::unordered_set<std::uint32_t> present;
        // A negative total counts as 0 here, as it would otherwise turn into a huge size; the loop
        // below then does not run.
        present.reserve(entries.size() + static_cast<std::size_t>(total > 0 ? total : 0));
        for (const RecordLocator& e : entries) present.insert(e.recordNo);
        int appended = 0;
        for (int i = 0; i < total; ++i) {
            const RecordLocator loc = *db.locatorAt(i);
            // insert reports true only for a number not seen before, which covers both old entries
            // and repeats in the results. With 5 and 7 filed and results 7, 9, 9, only the first 9
            // is appended and the count is 1.
            if (present.insert(loc.recordNo).second) {
                entries.push_back(loc);
                ++appended;
            }
        }
        // New entries sit at the end, so the last `appended` ones are the change; it is empty when
        // nothing was new. It must be built before `next` is moved from, because `entries` refers
        // into `next`.
        CategoryChange change{CategoryChange::Kind::file,
                              next.categories[static_cast<std::size_t>(at)].name,
                              std::vector<RecordLocator>(entries.end() - appended, entries.end())};
        if (store.commitCategories(change, std::move(next)) != 0) return -1;
        return appended;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int removeFromCategory(DatabaseState& db, UserDataFile& user, CustomerStore& store,
                       CurrentCategory& shown, const RecordLocator& loc,
                       const std::string& category, platform::WindowFields& fields) {
    const int at = indexOfCategory(user, category);
    if (at < 0) return -1;
    const std::vector<RecordLocator>& current =
        user.data().categories[static_cast<std::size_t>(at)].entries;
    // The size serves as "not found", being one past the last valid position.
    std::size_t position = current.size();
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i].recordNo == loc.recordNo) {
            position = i;
            break;
        }
    }
    if (position == current.size()) return -1;  // also an empty category
    try {
        UserData next = user.data();  // changed, saved, then installed
        std::vector<RecordLocator>& entries = next.categories[static_cast<std::size_t>(at)].entries;
        // Taken out before the erase, since the change carries the whole locator and not just its
        // record number.
        const RecordLocator removed = entries[position];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
        CategoryChange change{CategoryChange::Kind::remove,
                              next.categories[static_cast<std::size_t>(at)].name,
                              {removed}};
        if (store.commitCategories(change, std::move(next)) != 0) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The name is looked up again: the category is still there under the same name.
    showCategory(db, user, shown, user.data().categories[static_cast<std::size_t>(at)].name,
                 fields);
    // The result of showCategory is not passed on: the removal is already saved, even if the list
    // could not be shown again.
    return 0;
}

int showCategory(DatabaseState& db, const UserDataFile& user, CurrentCategory& shown,
                 const std::string& name, platform::WindowFields& fields) {
    const CustomerCategory* category = user.findCategory(name);
    if (category == nullptr) return -1;
    const std::size_t count = category->entries.size();
    // Stays null for an empty category, which is still shown, as a set of 0 records.
    RecordLocator* list = nullptr;
    if (count > 0) {
        list = allocateLocatorList(count);
        if (list == nullptr) return -1;
        // The grid gets its own copy, so later edits of the category do not reach into the set
        // being shown.
        std::memcpy(list, category->entries.data(), count * sizeof(RecordLocator));
    }
    const std::string shownName = category->name;

    // Both -1 returns lie above this point, so a failed call leaves the view, the fields and the
    // remembered name unchanged.
    db.setViewMode(kViewCustomerCategory);
    db.installRecordSet(makeResultSet(list, static_cast<std::int32_t>(count)));
    fields.showFirstResultPage();
    fields.setText(platform::Field::resultCount, formatNumber(" %d ", static_cast<int>(count)));
    // Only the literals are converted; the name is GBK already and would be garbled by a second
    // conversion.
    fields.setText(platform::Field::condition,
                   platform::toGbk("搜索 '") + shownName + platform::toGbk("' 类别下的公司"));
    shown.remember(shownName);
    return 0;
}

}  // namespace zorvik
