// zorvik-build: the database builder's jobs on the command line, one subcommand per job,
// plus `demo`, which writes a complete synthetic database folder. Run with --help.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "builder/catalogue_text.h"
#include "builder/csv_import.h"
#include "builder/demo_generator.h"
#include "builder/index_image_job.h"
#include "builder/industry_index_job.h"
#include "builder/job_progress.h"
#include "builder/numbering_job.h"
#include "builder/region_index_job.h"
#include "builder/scramble_job.h"
#include "builder/split_job.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "platform/version.h"
#include "search/column_files.h"
#include "team/team_init.h"

namespace fs = std::filesystem;
using namespace zorvik;

namespace {

// The text is written by hand, so a command or option changed in main or in a parseArgs call has
// to be changed here too. Help requests print it; a usage error only points to --help.
const char* const kUsage =
    "usage: zorvik-build COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Commands (DATA is a data file or a folder, whose files are taken sorted by path,\n"
    "subfolders included; several DATA are processed in the order given):\n"
    "  demo --records N [--seed S] [--threads T] [--catalogue TEXT] DIR\n"
    "        write a complete database folder of N synthetic companies into DIR\n"
    "        (DIR/config, DIR/data, DIR/user); the same seed gives the same bytes\n"
    "  split OUTDIR DATA...          gather 872-byte raw records into chunks of 100,000\n"
    "                                (OUTDIR/chunk_0000.raw, ...), scrambled\n"
    "  number [--base N | --legacy-base] DATA...\n"
    "                                number plain data files (base 11000001; the legacy\n"
    "                                base is 82285842)\n"
    "  index-image CONFIGDIR DATA... write CONFIGDIR/10200.dcp and 10200.cmn\n"
    "  region-index CONFIGDIR DATA...   write CONFIGDIR/10200.pki and 10200.pib\n"
    "  industry-index CONFIGDIR DATA... write CONFIGDIR/10200.cki and 10200.cib\n"
    "                                (reads the catalogue CONFIGDIR/cat.dat)\n"
    "  scramble DATA...              scramble data files in place\n"
    "  import [--encoding utf-8|gbk] [--region-column NAME] [--industry-column NAME]\n"
    "         [--threads T] [--lenient] [--skip-duplicates] [--progress] FILE.csv DIR\n"
    "        build a complete database folder DIR from a CSV file of companies (header row\n"
    "        of field names or captions; UTF-8, GBK or UTF-16 with BOM; comma, semicolon or\n"
    "        tab separated); a quote left open refuses the file unless --lenient, which\n"
    "        imports the rows as read and lists their lines; rows repeating an earlier\n"
    "        row's company name or telephone, mobile or fax number are listed, and left\n"
    "        out with --skip-duplicates; --progress prints the percentage on lines of its\n"
    "        own, also into a pipe\n"
    "  columns [--if-stale] DIR      write the column files of the database folder DIR\n"
    "                                (DIR/config/10200.kc0 ... 10200.kc6, 10200.kcs);\n"
    "                                --if-stale: only when those there do not fit it\n"
    "  catalogue [--text TEXT] CONFIGDIR\n"
    "                                write CONFIGDIR/cat.dat from a catalogue text file\n"
    "                                (default: the built-in data/industries.txt)\n"
    "  team-init [--database DIR] CONNINFO\n"
    "                                create or upgrade a team's PostgreSQL schema (CONNINFO:\n"
    "                                a libpq connection string or service name, no password);\n"
    "                                with --database, record DIR's company database as the team's\n"
    "\n"
    "Options: --quiet (no progress bar), --help, --version.\n"
    "Results go to standard output; progress, failures and usage errors to standard error.\n"
    "Exit status: 0 done, 1 the job failed, 2 bad arguments or unreadable input.\n";

// Keeps the jobs' messages (GBK) and prints them as UTF-8 once the command is over: on
// standard output when it succeeded, on standard error when it failed, so a failure never
// reads as a result.
class ConsoleMessages : public platform::MessageSink {
  public:
    // A job can call this from its worker thread, hence the lock. The text becomes UTF-8 on
    // arrival, so held_ contains no GBK.
    void showMessage(const std::string& gbkText) override {
        std::lock_guard lock(mutex_);
        held_.push_back(platform::fromGbk(gbkText));
    }
    // The question is kept like any other message and the answer is no, without waiting for input.
    bool askYesNo(const std::string& gbkText, const std::string&) override {
        showMessage(gbkText);
        return false;
    }
    void setWaitCursor(bool) override {}
    // A carriage return and the escape code that erases to the end of the line remove a half-drawn
    // bar, which has no newline of its own. Into a file or pipe nothing is written, so the code
    // does not end up there.
    static void clearProgressLine() {
        if (::isatty(2)) std::fprintf(stderr, "\r\033[K");
    }
    // To be called once the outcome is known, since the flag picks the stream for all held lines
    // at once. The bar is wiped first so that no line starts on top of it.
    void printHeld(bool failed) {
        std::lock_guard lock(mutex_);
        clearProgressLine();
        for (const std::string& line : held_)
            std::fprintf(failed ? stderr : stdout, "%s\n", line.c_str());
        held_.clear();
        std::fflush(nullptr);
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> held_;
};

// Ends the program with status 2 through std::exit, which does not unwind main, so messages held
// by the console stay unprinted. Callers rely on it not returning, as numberArg does when it goes
// on to return v.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "zorvik-build: %s\n(run zorvik-build --help for the usage)\n",
                 message.c_str());
    std::exit(2);
}

