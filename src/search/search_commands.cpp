/*
 * Runs the three search commands and turns each outcome into a CommandResult. A command first
 * refuses unusable input, then reads the clock, puts up the wait cursor and calls its search. A
 * positive result is the number of companies found and goes through found(), which adds the first
 * page and the result fields; other outcomes give a message or just the code. The field texts are
 * built in one place, so commands that return steps and those that write straight to the window
 * show the same thing.
 */
#include "search/search_commands.h"

#include <cstdio>

#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "search/keyword_search.h"
#include "search/number_lookup.h"
#include "search/phone_number.h"
#include "search/quick_search.h"

namespace zorvik {
namespace {

using platform::Field;

// A result that only tells the user `utf8`.
CommandResult told(int result, const char* utf8) {
    CommandResult shown;
    shown.code = result;
    shown.addMessage(platform::toGbk(utf8));
    return shown;
}

// The elapsed time ends when this builds the texts, so it is to be called directly after the
// search; work done in between would be counted as search time.
CommandResult found(int count, const platform::SystemTime& start, const std::string& condition) {
    CommandResult shown;
    shown.code = count;
    addResultFields(resultFieldTexts(count, start, condition), shown);
    return shown;
}

// Seconds between two times of day; a search that spans midnight counts the day turned.
std::string elapsedText(const platform::SystemTime& start, const platform::SystemTime& end) {
    long ms = platform::millisecondsOfDay(end) - platform::millisecondsOfDay(start);
    // From 23:59:59.500 to 00:00:00.250 the difference is 250 - 86399500 = -86399250 ms; adding
    // the 86400000 ms of a day gives 750, shown as " 0.750 ".
    if (ms < 0) ms += 24L * 60 * 60 * 1000;
    char text[48];
    std::snprintf(text, sizeof text, " %2.3f ", static_cast<double>(ms) * 0.001);
    return text;
}

std::string countText(int count) {
    char text[32];
    std::snprintf(text, sizeof text, " %d ", count);
    return text;
}

// Writes straight to the window what addResultFields records as steps. The two keep the same
// order, page first and then the fields, and need to be changed together.
void showResultFields(const ResultFieldTexts& texts, platform::WindowFields& fields) {
    fields.showFirstResultPage();
    fields.setText(Field::resultCount, texts.count);
    fields.setText(Field::elapsed, texts.elapsed);
    fields.setText(Field::condition, texts.condition);
}

}  // namespace

ResultFieldTexts resultFieldTexts(int count, const platform::SystemTime& start,
                                  const std::string& condition) {
    return {countText(count), elapsedText(start, platform::utcNow()), condition};
}

void addResultFields(const ResultFieldTexts& texts, CommandResult& shown) {
    shown.showFirstResultPage();
    shown.setField(Field::resultCount, texts.count);
    shown.setField(Field::elapsed, texts.elapsed);
    shown.setField(Field::condition, texts.condition);
}

void writeResultFields(int count, const platform::SystemTime& start, const std::string& condition,
                       platform::WindowFields& fields) {
    showResultFields(resultFieldTexts(count, start, condition), fields);
}

CommandResult quickSearchCommand(DatabaseState& db, const SearchIndex& index,
                                 SearchProgress& searchProgress, bool minorSelected,
                                 const std::string& province, const std::string& city,
                                 const std::string& major, const std::string& minor,
                                 platform::MessageSink& ui, platform::WindowFields& progress) {
    // Refused before the view mode is touched, so the user stays in the view they were in.
    if (!minorSelected) return told(-3, "请选择行业小类！");
    const platform::SystemTime start = platform::utcNow();
    // A named local, so that it lives until the function returns and covers the whole search.
    const platform::WaitCursor cursor(ui);
    db.setViewMode(kViewSearchResult);
    const int result =
        quickSearch(db, index, searchProgress, province, city, major, minor, progress);
    if (result == 0 || result == -2)
        return told(result, result == 0 ? "无相关搜索结果！" : "请选择搜索条件！");
    if (result > 0)
        return found(result, start, "'" + province + "+" + city + "+" + major + "+" + minor + "'");
    // A negative code other than -2 ends here: the caller gets the code, but no message and no
    // field is added.
    CommandResult shown;
    shown.code = result;
    return shown;
}

CommandResult keywordSearchCommand(DatabaseState& db, const SearchIndex& index,
                                   const ColumnFiles& columnFiles, SearchProgress& searchProgress,
                                   int rangeIndex, const std::string& keyword,
                                   const std::string& province, const std::string& city,
                                   const std::string& major, const std::string& minor,
                                   platform::MessageSink& ui, platform::WindowFields& progress) {
    // The mode has to be tested before it is set below; afterwards the whole-database view could
    // no longer be told apart. This refusal also comes before the one for an empty keyword.
    if (db.viewMode() == kViewWholeDatabase) return told(-3, "请先搜索省市、行业数据！");
    if (keyword.empty()) return told(-3, "请输入搜索内容！");
    const platform::SystemTime start = platform::utcNow();
    const platform::WaitCursor cursor(ui);
    db.setViewMode(kViewSearchResult);
    const int result =
        keywordSearch(db, index, columnFiles, searchProgress, rangeIndex, keyword, progress);
    if (result > 0)
        return found(result, start,
                     "'" + province + "+" + city + "+" + major + "+" + minor + "+" + keyword + "'");
    return told(result, result < 0 ? "搜索失败！" : "无相关搜索结果！");
}

CommandResult numberLookupCommand(DatabaseState& db, const ColumnFiles& columnFiles,
                                  SearchProgress& searchProgress, const std::string& text,
                                  platform::MessageSink& ui, platform::WindowFields& progress) {
    // The search and the condition both use the normal form, not the text as typed. Unlike the
    // other two commands, this one does not set the view mode itself, before or after the lookup.
    const std::string normalForm = phoneNumberNormalForm(text);
    if (normalForm.empty()) return told(-2, "请输入要查找的号码！");
    const platform::SystemTime start = platform::utcNow();
    const platform::WaitCursor cursor(ui);
    const int result = numberLookup(db, columnFiles, searchProgress, normalForm, progress);
    // Only the label is converted, since it is a UTF-8 literal; the normal form is appended as it
    // is.
    if (result > 0) return found(result, start, "'" + platform::toGbk("号码:") + normalForm + "'");
    return told(result, result < 0 ? "搜索失败！" : "无相关搜索结果！");
}

}  // namespace zorvik
