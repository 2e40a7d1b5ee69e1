// The platform's file functions: only regular files are opened, never waiting on a FIFO;
// temporary files are new and never reached through a planted link; space reservation;
// files kept aside under names of their own.
#include "platform/file_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/gbk.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::writePlainFile;

struct Entry {
    const char* name;
    void (*make)(const std::string& path);
    int error;  // 0: opened
};

const Entry kEntries[] = {
    {"RegularFile", [](const std::string& p) { writePlainFile(p, "bytes"); }, 0},
    {"LinkToRegularFile",
     [](const std::string& p) {
         writePlainFile(p + ".target", "bytes");
         fs::create_symlink(fs::path(p + ".target").filename(), p);
     },
     0},
    {"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, EINVAL},
    {"LinkToFifo",
     [](const std::string& p) {
         ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(fs::path(p + ".fifo").filename(), p);
     },
     EINVAL},
    {"Folder", [](const std::string& p) { fs::create_directory(p); }, EISDIR},
    {"CharacterDevice", [](const std::string& p) { fs::create_symlink("/dev/null", p); }, EINVAL},
};

class OpenRegularFile : public ::testing::TestWithParam<Entry> {
  protected:
    testing::ScopedTempDir dir;
};

// Every way the program opens a file, on each kind of entry: a regular file (or a link to
// one) opens and is left blocking; anything else is refused at once with its errno.
TEST_P(OpenRegularFile, RefusesAnythingButARegularFileWithoutWaiting) {
    const Entry& e = GetParam();
    for (int flags :
         {O_RDONLY, O_WRONLY | O_APPEND, O_RDWR | O_CREAT, O_WRONLY | O_CREAT | O_TRUNC}) {
        SCOPED_TRACE(flags);
        fs::remove_all("entry");
        fs::remove_all("entry.target");
        fs::remove_all("entry.fifo");
        e.make("entry");
        const bool folderForReading = e.error == EISDIR && (flags & O_ACCMODE) == O_RDONLY;
        errno = 0;
        const int fd = openRegularFile("entry", flags);
        if (e.error == 0) {
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            // A folder opened for writing fails in open() itself, with the same errno.
            EXPECT_EQ(errno, folderForReading || e.error != EISDIR ? e.error : EISDIR);
        }
    }
}

// The whole-file functions open through the same check: they read, write or append a regular
// file (or a link to one) and refuse anything else at once with the same errno.
TEST_P(OpenRegularFile, WholeFileFunctionsRefuseTheSameEntries) {
    const Entry& e = GetParam();
    const struct {
        const char* name;
        bool (*run)(const std::string& path);
        const char* afterwards;  // the regular file's content after it
    } kUses[] = {
        {"readRegularFile",
         [](const std::string& p) {
             std::string content = "stale";
             const bool ok = readRegularFile(p, content);
             EXPECT_EQ(content, ok ? "bytes" : "");
             return ok;
         },
         "bytes"},
        {"openStreamForWrite",
         [](const std::string& p) {
             std::FILE* f = openStreamForWrite(p);
             if (f == nullptr) return false;
             EXPECT_EQ(std::fputs("new", f), 1);
             return std::fclose(f) == 0;
         },
         "new"},
        {"appendDurably", [](const std::string& p) { return appendDurably(p, "+1", 2); },
         "bytes+1"},
    };
    for (const auto& use : kUses) {
        SCOPED_TRACE(use.name);
        fs::remove_all("entry");
        fs::remove_all("entry.target");
        fs::remove_all("entry.fifo");
        e.make("entry");
        errno = 0;
        const bool ok = use.run("entry");
        if (e.error == 0) {
            EXPECT_TRUE(ok) << std::strerror(errno);
            EXPECT_EQ(readPlainFile("entry"), use.afterwards);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(errno, e.error);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, OpenRegularFile, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

class FileEnv : public ::testing::Test {
  protected:
    void SetUp() override { clearFaults(); }
    void TearDown() override {
        clearFaults();
        setClockOverride({});
    }
    testing::ScopedTempDir dir;
};

// A link planted where an older version put its temporary file, and one at every name the
// temporary could take, are never followed: the targets stay as they were.
TEST_F(FileEnv, AtomicReplaceNeverFollowsAPlantedLink) {
    writePlainFile("victim", "do not touch");
    writePlainFile("user.dat", "old");
    fs::create_symlink("victim", "user.dat.tmp");
    fs::create_symlink("victim", "user.dat.bak.tmp");
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(writeFileAtomically("user.dat", "new", 3));
    EXPECT_EQ(readPlainFile("victim"), "do not touch");
    EXPECT_EQ(readPlainFile("user.dat"), "new");
    EXPECT_TRUE(fs::is_symlink("user.dat.tmp"));
    // Nothing else left behind.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(".")) entries += e.exists() || e.is_symlink();
    EXPECT_EQ(entries, 4);
}

TEST_F(FileEnv, TemporaryFilesAreNewAndUnique) {
    std::string a, b;
    const int fa = envCreateTemporary("base", a);
    const int fb = envCreateTemporary("base", b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("base.tmp-", 0), 0u);
    EXPECT_EQ(a.size(), std::string("base.tmp-").size() + 6);
    ::close(fa);
    ::close(fb);
    struct stat st {};
    ASSERT_EQ(::lstat(a.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
}

// A file meant for the user alone (the team's connection file, the change queue) is made with
// the mode asked for, by the atomic replace and by the durable append alike.
TEST_F(FileEnv, NewFilesTakeTheModeAskedFor) {
    const mode_t old = ::umask(022);
    ASSERT_TRUE(writeFileAtomically("private", "x", 1, nullptr, 0600));
    ASSERT_TRUE(appendDurably("queue", "x", 1, 0600));
    ASSERT_TRUE(writeFileAtomically("shared", "x", 1));
    ::umask(old);
    struct stat st {};
    for (const auto& [name, mode] :
         {std::pair{"private", 0600}, std::pair{"queue", 0600}, std::pair{"shared", 0644}}) {
        ASSERT_EQ(::stat(name, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(mode)) << name;
    }
}

TEST_F(FileEnv, FolderEntriesAreNamedWithoutTheDots) {
    fs::create_directory("folder");
    writePlainFile("folder/a", "");
    fs::create_directory("folder/sub");
    ASSERT_EQ(::mkfifo("folder/pipe", 0644), 0);
    std::vector<std::string> names = folderEntryNames("folder");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "pipe", "sub"}));
    EXPECT_TRUE(folderEntryNames("missing").empty());
}

TEST_F(FileEnv, FailedReplaceSaysWhichFileAndWhy) {
    fs::create_directory("target");  // rename cannot replace a folder by a file
    FileError error;
    EXPECT_FALSE(writeFileAtomically("target", "x", 1, &error));
    EXPECT_EQ(error.path, "target");
    EXPECT_EQ(error.error, EISDIR);
    injectFault(FileOp::write, 1, false);
    EXPECT_FALSE(writeFileAtomically("file", "x", 1, &error));
    EXPECT_EQ(error.path, "file");
    EXPECT_EQ(error.error, ENOSPC);
    EXPECT_FALSE(fs::exists("file"));
}

// The reasons a message gives are Chinese, like the window around them, whatever the
// system's locale; an errno without a text of its own still says which one it was.
TEST_F(FileEnv, SystemReasonIsChinese) {
    struct Row {
        int error;
        const char* text;
    };
    const Row rows[] = {
        {ENOSPC, "磁盘空间不足"},
        {EDQUOT, "磁盘空间不足"},
        {EACCES, "没有写入权限"},
        {EROFS, "磁盘或文件夹只读"},
        {ENOENT, "文件夹不存在"},
        {EISDIR, "目标是一个文件夹"},
        {EINVAL, "目标不是普通文件"},
        {ELOOP, "目标是符号链接"},
        {EIO, "磁盘读写错误"},
        {EWOULDBLOCK, "文件已被另一个程序锁定"},
        {EHOSTDOWN, "系统错误，错误号 112"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(systemReasonText(r.error), r.text) << r.error;
        EXPECT_EQ(systemReason(r.error), toGbk(r.text)) << r.error;
    }
    // No errno the file functions give falls back to the system's English text.
    for (int e :
         {ENOSPC, EDQUOT, EACCES,       EPERM,  EROFS,  ENOENT, ENOTDIR, EISDIR,  EINVAL, ELOOP,
          EIO,    EFBIG,  ENAMETOOLONG, EMFILE, ENFILE, ENOMEM, EBUSY,   ETXTBSY, EEXIST, EXDEV}) {
        const std::string text = systemReasonText(e);
        EXPECT_EQ(text.find(std::strerror(e)), std::string::npos) << e;
        EXPECT_EQ(text.find("错误号"), std::string::npos) << e;
    }
}

// The reservation gives every byte its block and keeps what the file holds; on a full file
// system it fails with ENOSPC instead of leaving a sparse file behind.
TEST_F(FileEnv, ReserveKeepsContentAndFailsOnAFullDisk) {
    int fd = ::open("sparse", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);  // a hole of a MiB after the head
    ASSERT_TRUE(envReserve(fd, 2 << 20));
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 2 << 20);
    EXPECT_GE(static_cast<std::int64_t>(st.st_blocks) * 512, 2 << 20);
    char head[4];
    ASSERT_EQ(::pread(fd, head, 4, 0), 4);
    EXPECT_EQ(std::string(head, 4), "head");
    ::close(fd);

    testing::SmallTmpfs small("small", 64 * 1024);
    if (!small.mounted()) GTEST_SKIP() << small.reason();
    fd = ::open("small/index", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(envReserve(fd, 1 << 20));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(envReserve(fd, 8 * 1024));
    ::close(fd);
}

TEST_F(FileEnv, KeepAsideNamesByTheClockAndNeverReplaces) {
    setClockOverride([] {
        SystemTime t;
        t.year = 2026, t.month = 12, t.day = 18, t.hour = 15, t.minute = 30, t.second = 0;
        return t;
    });
    writePlainFile("user.dat", "first");
    EXPECT_EQ(keepFileAside("user.dat", "unreadable"), "user.dat.unreadable-20261218-153000");
    writePlainFile("user.dat", "second");
    EXPECT_EQ(keepFileAside("user.dat", "unreadable"), "user.dat.unreadable-20261218-153000-2");
    EXPECT_EQ(readPlainFile("user.dat.unreadable-20261218-153000"), "first");
    EXPECT_EQ(readPlainFile("user.dat.unreadable-20261218-153000-2"), "second");
    EXPECT_FALSE(fs::exists("user.dat"));
    EXPECT_EQ(keepFileAside("user.dat", "unreadable"), "");  // nothing there
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace zorvik::platform
