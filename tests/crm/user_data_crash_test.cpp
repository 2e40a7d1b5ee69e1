// A process that keeps saving its categories is killed at random moments. After every
// kill both user files are sound, and the next load finds the last completed save or the
// one in progress: never the defaults, never a damaged file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "crm/user_data.h"
#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

constexpr const char* kPrefix = "gen ";

// Generation g: the five defaults plus one category "gen <g>" with g % 37 entries, so the
// file's size changes with every save.
UserData generation(long g) {
    UserData d = defaultUserData();
    CustomerCategory c{kPrefix + std::to_string(g), {}};
    for (long i = 0; i < g % 37; ++i)
        c.entries.push_back(RecordLocator{static_cast<std::uint32_t>(11000001 + i), 0, 0, 1});
    d.categories.push_back(std::move(c));
    return d;
}

// The generation a sound data set holds, or -1 when it holds none (defaults, other data).
long generationOf(const UserData& d) {
    if (d.categories.size() != 6) return -1;
    const std::string& name = d.categories[5].name;
    if (name.rfind(kPrefix, 0) != 0) return -1;
    const long g = std::stol(name.substr(4));
    return d.categories[5].entries.size() == static_cast<std::size_t>(g % 37) ? g : -1;
}

// The generation held by one file, or -1 when the file is missing or damaged.
long generationInFile(const std::string& tail) {
    std::int64_t size = -1;
    HeapBytes image = readWholeScrambled(platform::pathUnderCurrent(tail), size);
    if (!image) return -1;
    UserData d;
    if (decodeUserData(image.get(), size, d) != 0) return -1;
    return generationOf(d);
}

// The child goes on from the generation its parent has just loaded.
[[noreturn]] void saveForever(UserDataFile& userData, int reportFd, long g) {
    for (int n = 0; n < 1000000; ++n) {
        ++g;
        if (userData.commit(generation(g)) == 0) {
            if (::write(reportFd, &g, sizeof g) != sizeof g) _exit(3);
        }
    }
    _exit(0);
}

TEST(UserDataCrashLoop, KilledSaverLeavesTheLastOrThePreviousSave) {
    testing::ScopedTempDir dir;
    std::filesystem::create_directories("user");
    UserDataFile userData;
    ErrorSlot errors;
    ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);

    // How long one save takes here (the last of three), to spread the kills over whole saves.
    long saveMicros = 0;
    for (int g = -2; g <= 0; ++g) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(userData.commit(generation(g < 0 ? 1000 + g : 0)), 0);
        saveMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now() - t0)
                         .count();
    }
    saveMicros = std::max<long>(saveMicros, 50);

    std::mt19937 rng(20261218);
    long known = 0;  // the generation on disk before each child starts
    int kills = 0, midSave = 0;
    for (; kills < 200; ++kills) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            saveForever(userData, pipeFds[1], known);
        }
        ::close(pipeFds[1]);
        // Wait for the child's first completed save, then kill it somewhere in the next
        // few saves.
        long reported = known, g = 0;
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (::poll(&ready, 1, 10000) == 1 && ::read(pipeFds[0], &g, sizeof g) == sizeof g)
            reported = g;
        std::this_thread::sleep_for(
            std::chrono::microseconds(rng() % static_cast<unsigned long>(2 * saveMicros)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself: " << status;
        ASSERT_GT(reported, known) << "the saver never completed a save";
        while (::read(pipeFds[0], &g, sizeof g) == sizeof g) reported = g;
        ::close(pipeFds[0]);

        const long inMain = generationInFile(kUserDataTail);
        const long inBackup = generationInFile(kUserDataBackupTail);
        ASSERT_TRUE(inMain == reported || inMain == reported + 1)
            << "kill " << kills << ": user.dat holds " << inMain << ", last save reported "
            << reported;
        ASSERT_TRUE(inBackup == reported || inBackup == reported + 1)
            << "kill " << kills << ": user.dat.bak holds " << inBackup << ", last save reported "
            << reported;

        // Evidence that the kill fell inside a save: the files differ, or a save landed
        // that was never reported.
        if (inMain != inBackup || inMain == reported + 1) ++midSave;

        userData = UserDataFile();
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        const long loaded = generationOf(userData.data());
        ASSERT_EQ(loaded, inMain) << "kill " << kills;
        known = loaded;
    }
    EXPECT_GT(midSave, 0) << "no kill ever landed inside a save";
    std::printf("%d kills, %d inside a save\n", kills, midSave);
}

}  // namespace
}  // namespace zorvik