// For arguments that are well formed but name something unusable, such as a missing folder: status
// 2 as above, without the hint about --help.
[[noreturn]] void inputError(const std::string& message) {
    std::fprintf(stderr, "zorvik-build: %s\n", message.c_str());
    std::exit(2);
}

// What parseArgs leaves for a command. Options keep their order and repeats, names include the two
// dashes, and a flag is stored with an empty value.
struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;  // name, value
    bool quiet = false;
};

// Splits options ("--name value" for those in `withValue`, "--flag" otherwise) from
// positional arguments; unknown options are refused.
Args parseArgs(int argc, char** argv, int first, const std::vector<std::string>& withValue,
               const std::vector<std::string>& flags) {
    Args a;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A bare -- ends the options: in "split -- out --odd.raw" both later words are positional,
        // though one begins with dashes.
        if (arg == "--") {
            for (++i; i < argc; ++i) a.positional.push_back(argv[i]);
            break;
        }
        if (arg.rfind("--", 0) == 0) {
            std::string value;
            // Both "--seed=7" and "--seed 7" are understood. The first form is cut at its first
            // equals sign, so the value may itself contain one.
            const auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
            if (arg == "--quiet") {
                a.quiet = true;
            } else if (std::find(withValue.begin(), withValue.end(), arg) != withValue.end()) {
                // Without an equals sign the next word is the value, whatever it looks like:
                // "--seed --threads" makes --threads the seed's text, which numberArg then
                // refuses. The bounds test keeps argv[argc], a null pointer, from being made into
                // a string.
                if (eq == std::string::npos) {
                    if (i + 1 >= argc) usageError(arg + " needs a value");
                    value = argv[++i];
                }
                a.options.emplace_back(arg, value);
            } else if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
                a.options.emplace_back(arg, "");
            } else {
                usageError("unknown option " + arg);
            }
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// Returns the first option of that name, so "--seed 1 --seed 2" gives 1. Null means not given,
// while a flag that was given yields a pointer to an empty string: test the pointer, not the text.
// It points into the Args and must not outlive it.
const std::string* option(const Args& a, const std::string& name) {
    for (const auto& [n, v] : a.options)
        if (n == name) return &v;
    return nullptr;
}

std::int64_t numberArg(const std::string& name, const std::string& text, std::int64_t lo,
                       std::int64_t hi) {
    // strtoll sets errno on overflow but does not clear it otherwise. The test matters for --seed,
    // whose upper limit is INT64_MAX: a number too large comes back as exactly that value and
    // would pass the range check.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be used up, so "12x" is refused at the x. Empty text needs its own
    // test because strtoll makes it 0 with nothing left over. Both limits are allowed values.
    if (text.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        usageError(name + " must be a whole number from " + std::to_string(lo) + " to " +
                   std::to_string(hi) + ", not \"" + text + "\"");
    return v;
}

void checkReadable(const std::string& path) {
    // Opening and closing is the whole test; it makes a wrong path end with status 2 before a job
    // has started.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) inputError("cannot read " + path + ": " + std::strerror(errno));
    ::close(fd);
}

// The data files named by the arguments: files as given, folders expanded (sorted).
std::vector<std::string> dataFiles(const std::vector<std::string>& args, std::size_t from) {
    if (args.size() <= from) usageError("no data files given");
    std::vector<std::string> files;
    // Only the files found in one folder are sorted; the arguments keep their order. With folder b
    // holding 2 and 1, followed by file a, the list is b/1, b/2, a. Passing ec keeps a missing
    // path from throwing: it counts as no folder, joins the list and is refused by checkReadable
    // below.
    for (std::size_t i = from; i < args.size(); ++i) {
        std::error_code ec;
        if (fs::is_directory(args[i], ec)) {
            std::vector<std::string> found;
            std::string folder = args[i];
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            listFilesRecursive(folder + "/*.*", found);
            std::sort(found.begin(), found.end());
            if (found.empty()) inputError("the folder " + args[i] + " holds no files");
            files.insert(files.end(), found.begin(), found.end());
        } else {
            files.push_back(args[i]);
        }
    }
    for (const std::string& f : files) checkReadable(f);
    return files;
}

void checkFolder(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) inputError(dir + " is not a folder");
}

// Runs `job` on a thread of its own, handing it the counters to report into, while the
// terminal shows them (or, given `done` and `total`, a bar of the records done).
int runWithProgress(bool quiet, std::size_t fileCount,
                    const std::function<int(JobProgress& progress)>& job,
                    std::atomic<std::int64_t>* done = nullptr, std::int64_t total = 0) {
    JobProgress progress;
    // The worker writes result before it sets finished, and result is read only after join, so a
    // plain int is enough. The job may refer to the caller's locals, since this function does not
    // return before the worker has ended.
    std::atomic<bool> finished{false};
    int result = 0;
    std::thread worker([&] {
        result = job(progress);
        finished = true;
    });
    // Progress goes to standard error, so that is the stream tested for a terminal. When it is
    // hidden, the loop below still runs and only waits, looking at finished every 100 ms.
    const bool show = !quiet && ::isatty(2);
    const auto start = std::chrono::steady_clock::now();
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!show || finished) continue;
        const JobProgress& p = progress;
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A total of 0, as in "demo --records 0", takes the other branch and so never divides.
        // With 250 of 1,000 records done, filled is 250 * 40 / 1000 = 10, giving 10 hashes, 30
        // dots and 25%. The products are 64-bit, as 100 times the 2,000,000,000 records demo
        // allows does not fit in an int.
        if (done && total > 0) {
            const std::int64_t n = done->load();
            const int width = 40;
            const int filled = static_cast<int>(n * width / total);
            std::fprintf(stderr, "\r[%s%s] %3d%% %lld/%lld records, %.0f s",
                         std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(width - filled), '.').c_str(),
                         static_cast<int>(n * 100 / total), static_cast<long long>(n),
                         static_cast<long long>(total), secs);
        } else {
            std::fprintf(stderr, "\rfile %d/%zu, record %d, keys %d, %.0f s", p.files.load() + 1,
                         fileCount, p.records.load(), p.keywords.load(), secs);
        }
    }
    worker.join();
    if (show) ConsoleMessages::clearProgressLine();
    return result;
}

