#include "search/search_commands.h"

#include <cstdio>
#include <optional>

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

void show(const char* utf8) { platform::messages().showMessage(platform::toGbk(utf8)); }

// Seconds between two times of day; a search that spans midnight counts the day turned.
std::string elapsedText(const platform::SystemTime& start, const platform::SystemTime& end) {
    long ms = platform::millisecondsOfDay(end) - platform::millisecondsOfDay(start);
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

}  // namespace

void writeResultFields(int count, const platform::SystemTime& start, const std::string& condition) {
    platform::WindowFields& f = platform::fields();
    f.showFirstResultPage();
    const platform::SystemTime end = platform::utcNow();
    f.setText(Field::resultCount, countText(count));
    f.setText(Field::elapsed, elapsedText(start, end));
    f.setText(Field::condition, condition);
}

void quickSearchCommand(bool minorSelected, const std::string& province, const std::string& city,
                        const std::string& major, const std::string& minor) {
    if (!minorSelected) {
        show("请选择行业小类！");
        return;
    }
    const platform::SystemTime start = platform::utcNow();
    std::optional<platform::WaitCursor> cursor(std::in_place);
    database().setViewMode(kViewSearchResult);
    const int result = quickSearch(province, city, major, minor);
    if (result == 0 || result == -2) {
        cursor.reset();
        show(result == 0 ? "无相关搜索结果！" : "请选择搜索条件！");
        return;
    }
    if (result > 0)
        writeResultFields(result, start,
                          "'" + province + "+" + city + "+" + major + "+" + minor + "'");
}

void keywordSearchCommand(int rangeIndex, const std::string& keyword, const std::string& province,
                          const std::string& city, const std::string& major,
                          const std::string& minor) {
    if (database().viewMode() == kViewWholeDatabase) {
        show("请先搜索省市、行业数据！");
        return;
    }
    if (keyword.empty()) {
        show("请输入搜索内容！");
        return;
    }
    const platform::SystemTime start = platform::utcNow();
    std::optional<platform::WaitCursor> cursor(std::in_place);
    database().setViewMode(kViewSearchResult);
    const int result = keywordSearch(rangeIndex, keyword);
    if (result > 0) {
        writeResultFields(
            result, start,
            "'" + province + "+" + city + "+" + major + "+" + minor + "+" + keyword + "'");
        return;
    }
    cursor.reset();
    show(result < 0 ? "搜索失败！" : "无相关搜索结果！");
}

int numberLookupCommand(const std::string& text) {
    const std::string normalForm = phoneNumberNormalForm(text);
    if (normalForm.empty()) {
        show("请输入要查找的号码！");
        return -2;
    }
    const platform::SystemTime start = platform::utcNow();
    std::optional<platform::WaitCursor> cursor(std::in_place);
    const int result = numberLookup(normalForm);
    if (result > 0) {
        writeResultFields(result, start, "'" + platform::toGbk("号码:") + normalForm + "'");
        return result;
    }
    cursor.reset();
    show(result < 0 ? "搜索失败！" : "无相关搜索结果！");
    return result;
}

}  // namespace zorvik
