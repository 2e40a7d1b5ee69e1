// Finding companies by their newest note in a marketing journal of 1,000,000 companies
// (1,200,000 entries, so a sixth of them have an older version too), page cache warm, beside
// grep -F over the same newest notes' bytes (one note a line) in the same run; both must
// find the same companies for the texts measured. Runs in a scratch folder under $TMPDIR
// (or /var/tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crm/marketing_store.h"
#include "db/scrambled_file_io.h"
#include "platform/external_program.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace zorvik {
namespace {

constexpr std::uint32_t kBase = 11000001;
constexpr std::uint32_t kCompanies = 1000000;
constexpr std::uint32_t kEntries = 1200000;

const std::vector<std::string>& phrases() {
    static const std::vector<std::string> p = [] {
        std::vector<std::string> v;
        for (const char* s : {"已联系", "下周一再打", "老板不在", "价格太贵", "已发报价单",
                              "需要样品", "不需要", "号码错误", "客户说考虑一下", "月底前回复",
                              "关机", "无人接听", "约了面谈", "发了邮件", "对产品有兴趣"})
            v.push_back(platform::toGbk(s));
        return v;
    }();
    return p;
}

// The journal, the index and, beside them, notes.txt: each company's newest note, a line.
class NotesFolder {
  public:
    NotesFolder() {
        previous_ = platform::currentDirectory();
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp && *tmp ? tmp : "/var/tmp") + "/zorvik-notes-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        platform::setCurrentDirectory(path_);
        std::filesystem::create_directories("user");
        write();
        if (openMarketingStore(platform::currentDirectory(), kCompanies) != 0) std::abort();
    }
    ~NotesFolder() {
        closeMarketingStore();
        platform::setCurrentDirectory(previous_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string notesFile() const { return path_ + "/notes.txt"; }

  private:
    void write() {
        std::vector<std::int32_t> slots(2 * static_cast<std::size_t>(kCompanies));
        std::vector<std::string> newest(kCompanies);
        std::string journal;
        journal.reserve(static_cast<std::size_t>(kEntries) * 80);
        std::mt19937 rng(17);
        for (std::uint32_t e = 0; e < kEntries; ++e) {
            const std::uint32_t company = e < kCompanies ? e : rng() % kCompanies;
            std::string note = std::to_string(rng() % 28 + 1) + platform::toGbk("日:");
            for (int k = 0, words = 1 + static_cast<int>(rng() % 3); k < words; ++k)
                note += phrases()[rng() % phrases().size()];
            if (rng() % 1000 == 0) note += platform::toGbk("要求开增值税发票");
            MarketingEntryHeader h{};
            h.prevOffset = e < kCompanies ? -1 : slots[2 * company];
            h.prevLength = e < kCompanies ? 0 : slots[2 * company + 1];
            h.recordNo = kBase + company;
            h.entryOffset = static_cast<std::int32_t>(journal.size());
            h.entryLength = static_cast<std::int32_t>(kMarketingHeaderSize + note.size());
            h.status = 1;
            h.year = 2026;
            h.month = h.day = 1;
            journal.append(reinterpret_cast<const char*>(&h), sizeof h);
            journal += note;
            slots[2 * company] = h.entryOffset;
            slots[2 * company + 1] = h.entryLength;
            newest[company] = note;
        }
        writeWholeScrambled(platform::pathUnderCurrent(kMarketingJournalTail), journal.data(),
                            static_cast<std::int64_t>(journal.size()));
        writeWholeFile(platform::pathUnderCurrent(kMarketingIndexTail), slots.data(),
                       static_cast<std::int64_t>(slots.size() * sizeof(std::int32_t)), false);
        std::string lines;
        for (const std::string& n : newest) lines += n + "\n";
        writeWholeFile(notesFile(), lines.data(), static_cast<std::int64_t>(lines.size()), false);
    }
    std::string path_, previous_;
};

NotesFolder& folder() {
    static NotesFolder* f = new NotesFolder;  // made once for all the benchmarks of the run
    return *f;
}

const char* const kTexts[] = {"价格太贵", "约了面谈", "增值税发票"};

// How many lines of the notes file grep -F finds `text` in (grep -c, C locale).
long grepCount(const std::string& file, const std::string& text) {
    std::string out;
    if (!platform::runProgramForOutput({"env", "LC_ALL=C", "grep", "-F", "-c", "-e", text, file},
                                       out))
        return 0;  // grep's status 1: no line
    return std::stol(out);
}

void BM_NoteSearchLocal1M(benchmark::State& state) {
    NotesFolder& f = folder();
    const std::string text = platform::toGbk(kTexts[state.range(0)]);
    std::vector<std::uint32_t> found;
    for (auto _ : state) {
        if (!recordsWithNewestNoteContaining(text, found)) state.SkipWithError("not searched");
        benchmark::DoNotOptimize(found.data());
    }
    const long grep = grepCount(f.notesFile(), text);
    if (static_cast<long>(found.size()) != grep) state.SkipWithError("grep -F finds another count");
    state.counters["found"] = static_cast<double>(found.size());
    state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_NoteSearchLocal1M)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The peer: grep -F -c over the newest notes' bytes, a process per search as a user runs it.
void BM_GrepFixedOverNotes1M(benchmark::State& state) {
    NotesFolder& f = folder();
    const std::string text = platform::toGbk(kTexts[state.range(0)]);
    long count = 0;
    for (auto _ : state) count = grepCount(f.notesFile(), text);
    state.counters["found"] = static_cast<double>(count);
    state.SetLabel(kTexts[state.range(0)]);
}
BENCHMARK(BM_GrepFixedOverNotes1M)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvik

BENCHMARK_MAIN();