int demoCommand(int argc, char** argv) {
    const Args a =
        parseArgs(argc, argv, 2, {"--records", "--seed", "--threads", "--catalogue"}, {});
    if (a.positional.size() != 1) usageError("demo takes one folder");
    const std::string* records = option(a, "--records");
    if (!records) usageError("demo needs --records N");
    DemoOptions options;
    options.records = numberArg("--records", *records, 0, 2000000000);
    if (const std::string* s = option(a, "--seed"))
        options.seed = static_cast<std::uint64_t>(numberArg("--seed", *s, 0, INT64_MAX));
    if (const std::string* t = option(a, "--threads"))
        options.threads = static_cast<int>(numberArg("--threads", *t, 1, 256));
    // The catalogue is read before the builder starts, so a text that fails to read ends with
    // status 2 and no database folder is begun.
    if (const std::string* c = option(a, "--catalogue")) {
        std::string error;
        if (readCatalogueText(*c, options.catalogue, error) != 0) inputError(error);
    }
    // One counter with two users: the builder gets it through options.recordsDone, and
    // runWithProgress reads it for the bar. The JobProgress handed to the job is ignored, and the
    // file count passed is 0.
    std::atomic<std::int64_t> done{0};
    options.recordsDone = &done;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const int rc = runWithProgress(
        a.quiet, 0,
        [&](JobProgress&) { return buildDemoDatabase(a.positional[0], options, error); }, &done,
        options.records);
    if (rc != 0) {
        std::fprintf(stderr, "zorvik-build: demo failed: %s\n", error.c_str());
        return 1;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("demo database of %lld records written to %s in %.1f s\n",
                static_cast<long long>(options.records), a.positional[0].c_str(), secs);
    return 0;
}

// For items a, b, c and a limit of 2 the result is "a, b, ... (1 more)". An empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) out += (i ? ", " : "") + items[i];
    if (items.size() > limit) out += ", ... (" + std::to_string(items.size() - limit) + " more)";
    return out;
}

