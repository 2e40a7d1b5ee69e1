// Temporary files that killed exports left behind: the next export into the folder removes
// those of its own kind and nothing else.
#include "exchange/export_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "db/database_state.h"
#include "exchange/export_sink.h"
#include "exchange/result_export.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::ScopedTempDir;
using testing::writePlainFile;

// Gives `path` (not followed) a modification time an hour ago.
void makeOld(const std::string& path) {
    // Both the access and the modification time are set. AT_SYMLINK_NOFOLLOW ages a link itself;
    // without it the symbolic link row would age the file it points to.
    const struct timespec times[2] = {{std::time(nullptr) - 3600, 0},
                                      {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(ExportLeftovers, OnlyTheTemporaryNameIsRecognised) {
    struct Row {
        const char* name;
        bool ours;
    };
    // An accepted name is a dot, at least one character, a dot, exactly eight lower-case hex
    // digits and .part. Each rejected row breaks one part of that.
    const Row rows[] = {
        {".list.csv.0a1b2c3d.part", true},   {".x.00000000.part", true},
        {".名单.xlsx.ffffffff.part", true},  {"list.csv.0a1b2c3d.part", false},  // not hidden
        {"..0a1b2c3d.part", false},                                              // no name
        {".list.csv.0A1B2C3D.part", false},   // upper-case digits
        {".list.csv.0a1b2c3.part", false},    // seven digits
        {".list.csv.0a1b2c3d0.part", false},  // nine digits
        {".list.csv.0a1b2c3g.part", false},   // not hex
        {".list.csv.0a1b2c3d.part~", false},  // another suffix
        {".list.csv-0a1b2c3d.part", false},   // no dot before the digits
        {".list.csv.0a1b2c3d.PART", false},
    };
    for (const Row& r : rows) EXPECT_EQ(isExportTemporaryName(r.name), r.ours) << r.name;
}

// The ways an entry of a temporary name can lie in the folder; only a quiet, unlocked file
// of our own goes.
TEST(ExportLeftovers, OnlyQuietUnlockedFilesOfOurOwnAreRemoved) {
    ScopedTempDir dir;
    fs::create_directory("out");
    writePlainFile("elsewhere.txt", "keep");
    // One entry of the folder: make creates it under the given name, old says whether it is then
    // aged by an hour, and removed is what the sweep should do with it.
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;
        bool old;
        bool removed;
    };
    // Child processes that keep a file held; they must outlive the first sweep and are killed
    // after it.
    std::vector<pid_t> holders;
    std::vector<Row> rows = {
        {"a leftover", [](const std::string& p) { writePlainFile(p, "half"); }, true, true},
        {"an empty leftover", [](const std::string& p) { writePlainFile(p, ""); }, true, true},
        {"a file written just now", [](const std::string& p) { writePlainFile(p, "x"); }, false,
         false},
        {"a file a running export holds",
         [&](const std::string& p) {
             // The holder is a separate process, as a running export would be. The pipe makes the
             // parent wait until the hold is in place; otherwise the sweep could run first and
             // take the file.
             writePlainFile(p, "busy");
             int ready[2];
             ASSERT_EQ(::pipe(ready), 0);
             const pid_t child = ::fork();
             if (child == 0) {
                 const int fd = ::open(p.c_str(), O_RDWR);
                 // The child leaves through _exit, so it runs none of the destructors or exit
                 // handlers it inherited from the test process.
                 if (fd < 0 || !holdExportTemporary(fd)) _exit(1);
                 if (::write(ready[1], "y", 1) != 1) _exit(1);
                 ::pause();
                 _exit(0);
             }
             char c = 0;
             // Blocks until the child reports its hold.
             ASSERT_EQ(::read(ready[0], &c, 1), 1);
             ::close(ready[0]);
             ::close(ready[1]);
             holders.push_back(child);
         },
         true, false},
        {"a symbolic link",
         [](const std::string& p) { fs::create_symlink(fs::absolute("elsewhere.txt"), p); }, true,
         false},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, true, false},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true,
         false},
    };
    if (::geteuid() == 0)  // only root can give a file away
        rows.push_back({"another user's file",
                        [](const std::string& p) {
                            writePlainFile(p, "theirs");
                            ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0);
                        },
                        true, false});
    else
        std::printf("not root: the row of another user's file is left out\n");
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        char name[64];
        // The index keeps the names apart and %08zx pads to eight lower-case digits: row 0 becomes
        // out/.list0.csv.000000a0.part. Every row thus has a recognised name, and only its kind,
        // age, owner or hold can save it.
        std::snprintf(name, sizeof name, "out/.list%zu.csv.%08zx.part", i, i + 0xa0);
        paths.push_back(name);
        rows[i].make(name);
        // Ageing comes after make, because creating or writing the entry sets its time to now.
        if (rows[i].old) makeOld(name);
    }
    // Aged as well, so that only its suffix keeps it from being removed.
    writePlainFile("out/.list.csv.0a1b2c3d.tmp", "not ours");
    makeOld("out/.list.csv.0a1b2c3d.tmp");

    int expected = 0;
    for (const Row& r : rows) expected += r.removed ? 1 : 0;
    EXPECT_EQ(removeExportLeftovers("out"), expected);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // symlink_status looks at the link itself; following it would report a link with a deleted
        // target as gone.
        const bool gone = fs::symlink_status(paths[i]).type() == fs::file_type::not_found;
        EXPECT_EQ(gone, rows[i].removed) << rows[i].what;
    }
    EXPECT_TRUE(fs::exists("out/.list.csv.0a1b2c3d.tmp"));
    EXPECT_EQ(readPlainFile("elsewhere.txt"), "keep");
    // SIGKILL gives the child no chance to tidy up. Waiting for it ensures that its descriptors
    // are closed, and its hold released, before the second sweep.
    for (pid_t child : holders) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Its export gone, the held file is a leftover too.
    EXPECT_EQ(removeExportLeftovers("out"), 1);
}

