// One running program per user and database folder: the names of a folder's lock and
// socket, and who holds the lock.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

// The folders of one test. The order of the members matters: both paths are built from dir, so it
// must come first, and being first it is also destroyed last. The config folder inside the
// database lets a test spell the same folder as db/config/.. too.
struct Folders {
    ScopedTempDir dir;
    std::string runtime = dir.path() + "/runtime";
    std::string database = dir.path() + "/db";
    Folders() {
        fs::create_directories(runtime);
        fs::create_directories(database + "/config");
    }
};

// One pair of names is the base, and every row is compared with it: another spelling of the folder
// must give the same pair, another user or another folder a different one.
TEST(InstanceLockTest, NamesDependOnTheCanonicalFolderAndTheUser) {
    Folders f;
    fs::create_directories(f.dir.path() + "/other");
    fs::create_symlink(f.database, f.dir.path() + "/link");
    // The user id is a plain argument, so 1000 need not be the user who runs the test.
    const InstanceNames names = instanceNames(f.runtime, f.database, 1000);
    ASSERT_FALSE(names.lockPath.empty());
    // rfind from position 0 can match at the start alone, so this asks whether the path begins
    // with that prefix.
    EXPECT_EQ(names.lockPath.rfind(f.runtime + "/zorvik-", 0), 0u) << names.lockPath;
    EXPECT_NE(names.lockPath, names.socketPath);
    // On Linux the address has 108 bytes for the path, so 107 characters and the closing zero are
    // the most that fit.
    EXPECT_LT(names.socketPath.size(), 108u);  // fits a local socket address

    struct Spelling {
        std::string folder;
        uid_t user;
        bool same;
    };
    const Spelling spellings[] = {
        {f.database, 1000, true},
        {f.database + "/", 1000, true},
        {f.database + "/config/..", 1000, true},
        {f.dir.path() + "/link", 1000, true},
        {f.dir.path() + "/./db", 1000, true},
        {f.database, 1001, false},
        {f.dir.path() + "/other", 1000, false},
    };
    // Lock and socket must agree in each row; if only one of them changed, a second start could
    // find the lock held and then ask at the wrong socket.
    for (const Spelling& s : spellings) {
        const InstanceNames other = instanceNames(f.runtime, s.folder, s.user);
        EXPECT_EQ(other.lockPath == names.lockPath, s.same) << s.folder << " user " << s.user;
        EXPECT_EQ(other.socketPath == names.socketPath, s.same) << s.folder << " user " << s.user;
    }
    // A database folder that does not exist and an empty runtime folder both give an empty lock
    // path, which a caller can test for.
    EXPECT_TRUE(instanceNames(f.runtime, f.dir.path() + "/missing", 1000).lockPath.empty());
    EXPECT_TRUE(instanceNames("", f.database, 1000).lockPath.empty());
}

// The inner block is the lifetime of the owning lock: claims made inside it are refused, and the
// one made after it succeeds.
TEST(InstanceLockTest, TheFirstClaimOwnsAndLaterOnesLearnItsProcessId) {
    Folders f;
    const InstanceNames names = instanceNames(f.runtime, f.database, ::getuid());
    {
        InstanceLock first = InstanceLock::claim(names.lockPath);
        ASSERT_EQ(first.state(), InstanceLock::State::owned);
        // Claimed from the same process on purpose. A lock that counts per process, as POSIX
        // record locks do, would let this second claim through.
        InstanceLock second = InstanceLock::claim(names.lockPath);
        EXPECT_EQ(second.state(), InstanceLock::State::heldByOther);
        EXPECT_EQ(second.holderPid(), static_cast<long>(::getpid()));

        // Another process sees the same.
        const pid_t child = ::fork();
        // The child reports through its exit status, since a failed EXPECT in it would not reach
        // the parent's results. _Exit keeps it from running the rest of the test or the
        // destructors of the objects it inherited.
        if (child == 0) {
            InstanceLock seen = InstanceLock::claim(names.lockPath);
            std::_Exit(seen.state() == InstanceLock::State::heldByOther &&
                               seen.holderPid() == ::getppid()
                           ? 0
                           : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // Ownership goes along with the move. The claim two lines below is made while both objects
        // exist, so it would succeed if the move had let the lock go.
        InstanceLock moved = std::move(first);
        EXPECT_EQ(moved.state(), InstanceLock::State::owned);
        EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::heldByOther);
    }
    // Released with its owner; the file left behind is claimed again.
    EXPECT_TRUE(fs::exists(names.lockPath));
    // The file's existence does not mean that the lock is held, so nobody has to delete it before
    // the next start.
    EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::owned);
}

