// One running program per user and database folder: the names of a folder's lock and
// socket, and who holds the lock.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

struct Folders {
    ScopedTempDir dir;
    std::string runtime = dir.path() + "/runtime";
    std::string database = dir.path() + "/db";
    Folders() {
        fs::create_directories(runtime);
        fs::create_directories(database + "/config");
    }
};

TEST(InstanceLockTest, NamesDependOnTheCanonicalFolderAndTheUser) {
    Folders f;
    fs::create_directories(f.dir.path() + "/other");
    fs::create_symlink(f.database, f.dir.path() + "/link");
    const InstanceNames names = instanceNames(f.runtime, f.database, 1000);
    ASSERT_FALSE(names.lockPath.empty());
    EXPECT_EQ(names.lockPath.rfind(f.runtime + "/zorvik-", 0), 0u) << names.lockPath;
    EXPECT_NE(names.lockPath, names.socketPath);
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
    for (const Spelling& s : spellings) {
        const InstanceNames other = instanceNames(f.runtime, s.folder, s.user);
        EXPECT_EQ(other.lockPath == names.lockPath, s.same) << s.folder << " user " << s.user;
        EXPECT_EQ(other.socketPath == names.socketPath, s.same) << s.folder << " user " << s.user;
    }
    EXPECT_TRUE(instanceNames(f.runtime, f.dir.path() + "/missing", 1000).lockPath.empty());
    EXPECT_TRUE(instanceNames("", f.database, 1000).lockPath.empty());
}

TEST(InstanceLockTest, TheFirstClaimOwnsAndLaterOnesLearnItsProcessId) {
    Folders f;
    const InstanceNames names = instanceNames(f.runtime, f.database, ::getuid());
    {
        InstanceLock first = InstanceLock::claim(names.lockPath);
        ASSERT_EQ(first.state(), InstanceLock::State::owned);
        InstanceLock second = InstanceLock::claim(names.lockPath);
        EXPECT_EQ(second.state(), InstanceLock::State::heldByOther);
        EXPECT_EQ(second.holderPid(), static_cast<long>(::getpid()));

        // Another process sees the same.
        const pid_t child = ::fork();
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

        InstanceLock moved = std::move(first);
        EXPECT_EQ(moved.state(), InstanceLock::State::owned);
        EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::heldByOther);
    }
    // Released with its owner; the file left behind is claimed again.
    EXPECT_TRUE(fs::exists(names.lockPath));
    EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::owned);
}

TEST(InstanceLockTest, AProcessThatEndsWithoutCleaningUpLeavesTheFolderFree) {
    Folders f;
    const InstanceNames names = instanceNames(f.runtime, f.database, ::getuid());
    const pid_t child = ::fork();
    if (child == 0) {
        InstanceLock held = InstanceLock::claim(names.lockPath);
        std::_Exit(held.state() == InstanceLock::State::owned ? 0 : 1);  // no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(InstanceLock::claim(names.lockPath).state(), InstanceLock::State::owned);
}

TEST(InstanceLockTest, ALockPathThatIsNoRegularFileIsNotUsed) {
    Folders f;
    const std::string target = f.dir.path() + "/target";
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

TEST(InstanceLockTest, TheRuntimeFolderIsTheUsersOwn) {
    Folders f;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string previous = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", f.runtime.c_str(), 1);
    EXPECT_EQ(userRuntimeFolder(::getuid()), f.runtime);
    // A symlink: the private folder under /tmp instead.
    fs::create_directory_symlink(f.runtime, f.dir.path() + "/runtime-link");
    ::setenv("XDG_RUNTIME_DIR", (f.dir.path() + "/runtime-link").c_str(), 1);
    const std::string own = userRuntimeFolder(::getuid());
    EXPECT_EQ(own, "/tmp/zorvik-" + std::to_string(::getuid()));
    struct stat st;
    ASSERT_EQ(::lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace zorvik::platform
