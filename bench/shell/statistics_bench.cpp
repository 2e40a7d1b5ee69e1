// The window "营销统计" on a journal of 1,000,000 marketing entries: counting the last 30
// days from the journal (one front-to-back read), opening the window (count, both charts and
// the table drawn, shown) and regrouping it (by week, by month, by person, back by day;
// nothing is recounted). The journal, its index and the categories are written by this
// program into a folder of its own (under ZORVIK_BENCH_DIR, default /tmp): 200,000
// companies, 1,000,000 entries over 60 days, a note of 30 to 90 bytes each, 20,000
// companies filed in the five categories. "cold" drops the journal from the page cache
// before each run. peak_rss_MB is the whole process's peak, generation included.
//
// The same with a team: a private PostgreSQL server (scripts/test-postgres.sh) holds the
// same 1,000,000 versions (by 20 authors) and filings; the window counts them on the server
// over loopback TCP. Before measuring, the team's counts per day and status and its pie are
// checked against the local journal's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/qt/dialog_units.h"
#include "app/statistics/marketing_statistics_window.h"
#include "crm/china_time.h"
#include "crm/customer_store.h"
#include "crm/marketing_statistics.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "postgres_server.h"
#include "startup/workspace.h"
#include "team/database_identity.h"
#include "team/pg_connection.h"
#include "team/team_store.h"

using namespace zorvik;

namespace {

// What the benchmarked commands show and write, recorded; never destroyed, as background
// threads (the column files, the advertisements) may still write at exit.
platform::RecordingMessageSink& benchMessages = *new platform::RecordingMessageSink;
platform::RecordingWindowFields& benchFields = *new platform::RecordingWindowFields;
platform::RecordingUrlOpener& benchUrls = *new platform::RecordingUrlOpener;

// The folder's workspace the windows are given (never destroyed, like the window's own).
Workspace& benchWorkspace() {
    static Workspace* workspace = new Workspace(platform::currentDirectory());
    return *workspace;
}

constexpr std::uint32_t kCompanies = 200000;
constexpr int kEntries = 1000000;
constexpr int kDays = 60;

std::string folder;
std::unique_ptr<Workspace> work;  // of `folder`, made by writeData: its user data and store
std::int64_t journalBytes = 0;

// What the journal holds, for the team's copy: one per entry, in journal order.
struct Saved {
    std::uint32_t recordNo;
    std::int32_t day;
    std::uint8_t hour, status;
};
std::vector<Saved> saved;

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
    work = std::make_unique<Workspace>(folder);

    std::vector<std::int32_t> newestOffset(kCompanies, -1), newestLength(kCompanies, 0);
    std::mt19937 random(42);
    saved.reserve(kEntries);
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
        // Later entries of a day are later in it, as saves are (so the newest version of a
        // company is the same by journal order and by time).
        const std::int64_t intoDay = static_cast<std::int64_t>(i) * kDays % kEntries;
        h.hour = static_cast<std::uint8_t>(9 + intoDay * 9 / kEntries);
        block.append(reinterpret_cast<const char*>(&h), sizeof h);
        block += note;
        saved.push_back({h.recordNo, static_cast<std::int32_t>(day), h.hour,
                         static_cast<std::uint8_t>(h.status)});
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
    if (work->marketing().open(platform::currentDirectory(), kCompanies) != 0) return false;