// Stands for a crash: the child ends while it owns the lock, and what frees the lock is the end of
// the process, not code of the program.
TEST(InstanceLockTest, AProcessThatEndsWithoutCleaningUpLeavesTheFolderFree) {
    Folders f;
    const InstanceNames names = instanceNames(f.runtime, f.database, ::getuid());
    const pid_t child = ::fork();
    if (child == 0) {
        InstanceLock held = InstanceLock::claim(names.lockPath);
        std::_Exit(held.state() == InstanceLock::State::owned ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    // The wait must come before the claim below; without it the child might still be alive and
    // holding the lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::owned);
}

// Each kind of entry is put exactly where the lock file would be. The claim must come back with
// unavailable, also for the FIFO, where a plain blocking open could wait for a partner without
// end.
TEST(InstanceLockTest, ALockPathThatIsNoRegularFileIsNotUsed) {
    Folders f;
    const std::string target = f.dir.path() + "/target";
    // The link leads to a good regular file, so a claim that followed it would succeed, and
    // anything written would show in the content checked below.
    testing::writePlainFile(target, "keep");
    fs::create_symlink(target, f.runtime + "/symlink.lock");
    fs::create_directories(f.runtime + "/folder.lock");
    ASSERT_EQ(::mkfifo((f.runtime + "/fifo.lock").c_str(), 0600), 0);
    for (const char* name : {"/symlink.lock", "/folder.lock", "/fifo.lock"})
        EXPECT_EQ(InstanceLock::claim(f.runtime + name).state(), InstanceLock::State::unavailable)
            << name;
    EXPECT_EQ(testing::readPlainFile(target), "keep");
    EXPECT_EQ(InstanceLock::claim("").state(), InstanceLock::State::unavailable);
}

// Where the runtime folder comes from: $XDG_RUNTIME_DIR only when it is the user's own
// private folder, else <tmp>/zorvik-<uid> only when that is (or can be made) the same.
TEST(InstanceLockTest, TheRuntimeFolderIsTheUsersOwnPrivateFolder) {
    // Used in the rows that need root, where it has to differ from the id the test runs under.
    constexpr uid_t kOther = 65534;
    const bool root = ::geteuid() == 0;  // only root can give a folder to another user
    // One arrangement of the two candidate folders. make gets both paths before anything exists
    // there, and with setXdg false the function is given a null pointer, as for a variable that is
    // not set.
    struct Row {
        const char* what;
        std::function<void(const std::string& xdg, const std::string& fallback)> make;
        bool setXdg;
        const char* expected;  // "xdg", "fallback" or "" (none)
        bool needsRoot;
    };
    // mkdir takes the umask off the mode: with a umask of 022, 0777 would become 0755. The chmod
    // gives the folder exactly the mode the row asks for.
    auto folder = [](const std::string& p, mode_t mode) {
        ASSERT_EQ(::mkdir(p.c_str(), mode), 0) << p;
        ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p;
    };
    // Made as our own first and then given away, so mode and owner can be chosen separately.
    auto theirs = [&](const std::string& p, mode_t mode) {
        folder(p, mode);
        ASSERT_EQ(::chown(p.c_str(), kOther, kOther), 0) << p;
    };
    const std::vector<Row> rows = {
        {"XDG_RUNTIME_DIR our own 0700", [&](auto& x, auto&) { folder(x, 0700); }, true, "xdg",
         false},
        {"XDG_RUNTIME_DIR open to others", [&](auto& x, auto&) { folder(x, 0755); }, true,
         "fallback", false},
        {"XDG_RUNTIME_DIR a symlink",
         [&](auto& x, auto&) {
             // The folder behind the link is our own and 0700, so the link itself is the one
             // reason left to refuse it.
             folder(x + "-real", 0700);
             fs::create_directory_symlink(x + "-real", x);
         },
         true, "fallback", false},
        {"XDG_RUNTIME_DIR another user's", [&](auto& x, auto&) { theirs(x, 0700); }, true,
         "fallback", true},
        {"unset, no fallback folder yet", [](auto&, auto&) {}, false, "fallback", false},
        {"unset, our fallback open to all", [&](auto&, auto& t) { folder(t, 0777); }, false,
         "fallback", false},
        {"unset, fallback another user's 0700", [&](auto&, auto& t) { theirs(t, 0700); }, false, "",
         true},
        {"unset, fallback another user's 0777", [&](auto&, auto& t) { theirs(t, 0777); }, false, "",
         true},
        {"unset, fallback a symlink to our folder",
         [&](auto&, auto& t) {
             // As with the link above, but here no further place is left to fall back to, so the
             // result is empty.
             folder(t + "-real", 0700);
             fs::create_directory_symlink(t + "-real", t);
         },
         false, "", false},
        {"unset, fallback a regular file", [](auto&, auto& t) { testing::writePlainFile(t, ""); },
         false, "", false},
    };
    for (const Row& r : rows) {
        // Leaves out the single row, not the whole test, so the other rows are still checked for
        // an ordinary user.
        if (r.needsRoot && !root) {
            std::printf("not root: row \"%s\" left out\n", r.what);
            continue;
        }
        // A new folder for each row, so that no row meets the entries of the one before.
        ScopedTempDir dir;
        const std::string tmp = dir.path() + "/tmp";
        fs::create_directory(tmp);
        const std::string xdg = dir.path() + "/xdg";
        // Must be spelled as userRuntimeFolder builds it from tmp and the user id: for id 1000 it
        // is tmp/zorvik-1000.
        const std::string fallback = tmp + "/zorvik-" + std::to_string(::geteuid());
        r.make(xdg, fallback);
        // The variable's value and the temporary folder are passed in, so the test leaves its own
        // environment alone.
        const std::string got =
            userRuntimeFolder(::geteuid(), r.setXdg ? xdg.c_str() : nullptr, tmp);
        // Wrapped in std::string because == between two char pointers would compare addresses, not
        // text.
        const std::string expected = std::string(r.expected) == "xdg"        ? xdg
                                     : std::string(r.expected) == "fallback" ? fallback
                                                                             : "";
        EXPECT_EQ(got, expected) << r.what;
        if (!got.empty()) {
            struct stat st;
            // lstat and not stat: a link in the folder's place would be seen as a link and fail
            // the next check.
            ASSERT_EQ(::lstat(got.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << r.what;
            EXPECT_EQ(st.st_uid, ::geteuid()) << r.what;
            // No bit for group or others may be left. In the row whose fallback was made 0777 this
            // shows that the folder was tightened before it was returned, since 0777 & 077 is 077.
            EXPECT_EQ(st.st_mode & 077, 0u) << r.what;
        }
    }
}

// Runs `claimFolder` in a child process that holds what it got until `release` is written
// to; returns what the child's claim was, as a letter: o owned, h held by other, u
// unavailable.
struct ClaimingChild {
    // Stays -1 when a pipe or the fork fails; the destructor then has no child to wait for.
    pid_t pid = -1;
    // The child lives as long as this end of the pipe is open.
    int toChild = -1;
    // Two more values tell of trouble: '?' when the child was not started, '!' when it ended
    // without sending its letter.
    char state = '?';
    ClaimingChild(const std::string& runtime, const std::string& database) {
        // up carries the child's letter to the parent, down tells the child when to end. The
        // constructor waits for the letter, so once it returns the claim has been made and no
        // sleep is needed.
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid = ::fork();
        // The child gives up the ends it does not use. If it kept its copy of down[1], its read
        // below would not see the end of the pipe when the parent closes its own.
        if (pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // c stays in scope until _Exit, so whatever was claimed is held while the child waits.
            FolderClaim c = claimFolder(runtime, database, ::geteuid());
            const char letter = c.state == FolderClaim::State::owned         ? 'o'
                                : c.state == FolderClaim::State::heldByOther ? 'h'
                                                                             : 'u';
            if (::write(up[1], &letter, 1) != 1) std::_Exit(1);
            // Nothing is ever sent here: the read returns 0 bytes once the parent closes its end,
            // and that is the signal to leave.
            char c2;
            (void)!::read(down[0], &c2, 1);
            std::_Exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild = down[1];
        // The parent closed its copy of up[1] first, so a child that dies early ends the pipe and
        // the read gives 0 instead of waiting.
        if (::read(up[0], &state, 1) != 1) state = '!';
        ::close(up[0]);
    }
    // Close first, then wait: the other way round the parent would wait for a child that is itself
    // waiting for the close.
    ~ClaimingChild() {
        if (pid <= 0) return;
        ::close(toChild);
        ::waitpid(pid, nullptr, 0);
    }
};

// The same letters as the child sends, so both claims can be compared with a row in the same form.
char letterOf(const FolderClaim& c) {
    return c.state == FolderClaim::State::owned         ? 'o'
           : c.state == FolderClaim::State::heldByOther ? 'h'
                                                        : 'u';
}

// However the lock files lie, a folder is never owned by two processes at once: a first
// process claims it, and a second one (this test) is refused while the first lives.
TEST(InstanceLockTest, TwoProcessesNeverOwnOneFolder) {
    const bool root = ::geteuid() == 0;
    // One state of the two lock files, and what the claims of both processes must then be.
    // needsRoot has a default, so most rows can leave it out.
    struct Row {
        const char* what;
        std::function<void(const std::string& runtimeLock, const std::string& folderLock)> make;
        bool noRuntime;  // as when no runtime folder can be had
        char first;      // what the first process's claim is
        char second;     // what a second claim is while the first lives
        bool secondKnowsPid;
        bool needsRoot = false;
    };
    auto fifo = [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; };
    // Points at the file named target beside the lock, which holds "keep" by the time make runs.
    auto link = [](const std::string& p) {
        fs::create_symlink(fs::path(p).parent_path() / "target", p);
    };
    auto theirs = [](const std::string& p) {
        testing::writePlainFile(p, "4242\n");
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    };
    // One usable lock file is enough to own the folder and to keep the second process out,
    // whichever of the two it is. With neither usable the answer is u for both, not h, since
    // nobody holds anything.
    const std::vector<Row> rows = {
        {"both lock files fine", [](auto&, auto&) {}, false, 'o', 'h', true},
        {"no runtime folder", [](auto&, auto&) {}, true, 'o', 'h', true},
        {"runtime lock a symlink", [&](auto& r, auto&) { link(r); }, false, 'o', 'h', true},
        {"runtime lock a FIFO", [&](auto& r, auto&) { fifo(r); }, false, 'o', 'h', true},
        {"runtime lock a folder", [](auto& r, auto&) { fs::create_directory(r); }, false, 'o', 'h',
         true},
        {"runtime lock another user's", [&](auto& r, auto&) { theirs(r); }, false, 'o', 'h', true,
         true},
        {"folder lock a symlink", [&](auto&, auto& f) { link(f); }, false, 'o', 'h', true},
        {"folder lock a FIFO", [&](auto&, auto& f) { fifo(f); }, false, 'o', 'h', true},
        {"both unusable", [&](auto& r, auto& f) { fifo(r), fifo(f); }, false, 'u', 'u', false},
        {"no runtime folder, folder lock a folder", [](auto&, auto& f) { fs::create_directory(f); },
         true, 'u', 'u', false},
    };
    for (const Row& r : rows) {
        if (r.needsRoot && !root) {
            std::printf("not root: row \"%s\" left out\n", r.what);
            continue;
        }
        Folders f;
        // create_directories leaves the mode to the umask; this makes the folder private whatever
        // that is.
        ASSERT_EQ(::chmod(f.runtime.c_str(), 0700), 0);
        fs::create_directories(f.database + "/user");
        testing::writePlainFile(f.dir.path() + "/runtime/target", "keep");
        testing::writePlainFile(f.database + "/user/target", "keep");
        const std::string runtime = r.noRuntime ? std::string() : f.runtime;
        // Built from f.runtime even in the rows without a runtime folder, because an empty one
        // would give make an empty path.
        const std::string runtimeLock = instanceNames(f.runtime, f.database, ::geteuid()).lockPath;
        const std::string folderLock = folderLockPath(f.database);
        r.make(runtimeLock, folderLock);
        // Read in the row with another user's file, where a regular file is known to be there; in
        // others the path may be a FIFO, and reading that could block.
        const std::string theirsBefore = r.needsRoot ? testing::readPlainFile(runtimeLock) : "";

        // Declared after f, so it is destroyed before it: the child has ended by the time the
        // folders go.
        ClaimingChild first(runtime, f.database);
        EXPECT_EQ(first.state, r.first) << r.what;
        const FolderClaim second = claimFolder(runtime, f.database, ::geteuid());
        EXPECT_EQ(letterOf(second), r.second) << r.what;
        // The process id must be found even when one of the two lock files cannot be used.
        if (r.secondKnowsPid) EXPECT_EQ(second.holderPid, first.pid) << r.what;
        // When both files fail, the one reported is the lock in the database folder, together with
        // its errno.
        if (second.state == FolderClaim::State::unavailable) {
            EXPECT_EQ(second.failedPath, folderLock) << r.what;
            EXPECT_NE(second.error, 0) << r.what;
        }
        // Nothing was written through a link or into another user's file.
        EXPECT_EQ(testing::readPlainFile(f.dir.path() + "/runtime/target"), "keep") << r.what;
        EXPECT_EQ(testing::readPlainFile(f.database + "/user/target"), "keep") << r.what;
        if (r.needsRoot) EXPECT_EQ(testing::readPlainFile(runtimeLock), theirsBefore) << r.what;
    }
}

// An owner that took its runtime lock in another runtime folder (started from another
// session) still keeps a second start out, through the lock in the database folder.
TEST(InstanceLockTest, TheFolderLockHoldsAcrossRuntimeFolders) {
    // The second claim finds its own runtime folder empty, so a check of the runtime lock alone
    // would make it an owner too.
    Folders f;
    const std::string otherRuntime = f.dir.path() + "/runtime2";
    fs::create_directories(otherRuntime);
    // Must stay alive until the end of the test; its destructor ends the process that holds the
    // lock.
    ClaimingChild first(f.runtime, f.database);
    ASSERT_EQ(first.state, 'o');
    const FolderClaim second = claimFolder(otherRuntime, f.database, ::geteuid());
    EXPECT_EQ(second.state, FolderClaim::State::heldByOther);
    EXPECT_EQ(second.holderPid, first.pid);
    EXPECT_TRUE(second.socketPath.empty());  // the owner cannot be asked: its id is all
}

TEST(InstanceLockTest, ALockFileOfAnotherUserIsNeitherWrittenNorUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    Folders f;
    const std::string path = f.runtime + "/theirs.lock";
    testing::writePlainFile(path, "4242\n");
    // Given away after writing, so the file has content that a claim could spoil.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Open to everyone, so the permission bits give no reason to refuse; what is left is the
    // owner, and the error expected is EPERM.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const InstanceLock lock = InstanceLock::claim(path);
    EXPECT_EQ(lock.state(), InstanceLock::State::unavailable);
    EXPECT_EQ(lock.error(), EPERM);
    EXPECT_EQ(testing::readPlainFile(path), "4242\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);  // not ours to change either
}

}  // namespace
}  // namespace zorvik::platform