// Runs the import on a thread of its own; the terminal shows a bar, --progress lines.
int importCommand(int argc, char** argv) {
    const Args a = parseArgs(argc, argv, 2,
                             {"--encoding", "--region-column", "--industry-column", "--threads"},
                             {"--progress", "--lenient", "--skip-duplicates"});
    if (a.positional.size() != 2) usageError("import takes a CSV file and a database folder");
    CsvImportOptions options;
    if (const std::string* e = option(a, "--encoding")) {
        std::string v = *e;
        // Lower case makes GBK and Utf-8 acceptable too. tolower is undefined for most negative
        // values, which a plain char of a non-ASCII argument can have, hence the unsigned char.
        std::transform(v.begin(), v.end(), v.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (v == "utf-8" || v == "utf8")
            options.encoding = CsvEncoding::utf8;
        else if (v == "gbk" || v == "cp936")
            options.encoding = CsvEncoding::gbk;
        else
            usageError("--encoding must be utf-8 or gbk, not \"" + *e + "\"");
    }
    if (const std::string* r = option(a, "--region-column")) options.regionColumn = *r;
    if (const std::string* i = option(a, "--industry-column")) options.industryColumn = *i;
    if (const std::string* t = option(a, "--threads"))
        options.threads = static_cast<int>(numberArg("--threads", *t, 1, 256));
    options.lenient = option(a, "--lenient") != nullptr;
    options.skipDuplicates = option(a, "--skip-duplicates") != nullptr;
    const bool lines = option(a, "--progress") != nullptr;
    std::atomic<int> percent{0};
    options.percent = &percent;
    CsvImportSummary summary;
    std::string error;
    CsvImportFailure failure = CsvImportFailure::none;
    std::atomic<bool> finished{false};
    int rc = 0;
    const auto start = std::chrono::steady_clock::now();
    // Works like runWithProgress, but with a percentage in place of the record counters. The other
    // results (rc, summary, error, failure) belong to the worker until join and are read only
    // after it.
    std::thread worker([&] {
        rc = importCsvDatabase(a.positional[0], a.positional[1], options, summary, error, failure);
        finished = true;
    });
    // --progress replaces the bar and needs no terminal; --quiet silences the bar but not those
    // lines.
    const bool bar = !a.quiet && !lines && ::isatty(2);
    int printed = -1;
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (finished) break;
        const int p = percent.load();
        // A line is printed only when the percentage has changed; printed starts at -1 so that 0%
        // can appear as well. The flush is there because standard output into a pipe is normally
        // buffered in blocks, and a reading program would get the lines late.
        if (lines && p != printed) {
            std::printf("%d%%\n", p);
            std::fflush(stdout);
            printed = p;
        } else if (bar) {
            const int width = 40, filled = p * width / 100;
            std::fprintf(stderr, "\r[%s%s] %3d%%",
                         std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(width - filled), '.').c_str(), p);
        }
    }
    worker.join();
    if (bar) ConsoleMessages::clearProgressLine();
    // Status 2 goes with input that was refused before anything was written; the other failures
    // give 1, and their message makes no such promise.
    if (rc != 0) {
        std::fprintf(stderr, "zorvik-build: import of %s failed: %s%s\n", a.positional[0].c_str(),
                     error.c_str(),
                     failure == CsvImportFailure::badInput ? " (nothing was written)" : "");
        return failure == CsvImportFailure::badInput ? 2 : 1;
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The loop prints nothing once it sees the job is over, so the closing percentage comes from
    // here, after success is known.
    if (lines) std::printf("100%%\n");
    const char* sep = summary.separator == '\t'  ? "tab"
                      : summary.separator == ';' ? "semicolon"
                                                 : "comma";
    std::printf("imported %lld companies from %s (%s, %s separated) into %s in %.1f s\n",
                static_cast<long long>(summary.imported), a.positional[0].c_str(),
                summary.encodingName.c_str(), sep, a.positional[1].c_str(), secs);
    std::printf("columns used: %s\n", joined(summary.usedColumns, 100).c_str());
    if (!summary.unknownColumns.empty())
        std::printf("unknown columns, ignored: %s\n", joined(summary.unknownColumns, 100).c_str());
    if (!summary.ignoredColumns.empty())
        std::printf("columns not stored (numbers are given anew; repeats): %s\n",
                    joined(summary.ignoredColumns, 100).c_str());
    std::printf("fields cut to their width: %lld\n", static_cast<long long>(summary.cutFields));
    std::printf("characters GBK cannot hold, written as \"?\": %lld\n",
                static_cast<long long>(summary.replacedCharacters));
    if (summary.badNumbers)
        std::printf("number fields without a number, written as 0: %lld\n",
                    static_cast<long long>(summary.badNumbers));
    std::vector<std::string> skipped;
    for (int line : summary.skippedLines) skipped.push_back(std::to_string(line));
    std::printf("rows without a company name, skipped: %zu%s%s%s\n", skipped.size(),
                skipped.empty() ? "" : " (lines ", joined(skipped, 100).c_str(),
                skipped.empty() ? "" : ")");
    std::vector<std::string> open;
    for (int line : summary.straddlingQuoteLines) open.push_back(std::to_string(line));
    if (!open.empty())
        std::printf("warning: a quote left open, imported as read: %zu (lines %s)\n", open.size(),
                    joined(open, 100).c_str());
    // The rows are listed whether they were imported or left out; only the wording changes. At
    // most 100 are shown, so 130 repeats end with "... (30 more)".
    if (!summary.duplicateRows.empty()) {
        std::printf("rows repeating an earlier row, %s: %zu\n",
                    options.skipDuplicates ? "left out" : "imported", summary.duplicateRows.size());
        const std::size_t shown = std::min<std::size_t>(summary.duplicateRows.size(), 100);
        for (std::size_t i = 0; i < shown; ++i) {
            const CsvDuplicateRow& d = summary.duplicateRows[i];
            std::printf("  line %d repeats line %d (%s \"%s\")\n", d.line, d.earlierLine,
                        d.byNumber ? "number" : "company name", d.value.c_str());
        }
        if (summary.duplicateRows.size() > shown)
            std::printf("  ... (%zu more)\n", summary.duplicateRows.size() - shown);
    }
    return 0;
}