    if (work->userData().load(platform::currentDirectory(), benchMessages, work->errors()) != 0)
        return false;
    UserData filed = work->userData().data();
    for (std::uint32_t c = 0; c < 20000; ++c)
        filed.categories[c % filed.categories.size()].entries.push_back(
            RecordLocator{kFirstRecordNo + c * 7, 0, 0, 1});
    return work->userData().commit(std::move(filed)) == 0;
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
        if (computeMarketingStatistics(work->marketing(), work->userData().data(), today - 29,
                                       today, s) != 0 ||
            s.entriesRead != kEntries) {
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
void openWindow(benchmark::State& state, bool cold) {
    for (auto _ : state) {
        if (cold) dropJournalFromCache();
        QElapsedTimer t;
        t.start();
        auto* window = new MarketingStatisticsWindow(
            *work, platform::WindowPorts{benchMessages, benchFields, benchUrls});
        window->setAttribute(Qt::WA_DontShowOnScreen);
        if (!window->showLast30Days()) {
            state.SkipWithError("counting failed");
            return;
        }
        window->show();
        while (window->counting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        delete window;
        QCoreApplication::processEvents();
    }
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_OpenStatisticsWindow(benchmark::State& state) {
    openWindow(state, state.range(0) == 1);
    state.SetLabel(state.range(0) == 1 ? "cold" : "warm");
}
BENCHMARK(BM_OpenStatisticsWindow)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One change of the grouping in the open window, until it is painted again: by week, by
// month, by person, back by day, in turn (each its own iteration).
void regroupWindow(benchmark::State& state) {
    MarketingStatisticsWindow window(*work,
                                     platform::WindowPorts{benchMessages, benchFields, benchUrls});
    window.setAttribute(Qt::WA_DontShowOnScreen);
    if (!window.showLast30Days()) {
        state.SkipWithError("counting failed");
        return;
    }
    window.show();
    while (window.counting()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        switch (step++ % 4) {
            case 0:
                window.groupingList()->setCurrentIndex(1);
                break;
            case 1:
                window.groupingList()->setCurrentIndex(2);
                break;
            case 2:
                window.byPersonBox()->setChecked(true);
                break;
            default:
                window.byPersonBox()->setChecked(false);
                window.groupingList()->setCurrentIndex(0);
                break;
        }
        window.repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["people"] = static_cast<double>(window.statistics().people.size());
}

void BM_RegroupStatisticsWindow(benchmark::State& state) { regroupWindow(state); }
BENCHMARK(BM_RegroupStatisticsWindow)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The team: a private server holding the journal's versions and the filings.
struct BenchTeam {
    std::unique_ptr<testing::PostgresServer> server;
    std::string passfile;
    std::unique_ptr<team::TeamStore> store;
    std::unique_ptr<CustomerStore> local;  // the store installed before
    bool ready = false;
};
BenchTeam* team_ = nullptr;

std::string isoTime(std::int32_t day, int hour) {
    return isoDate(day) + " " + (hour < 10 ? "0" : "") + std::to_string(hour) + ":00:00+08";
}

bool sameCounts(const MarketingStatistics& a, const MarketingStatistics& b) {
    if (a.callsPerDay != b.callsPerDay || a.categories.size() != b.categories.size()) return false;
    for (std::size_t c = 0; c < a.categories.size(); ++c)
        if (a.categories[c].companies != b.categories[c].companies) return false;
    return true;
}

// Starts the server once, copies the journal and the filings into it, joins as alice.
BenchTeam& benchTeam() {
    if (team_ != nullptr) return *team_;
    team_ = new BenchTeam;
    BenchTeam& t = *team_;
    t.server = std::make_unique<testing::PostgresServer>();
    if (!t.server->started() || !testing::prepareTeamDatabase(*t.server, "")) return t;
    DatabaseIdentity id;
    id.recordCount = kCompanies;
    id.name = "bench";
    id.contentSample = 1;
    if (!t.server->admin("INSERT INTO company_database (record_total, database_name, "
                         "content_identity) VALUES (" +
                             std::to_string(kCompanies) + ", '\\x62656e6368', '" +
                             contentIdentityText(id) + "')",
                         "team"))
        return t;
    t.passfile = folder + "/pgpass";
    std::ofstream(t.passfile) << "127.0.0.1:" << t.server->port() << ":team:alice:alice-pw\n";
    ::chmod(t.passfile.c_str(), 0600);

    team::PgConnection admin;
    if (!admin.connect(t.server->socketConninfo("zorvik_admin"))) return t;
    std::string rows;
    char id36[40];
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const Saved& e = saved[i];
        std::snprintf(id36, sizeof id36, "00000000-0000-4000-8000-%012zx", i);
        rows += id36;
        rows += '\t' + std::to_string(e.recordNo) + '\t' + std::to_string(e.status) +
                "\t\\\\x6e\t" + isoTime(e.day, e.hour) + "\tsales" +
                std::to_string(1 + e.recordNo % 20) + '\n';
        if (rows.size() > (16 << 20) || i + 1 == saved.size()) {
            if (!admin.copyIn("COPY marketing_versions (change_id, record_no, status, note, "
                              "changed_at, author) FROM STDIN",
                              rows))
                return t;
            rows.clear();
        }
    }
    // The filings as the local user data holds them, in filing order.
    const std::vector<CustomerCategory>& categories = work->userData().data().categories;
    for (std::size_t c = 0; c < categories.size(); ++c)
        for (const RecordLocator& e : categories[c].entries)
            rows += std::to_string(c + 1) + '\t' + std::to_string(e.recordNo) + "\t0\t0\t1\n";
    if (!admin.copyIn("COPY category_entries (category_id, record_no, file_offset, file_no, "
                      "live_flag) FROM STDIN",
                      rows) ||
        !admin.exec("VACUUM ANALYZE marketing_versions").ok())
        return t;

    const std::int64_t today = chinaToday();
    MarketingStatistics alone;
    if (work->customers().countMarketing(today - 29, today, alone) != 0) return t;
    t.store = std::make_unique<team::TeamStore>(
        t.server->tcpConninfo("alice", t.passfile), folder + "/user", id, work->userData(),
        work->marketing(), work->callbacks(), benchMessages, benchFields);
    if (!t.store->start()) return t;
    MarketingStatistics together;
    if (t.store->countMarketing(today - 29, today, together) != 0) return t;
    if (!sameCounts(alone, together) || together.people.size() != 20) {
        std::fprintf(stderr,
                     "statistics_bench: the team counts otherwise than the journal (days %d, "
                     "categories %d, people %zu)\n",
                     alone.callsPerDay == together.callsPerDay,
                     alone.categories.size() == together.categories.size(), together.people.size());
        return t;
    }
    t.ready = true;
    return t;
}

// Runs `body` with the team's store installed.
template <class Body>
void withTeam(benchmark::State& state, Body body) {
    BenchTeam& t = benchTeam();
    if (!t.ready) {
        state.SkipWithError("no team server");
        return;
    }
    std::unique_ptr<CustomerStore> previous = work->customerStores().install(std::move(t.store));
    body();
    t.store.reset(static_cast<team::TeamStore*>(
        work->customerStores().install(std::move(previous)).release()));
}

void BM_OpenStatisticsWindowTeam(benchmark::State& state) {
    withTeam(state, [&] { openWindow(state, false); });
    state.SetLabel("team");
}
BENCHMARK(BM_OpenStatisticsWindowTeam)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RegroupStatisticsWindowTeam(benchmark::State& state) {
    withTeam(state, [&] { regroupWindow(state); });
    state.SetLabel("team");
}
BENCHMARK(BM_RegroupStatisticsWindowTeam)
    ->Iterations(20)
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
    if (team_ != nullptr) {
        team_->store.reset();
        team_->server.reset();
    }
    work.reset();  // closes its marketing store
    std::filesystem::remove_all(folder);
    return 0;
}
