// The window "营销统计" on a journal of 1,000,000 marketing entries: counting the last 30
// days from the journal (one front-to-back read) and opening the window (count, both
// charts drawn, shown). The journal, its index and the categories are written by this
// program into a folder of its own (under ZORVIK_BENCH_DIR, default /tmp): 200,000
// companies, 1,000,000 entries over 60 days, a note of 30 to 90 bytes each, 20,000
// companies filed in the five categories. "cold" drops the journal from the page cache
// before each run. peak_rss_MB is the whole process's peak, generation included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/dialog_units.h"
#include "app/marketing_statistics_window.h"
#include "crm/china_time.h"
#include "crm/marketing_statistics.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "platform/settings.h"

using namespace zorvik;

namespace {

constexpr std::uint32_t kCompanies = 200000;
constexpr int kEntries = 1000000;
constexpr int kDays = 60;

std::string folder;
std::int64_t journalBytes = 0;

double peakRssMb() {
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Writes user/10200.mmf (entries chained per company, as saves append them),
// user/10200.mif (each company's newest entry) and the user data with filed companies.
bool writeData() {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    folder = std::string(base != nullptr ? base : "/tmp") + "/zorvik-statistics-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/user");
    if (!platform::setCurrentDirectory(folder.c_str())) return false;

    std::vector<std::int32_t> newestOffset(kCompanies, -1), newestLength(kCompanies, 0);
    std::mt19937 random(42);
    const std::int64_t today = chinaToday();
    std::string block;
    block.reserve(8 << 20);
    const int fd = ::open((folder + "/user/10200.mmf").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::int64_t offset = 0;
    for (int i = 0; i < kEntries; ++i) {
        const std::uint32_t company = random() % kCompanies;
        // Entries in journal order move forward through the 60 days.
        const std::int64_t day =
            today - (kDays - 1) + static_cast<std::int64_t>(i) * kDays / kEntries;
        const std::string note(30 + random() % 61, 'a' + static_cast<char>(i % 26));
        MarketingEntryHeader h{};
        h.prevOffset = newestOffset[company];
        h.prevLength = newestLength[company];
        h.recordNo = kFirstRecordNo + company;
        h.entryOffset = static_cast<std::int32_t>(offset);
        h.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + note.size());
        h.status = static_cast<std::int32_t>(random() % 9);
        int y, m, d;
        civilDateOf(day, y, m, d);
        h.year = static_cast<std::int16_t>(y);
        h.month = static_cast<std::uint8_t>(m);
        h.day = static_cast<std::uint8_t>(d);
        h.hour = static_cast<std::uint8_t>(9 + random() % 9);
        block.append(reinterpret_cast<const char*>(&h), sizeof h);
        block += note;
        newestOffset[company] = h.entryOffset;
        newestLength[company] = h.entryLength;
        offset += h.entryLength;
        if (block.size() > (7 << 20) || i == kEntries - 1) {
            xorBytes(block.data(), block.size(), platform::settings().fileKey);
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                return false;
            block.clear();
        }
    }
    ::fsync(fd);
    ::close(fd);
    journalBytes = offset;

    std::string index(static_cast<std::size_t>(kCompanies) * 8, '\0');
    for (std::uint32_t c = 0; c < kCompanies; ++c) {
        std::memcpy(&index[c * 8], &newestOffset[c], 4);
        std::memcpy(&index[c * 8 + 4], &newestLength[c], 4);
    }
    const int ifd =
        ::open((folder + "/user/10200.mif").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ifd < 0 || ::write(ifd, index.data(), index.size()) != static_cast<ssize_t>(index.size()))
        return false;
    ::close(ifd);
    if (openMarketingStore(kCompanies) != 0) return false;

    if (loadUserData() != 0) return false;
    UserData filed = userData();
    for (std::uint32_t c = 0; c < 20000; ++c)
        filed.categories[c % filed.categories.size()].entries.push_back(
            RecordLocator{kFirstRecordNo + c * 7, 0, 0, 1});
    return commitUserData(std::move(filed)) == 0;
}

void dropJournalFromCache() {
    const int fd = ::open((folder + "/user/10200.mmf").c_str(), O_RDONLY);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_CountLast30Days(benchmark::State& state) {
    const std::int64_t today = chinaToday();
    std::int64_t calls = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            dropJournalFromCache();
            state.ResumeTiming();
        }
        MarketingStatistics s;
        if (computeMarketingStatistics(today - 29, today, s) != 0 || s.entriesRead != kEntries) {
            state.SkipWithError("counting failed");
            return;
        }
        calls = 0;
        for (int d = 0; d < s.dayCount; ++d) calls += s.callsOfDay(d);
    }
    state.counters["entries"] = kEntries;
    state.counters["calls_in_range"] = static_cast<double>(calls);
    state.counters["journal_MB"] = static_cast<double>(journalBytes) / (1 << 20);
    state.counters["peak_rss_MB"] = peakRssMb();
    state.SetLabel(state.range(0) == 1 ? "cold" : "warm");
}
BENCHMARK(BM_CountLast30Days)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// From the menu command to the window painted: construct, count, draw, show.
void BM_OpenStatisticsWindow(benchmark::State& state) {
    for (auto _ : state) {
        if (state.range(0) == 1) dropJournalFromCache();
        QElapsedTimer t;
        t.start();
        auto* window = new MarketingStatisticsWindow;
        window->setAttribute(Qt::WA_DontShowOnScreen);
        if (!window->showLast30Days()) {
            state.SkipWithError("counting failed");
            return;
        }
        window->show();
        window->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        delete window;
        QCoreApplication::processEvents();
    }
    state.counters["peak_rss_MB"] = peakRssMb();
    state.SetLabel(state.range(0) == 1 ? "cold" : "warm");
}
BENCHMARK(BM_OpenStatisticsWindow)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setFont(dialogFont());
    if (!writeData()) {
        std::fprintf(stderr, "statistics_bench: cannot write the data in %s\n", folder.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeMarketingStore();
    std::filesystem::remove_all(folder);
    return 0;
}