// A small open database and an empty out folder for exports. Members are destroyed in reverse
// order, so db goes before the stores it was opened with and before the temporary folder.
class ExportIntoAFolder : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        // The database has to be on disk before openDatabase reads the current directory.
        testing::writeNumberedDatabase(200, 1);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        fs::create_directory("out");
    }
    ScopedTempDir dir;
    MarketingStore marketing;  // opened with the database
    ErrorSlot errors;          // what the open and the loads record
    DatabaseState db;
};

TEST_F(ExportIntoAFolder, TheNextExportRemovesAKilledOnesFile) {
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::xlsx}) {
        // The leftover belongs to another target than out/new and carries a CSV name in both
        // rounds, so the XLSX export must clear it too: the sweep goes by the name's shape, not by
        // target or format.
        const std::string leftover = "out/.old.csv.12345678.part";
        writePlainFile(leftover, std::string(100000, 'x'));
        // Without this the file would count as just written and be kept.
        makeOld(leftover);
        ExportProgress progress;
        std::int64_t written = 0;
        std::string error;
        ASSERT_EQ(exportRecords(db, currentResultLocators(db), format, "out/new", progress, written,
                                error, *makeJournalBatchReader(marketing)),
                  ExportOutcome::done)
            << error;
        EXPECT_FALSE(fs::exists(leftover));
        EXPECT_TRUE(fs::exists("out/new"));
        // Cleared so that the next round's check cannot pass on this round's file.
        fs::remove("out/new");
    }
}

// A sink holds its temporary file from begin() to the end, so an export that starts
// meanwhile (in this process or another) leaves it alone, however long it lies still.
TEST_F(ExportIntoAFolder, ARunningExportsFileIsKept) {
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::xlsx}) {
        std::unique_ptr<ExportSink> sink = format == ExportFormat::csv
                                               ? makeCsvExportSink("out/list")
                                               : makeXlsxExportSink("out/list");
        std::string error;
        ExportCells cells;
        ASSERT_TRUE(sink->begin(cells, error)) << error;
        std::string temporary;
        // The folder holds a single entry here, the sink's temporary file, since each round
        // removes its finished export.
        for (const auto& e : fs::directory_iterator("out")) temporary = e.path().string();
        ASSERT_TRUE(isExportTemporaryName(fs::path(temporary).filename().string())) << temporary;
        // With the file aged, only the sink's hold protects it. The sweep runs in the same process
        // as the sink, so the hold must also work there; POSIX fcntl record locks, for one, do not
        // conflict within a process.
        makeOld(temporary);
        EXPECT_EQ(removeExportLeftovers("out"), 0);
        ASSERT_TRUE(fs::exists(temporary));
        // The sink must still be usable after the sweep: a row is encoded into the chunk, the
        // chunk is sealed and written, and finish leaves the export under its final name.
        ExportChunk chunk;
        std::string scratch;
        sink->encodeRow(cells, chunk, scratch);
        sink->sealChunk(chunk);
        ASSERT_TRUE(sink->writeChunk(chunk, error)) << error;
        ASSERT_TRUE(sink->finish(error)) << error;
        EXPECT_TRUE(fs::exists("out/list"));
        fs::remove("out/list");
    }
}

}  // namespace
}  // namespace zorvik
