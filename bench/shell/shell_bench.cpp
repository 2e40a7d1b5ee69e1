// The shell where users wait: from start to the first page shown (the splash excluded),
// and filling the grid with one page, columns and rows sized to their contents.
// The database folder comes from ZORVIK_BENCH_DB (a demo database of 1,000,000 records:
// zorvik-build demo --records 1000000 DIR). Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../bench_queries.h"
#include "ads/ad_rotation.h"
#include "app/grid/local_search_page.h"
#include "app/grid/number_lookup_dialog.h"
#include "app/grid/result_grid.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_platform.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "db/company_record.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/keyword_matcher.h"
#include "search/keyword_search.h"
#include "search/number_lookup.h"
#include "search/search_commands.h"
#include "startup/workspace.h"

using namespace zorvik;

namespace {

const char* benchDatabase() { return std::getenv("ZORVIK_BENCH_DB"); }

// The started window's ports: messages and addresses recorded, the labels its own. Never
// destroyed: they outlive the workspace and the threads that write to them.
platform::RecordingMessageSink& startedMessages = *new platform::RecordingMessageSink;
QtWindowFields& startedFields = *new QtWindowFields;
platform::RecordingUrlOpener& startedUrls = *new platform::RecordingUrlOpener;
std::unique_ptr<Workspace> startedWorkspace;  // outlives the window
std::unique_ptr<MainWindow> startedWindow;

// One start per process: the start-up loaders run once, as in the program.
void BM_StartToFirstPage(benchmark::State& state) {
    const char* db = benchDatabase();
    if (db == nullptr || !platform::setCurrentDirectory(db)) {
        state.SkipWithError("set ZORVIK_BENCH_DB to a database folder");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        startedWorkspace = std::make_unique<Workspace>(platform::currentDirectory());
        startedWorkspace->adverts().setDownloadLauncher([] {});
        startedWindow = std::make_unique<MainWindow>(*startedWorkspace, startedMessages,
                                                     startedFields, startedUrls);
        if (startedWindow->initialise(false) != 0) {
            state.SkipWithError("start-up failed");
            return;
        }
        startedWindow->show();
        startedWindow->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["records"] = startedWorkspace->database().recordTotal();
}
BENCHMARK(BM_StartToFirstPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A page whose every shown field is full: the worst case for the text conversion and sizing.
std::vector<CompanyRecord> fullPage() {
    std::vector<CompanyRecord> page(kPageSize);
    const std::string word = platform::toGbk("深圳市华强电子科技有限公司");
    auto fill = [&](char* field, std::size_t width) {
        std::string text;
        while (text.size() + word.size() < width) text += word;
        setField(field, width, text);
    };
    for (int i = 0; i < kPageSize; ++i) {
        CompanyRecord& r = page[i];
        std::memset(static_cast<void*>(&r), 0, sizeof r);
        r.recordNo = 11000001 + i;
        fill(r.companyName, sizeof r.companyName);
        fill(r.contactName, sizeof r.contactName);
        fill(r.sex, sizeof r.sex);
        fill(r.department, sizeof r.department);
        fill(r.position, sizeof r.position);
        setField(r.phone1, "0755-88886666-1234");
        setField(r.mobile1, "13800138000");
        setField(r.fax1, "0755-88886667");
        fill(r.address, sizeof r.address);
        setField(r.postcode, "518000");
        setField(r.website1, "www.example-company-with-long-name.com.cn");
        fill(r.mainProducts, sizeof r.mainProducts);
        fill(r.mainIndustry, sizeof r.mainIndustry);
        fill(r.registeredCapital, sizeof r.registeredCapital);
        fill(r.registrationPlace, sizeof r.registrationPlace);
        fill(r.foundingDate, sizeof r.foundingDate);
        fill(r.mainCustomers, sizeof r.mainCustomers);
    }
    return page;
}

void BM_FillGridFullPage(benchmark::State& state) {
    platform::RecordingWindowFields fields;
    platform::RecordingUrlOpener urls;
    DatabaseState unopened;  // the grid is filled with pages of its own here
    ResultGrid grid(unopened, fields, urls);
    grid.resize(700, 420);
    grid.writeGridHeaders();
    grid.show();
    const std::vector<CompanyRecord> page = fullPage();
    for (auto _ : state) {
        grid.fillGrid(page.data());
        grid.repaint();
    }
}
BENCHMARK(BM_FillGridFullPage)->Unit(benchmark::kMillisecond);

// The database's own pages, alternating between the first and the second.
void BM_FillGridDatabasePages(benchmark::State& state) {
    if (!startedWindow) {
        state.SkipWithError("needs BM_StartToFirstPage first");
        return;
    }
    DatabaseState& db = startedWorkspace->database();
    std::vector<CompanyRecord> pages(2 * kPageSize);
    std::memcpy(static_cast<void*>(pages.data()), db.goFirstPage(),
                sizeof(CompanyRecord) * kPageSize);
    if (db.pageCount() > 1)
        std::memcpy(static_cast<void*>(pages.data() + kPageSize), db.goNextPage(),
                    sizeof(CompanyRecord) * kPageSize);
    else
        std::memcpy(static_cast<void*>(pages.data() + kPageSize), pages.data(),
                    sizeof(CompanyRecord) * kPageSize);
    int k = 0;
    const bool paint = state.range(0) != 0;
    for (auto _ : state) {
        startedWindow->fillGrid(pages.data() + (k++ % 2) * kPageSize);
        if (paint) startedWindow->resultGrid()->repaint();
    }
    state.SetLabel(paint ? "fill and paint" : "fill only");
}
BENCHMARK(BM_FillGridDatabasePages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- 用时 as the window shows it

// The seconds the elapsed field shows, in milliseconds.
double shownMilliseconds() {
    return startedWindow->fieldLabel(platform::Field::elapsed)->text().trimmed().toDouble() *
           1000.0;
}

// What a user does between two presses: the window paints the result, and the next press
// comes after the result is read. Pressed straight after a large paint, the window's next
// paint first waits for the X server to take the previous picture (on Xvfb 5-9 ms after a
// new page), which no user, who reads the page first, meets; so every press below comes
// after the window has painted everything and 100 ms have passed.
void settleAsAUserWould() {
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 != 0 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The 用时 of a run of presses: the median, the first press (after the start or another
// search: a first-search spike shows here) and the slowest.
void reportShownSpread(benchmark::State& state, const std::vector<double>& shown) {
    if (shown.empty()) return;
    state.counters["shown_median_ms"] = median(shown);
    state.counters["shown_first_ms"] = shown.front();
    state.counters["shown_max_ms"] = *std::max_element(shown.begin(), shown.end());
}

void quickSearchInWindow(const QString& province, int major) {
    LocalSearchPage* page = startedWindow->localSearchPage();
    page->provinceList()->setCurrentIndex(page->provinceList()->findText(province));
    page->cityList()->setCurrentIndex(0);
    page->majorList()->setCurrentIndex(major);
    page->minorList()->setCurrentIndex(0);
    page->quickSearchButton()->click();
    startedWorkspace->database().waitForReadAhead();
    QCoreApplication::processEvents();
}

// The quick search of 广东 and a major, pressed in the window: iteration time = the 用时 shown;
// click_ms = the whole click, painting of the progress texts included.
void BM_Window_QuickSearchProvinceAndMajor(benchmark::State& state) {
    if (!startedWindow) {
        state.SkipWithError("needs BM_StartToFirstPage first");
        return;
    }
    double click = 0;
    std::vector<double> shown;
    for (auto _ : state) {
        settleAsAUserWould();
        QElapsedTimer t;
        t.start();
        quickSearchInWindow(QStringLiteral("广东"), 1);
        click = t.nsecsElapsed() / 1e6;
        shown.push_back(shownMilliseconds());
        state.SetIterationTime(shownMilliseconds() / 1000.0);
    }
    state.counters["click_ms"] = click;
    reportShownSpread(state, shown);
    state.counters["results"] = startedWorkspace->database().resultCount();
}
BENCHMARK(BM_Window_QuickSearchProvinceAndMajor)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The keyword search within 广东, pressed in the window (range given; the keyword is the
// first four bytes of the range's first field of the first company shown): iteration time
// = the 用时 shown; core_median_ms = the core's command for the same search (search, installation,
// first page read) with its fields recorded instead of shown, timed once per iteration
// right after the window's press on the same set; shown_to_core = the median 用时 shown
// over the median core time (a median, as a single press now and then waits for the X
// server or the machine's other work).
void BM_Window_KeywordSearchInProvince(benchmark::State& state) {
    if (!startedWindow) {
        state.SkipWithError("needs BM_StartToFirstPage first");
        return;
    }
    const int range = static_cast<int>(state.range(0));
    LocalSearchPage* page = startedWindow->localSearchPage();
    quickSearchInWindow(QStringLiteral("广东"), 0);
    const SearchRange* r = searchRange(range);
    const CompanyRecord& first = startedWorkspace->database().currentPageRecords()[0];
    std::string keyword = fieldText(reinterpret_cast<const char*>(&first) + r->fields[0].offset,
                                    static_cast<std::size_t>(r->fields[0].width));
    keyword = keyword.substr(0, 4);
    page->rangeList()->setCurrentIndex(range);
    page->keywordBox()->setText(toQt(keyword));
    double click = 0;
    std::vector<double> shown, core;
    int matches = 0, coreMatches = 0;
    for (auto _ : state) {
        quickSearchInWindow(QStringLiteral("广东"), 0);
        settleAsAUserWould();
        QElapsedTimer t;
        t.start();
        page->keywordSearchButton()->click();
        click += t.nsecsElapsed() / 1e6;
        shown.push_back(shownMilliseconds());
        state.SetIterationTime(shownMilliseconds() / 1000.0);
        matches = startedWorkspace->database().resultCount();
        startedWorkspace->database().waitForReadAhead();
        QCoreApplication::processEvents();

        // The core alone on the same set.
        quickSearchInWindow(QStringLiteral("广东"), 0);
        settleAsAUserWould();
        platform::RecordingWindowFields coreFields;
        t.start();
        keywordSearchCommand(startedWorkspace->database(), startedWorkspace->searchIndex(),
                             startedWorkspace->columns(), startedWorkspace->searchProgress(), range,
                             keyword, "", "", "", "", startedMessages, coreFields)
            .show(startedMessages, coreFields);
        core.push_back(t.nsecsElapsed() / 1e6);
        coreMatches = startedWorkspace->database().resultCount();
        startedWorkspace->database().waitForReadAhead();
    }
    if (coreMatches != matches) state.SkipWithError("the core found another number of companies");
    const double n = static_cast<double>(state.iterations());
    state.counters["click_ms"] = click / n;
    reportShownSpread(state, shown);
    state.counters["core_median_ms"] = median(core);
    state.counters["shown_to_core"] = median(core) > 0 ? median(shown) / median(core) : 0;
    state.counters["matches"] = matches;
}
BENCHMARK(BM_Window_KeywordSearchInProvince)
    ->DenseRange(0, 5)
    ->ArgName("range")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

using bench::sevenDigitsFromTheMiddle;

// The number lookup through its dialog: seven digits of a telephone from the middle of the
// database typed into the box, "查找(&F)" pressed; iteration time = the 用时 shown.
void BM_Window_NumberLookup(benchmark::State& state) {
    if (!startedWindow) {
        state.SkipWithError("needs BM_StartToFirstPage first");
        return;
    }
    const std::string digits = sevenDigitsFromTheMiddle(startedWorkspace->database());
    NumberLookupDialog dialog(*startedWorkspace, startedWindow->ports(), startedWindow.get());
    dialog.show();
    dialog.numberBox()->setText(toQt(digits));
    double click = 0;
    for (auto _ : state) {
        settleAsAUserWould();
        QElapsedTimer t;
        t.start();
        dialog.findButton()->click();
        click = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(shownMilliseconds() / 1000.0);
        startedWorkspace->database().waitForReadAhead();
        QCoreApplication::processEvents();
    }
    state.counters["click_ms"] = click;
    state.counters["results"] = startedWorkspace->database().resultCount();
}
BENCHMARK(BM_Window_NumberLookup)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's resident memory after the searches above (VmRSS, and the peak VmHWM).
void BM_Window_ResidentMemoryAfterSearches(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            state.counters["rss_mb"] = std::stod(line.substr(6)) / 1024.0;
        if (line.rfind("VmHWM:", 0) == 0)
            state.counters["peak_rss_mb"] = std::stod(line.substr(6)) / 1024.0;
    }
}
BENCHMARK(BM_Window_ResidentMemoryAfterSearches)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(dialogFont());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (startedWorkspace) startedWorkspace->adverts().stop();
    startedWindow.reset();
    return 0;
}