int catalogueCommand(int argc, char** argv) {
    const Args a = parseArgs(argc, argv, 2, {"--text"}, {});
    if (a.positional.size() != 1) usageError("catalogue takes one config folder");
    checkFolder(a.positional[0]);
    std::vector<MajorCategory> majors;
    std::string error;
    const std::string* text = option(a, "--text");
    // The text is parsed completely before writeCatalogueFile is called, so a faulty one ends with
    // status 2 and leaves an existing cat.dat alone. Failing to write gives status 1.
    const int parsed = text ? readCatalogueText(*text, majors, error)
                            : parseCatalogueText(builtinCatalogueText(), majors, error);
    if (parsed != 0) inputError(error);
    const std::string path = a.positional[0] + "/cat.dat";
    if (writeCatalogueFile(path, majors) != 0) {
        std::fprintf(stderr, "zorvik-build: cannot write %s\n", path.c_str());
        return 1;
    }
    std::size_t minors = 0;
    for (const MajorCategory& m : majors) minors += m.minors.size();
    std::printf("%s: %zu major and %zu minor categories\n", path.c_str(), majors.size(), minors);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ConsoleMessages console;
    platform::setMessageSink(&console);
    if (platform::answeredVersion("zorvik-build", argc, argv)) return 0;
    if (argc < 2) usageError("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // All words after the command are searched before any is parsed, so a command line with --help
    // starts no job, even if the rest of it is wrong.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    int rc = 0;
    if (command == "demo") {
        rc = demoCommand(argc, argv);
    } else if (command == "import") {
        // import prints its own report and tells status 2 from 1, which the shared ending would
        // turn into 1, so it returns from here. The sink is taken out first because console is
        // about to go out of scope.
        const int status = importCommand(argc, argv);
        platform::setMessageSink(nullptr);
        return status;
    } else if (command == "catalogue") {
        rc = catalogueCommand(argc, argv);
    } else if (command == "split") {
        const Args a = parseArgs(argc, argv, 2, {}, {});
        if (a.positional.size() < 2) usageError("split needs an output folder and data files");
        checkFolder(a.positional[0]);
        const auto files = dataFiles(a.positional, 1);
        rc = runWithProgress(a.quiet, files.size(), [&](JobProgress& progress) {
            return runSplitJob(files, a.positional[0], platform::messages(), progress);
        });
    } else if (command == "number") {
        const Args a = parseArgs(argc, argv, 2, {"--base"}, {"--legacy-base"});
        // --base beats --legacy-base whatever their order on the line, because it is looked up
        // last. Its upper limit keeps the base within a signed 32-bit number too.
        std::uint32_t base = kDefaultNumberingBase;
        if (option(a, "--legacy-base")) base = kLegacyNumberingBase;
        if (const std::string* b = option(a, "--base"))
            base = static_cast<std::uint32_t>(numberArg("--base", *b, 1, 0x7FFFFFFF));
        const auto files = dataFiles(a.positional, 0);
        rc = runWithProgress(a.quiet, files.size(), [&](JobProgress& progress) {
            return runNumberingJob(files, platform::messages(), progress, base);
        });
    } else if (command == "index-image" || command == "region-index" ||
               command == "industry-index") {
        const Args a = parseArgs(argc, argv, 2, {}, {});
        if (a.positional.size() < 2) usageError(command + " needs a config folder and data files");
        const std::string config = a.positional[0];
        checkFolder(config);
        // Of the commands in this branch only the industry index needs the catalogue. Testing it
        // here turns a missing cat.dat into status 2 before the job starts.
        if (command == "industry-index") checkReadable(config + "/cat.dat");
        const auto files = dataFiles(a.positional, 1);
        rc = runWithProgress(a.quiet, files.size(), [&](JobProgress& progress) {
            if (command == "index-image")
                return runIndexImageJob(files, config, platform::messages(), progress);
            if (command == "region-index")
                return runRegionIndexJob(files, config, platform::messages(), progress);
            return runIndustryIndexJob(files, config, platform::messages(), progress);
        });
    } else if (command == "columns") {
        const Args a = parseArgs(argc, argv, 2, {}, {"--if-stale"});
        if (a.positional.size() != 1) usageError("columns takes one database folder");
        checkFolder(a.positional[0]);
        std::string error;
        // The existing files are compared with the folder only when --if-stale is given. If they
        // fit, nothing is written and the command succeeds; without the option the writer runs in
        // any case.
        const bool keep =
            option(a, "--if-stale") != nullptr && columnFilesFitFolder(a.positional[0]);
        rc = keep ? 0 : writeColumnFilesForFolder(a.positional[0], nullptr, error);
        if (rc != 0) std::fprintf(stderr, "zorvik-build: columns failed: %s\n", error.c_str());
    } else if (command == "scramble") {
        const Args a = parseArgs(argc, argv, 2, {}, {});
        // The job changes the files in place, so the list is complete and each file has been
        // opened once for reading before the first is touched.
        const auto files = dataFiles(a.positional, 0);
        rc = runWithProgress(a.quiet, files.size(), [&](JobProgress& progress) {
            return runScrambleJob(files, platform::messages(), progress);
        });
    } else if (command == "team-init") {
        const Args a = parseArgs(argc, argv, 2, {"--database"}, {});
        if (a.positional.size() != 1) usageError("team-init takes one connection string");
        const std::string* folder = option(a, "--database");
        std::string report;
        const int r =
            team::initTeamDatabase(a.positional[0], folder ? *folder : std::string(), report);
        std::fprintf(r == 0 ? stdout : stderr, "%s%s\n",
                     r == 0 ? "" : "zorvik-build: team-init: ", report.c_str());
        // Status 2 has to leave here, since the end of main turns every nonzero rc into 1.
        if (r == 2) return 2;
        rc = r;
    } else {
        usageError("unknown command \"" + command + "\"");
    }
    // The sink is cleared because console is a local of main; printHeld works on the object itself
    // and does not need it installed.
    platform::setMessageSink(nullptr);
    console.printHeld(rc != 0);
    return rc == 0 ? 0 : 1;
}
