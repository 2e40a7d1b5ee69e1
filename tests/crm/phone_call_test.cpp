// Calling a number: the number dialled for a field's text, the dial command run without a
// shell (the number always one argument), and the tel: URI handed to a stand-in handler
// registered in the test's own desktop folders (or the message when there is none).
#include "crm/phone_call.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/external_program.h"
#include "platform/gbk.h"
#include "platform/url_opener.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::readPlainFile;
using testing::writePlainFile;

// What a stand-in program wrote: its argument count, then one argument a line.
std::optional<std::string> waitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (fs::exists(path + ".done")) return readPlainFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// A program that writes its arguments to `out` (and then `out`.done).
std::string standInProgram(const std::string& dir, const std::string& out) {
    const std::string path = dir + "/stand-in";
    writePlainFile(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + "'\ntouch '" + out +
                             ".done'\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Sets the desktop's folders to ones of the test and puts them back afterwards.
class DesktopFolders {
  public:
    explicit DesktopFolders(const std::string& root) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS",
                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "DISPLAY"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        fs::create_directories(root + "/data/applications");
        fs::create_directories(root + "/config");
        fs::create_directories(root + "/none");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");  // xdg-open's own generic way
        setenv("DISPLAY", ":0", 0);       // a desktop session has one
    }
    ~DesktopFolders() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The URL opener the program uses, without its recording: calls go to the desktop.
class DesktopOpener : public platform::UrlOpener {
  public:
    void openUrl(const std::string&) override {}
};

class PhoneCall : public ::testing::Test {
  protected:
    void SetUp() override { platform::setUrlOpener(&opener_); }
    void TearDown() override { platform::setUrlOpener(nullptr); }
    testing::ScopedTempDir dir_;
    DesktopOpener opener_;
};

TEST(DialledNumber, E164WhereTheNumberHasOneAndTheLocalFormElsewhere) {
    struct Case {
        const char* field;
        const char* dialled;
    };
    for (const Case& c :
         {Case{"139 0000 1111", "+8613900001111"}, Case{"+86-755-30000003", "+8675530000003"},
          Case{"(010)8888-6666", "+861088886666"}, Case{"１３９００００１１１１", "+8613900001111"},
          Case{"3000 0003", "30000003"}, Case{"无", ""}}) {
        EXPECT_EQ(dialledNumber(platform::toGbk(c.field)), c.dialled) << c.field;
        EXPECT_EQ(telUriOf(platform::toGbk(c.field)),
                  *c.dialled ? std::string("tel:") + c.dialled : std::string())
            << c.field;
    }
}

TEST(DialCommand, TheNumberStaysWithinOneArgumentWhereverItStands) {
    using V = std::vector<std::string>;
    EXPECT_EQ(dialCommandArguments("dial %n", "+86139"), (V{"dial", "+86139"}));
    EXPECT_EQ(dialCommandArguments("sip-call --to=sip:%n@pbx -q", "+86139"),
              (V{"sip-call", "--to=sip:+86139@pbx", "-q"}));
    EXPECT_EQ(dialCommandArguments("'/opt/my phone/call' \"a b\" x\\ y", "1"),
              (V{"/opt/my phone/call", "a b", "x y", "1"}));  // no %n: the number goes last
    EXPECT_EQ(dialCommandArguments("dial %n", "1'2; rm -rf x"), (V{"dial", "1'2; rm -rf x"}));
    EXPECT_EQ(dialCommandArguments("   ", "1"), V{});
}

TEST_F(PhoneCall, DialCommandRunsWithoutAShell) {
    const std::string out = dir_.path() + "/args";
    const std::string program = standInProgram(dir_.path(), out);
    const std::string marker = dir_.path() + "/marker";
    // A number holding a quote, a ";" and a space reaches the program as one argument, and
    // what follows the ";" starts nothing.
    std::string error;
    ASSERT_TRUE(platform::startProgram(
        dialCommandArguments("'" + program + "' --number=%n", "13'9; touch " + marker), error))
        << error;
    std::optional<std::string> got = waitForFile(out);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "1\n--number=13'9; touch " + marker + "\n");
    EXPECT_FALSE(fs::exists(marker));

    // The same through a call from a record's field, with the command stored under user/.
    fs::remove(out + ".done");
    const std::string setting = dialCommandPath(dir_.path());
    ASSERT_TRUE(saveDialCommand(setting, "  '" + program + "' %n ; touch " + marker + "  "));
    EXPECT_EQ(loadDialCommand(setting), "'" + program + "' %n ; touch " + marker);
    EXPECT_EQ(
        startCall(platform::toGbk("+86 139-0000-1111"), setting, platform::urlOpener(), error),
        CallStart::started)
        << error;
    got = waitForFile(out);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "4\n+8613900001111\n;\ntouch\n" + marker + "\n");
    EXPECT_FALSE(fs::exists(marker));

    // A command that cannot start says why; clearing the setting removes its file.
    ASSERT_TRUE(saveDialCommand(setting, dir_.path() + "/no-such-dialer %n"));
    EXPECT_EQ(startCall("13900001111", setting, platform::urlOpener(), error), CallStart::failed);
    EXPECT_NE(
        platform::fromGbk(callFailureMessage(CallStart::failed, error)).find("no-such-dialer"),
        std::string::npos);
    ASSERT_TRUE(saveDialCommand(setting, ""));
    EXPECT_FALSE(fs::exists(setting));
    EXPECT_FALSE(saveDialCommand(setting, "dial\n%n"));
}

TEST_F(PhoneCall, TelUriGoesToTheDesktopsHandlerOrSaysHowToSetOne) {
    DesktopFolders desktop(dir_.path() + "/xdg");
    const std::string out = dir_.path() + "/uri";
    const std::string program = standInProgram(dir_.path(), out);
    const std::string noCommand = dialCommandPath(dir_.path());
    std::string error;

    // No handler anywhere: a message that names both ways of setting one up.
    EXPECT_EQ(startCall("13900001111", noCommand, platform::urlOpener(), error),
              CallStart::noHandler);
    const std::string message = platform::fromGbk(callFailureMessage(CallStart::noHandler, ""));
    EXPECT_NE(message.find("tel:"), std::string::npos);
    EXPECT_NE(message.find("拨号命令"), std::string::npos);
    EXPECT_FALSE(fs::exists(out + ".done"));

    writePlainFile(dir_.path() + "/xdg/data/applications/stand-in-dialer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Stand-in dialer\nExec=" + program +
                       " %u\nMimeType=x-scheme-handler/tel;\n");
    writePlainFile(dir_.path() + "/xdg/config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/tel=stand-in-dialer.desktop\n");
    EXPECT_EQ(startCall(platform::toGbk("（０７５５）３０００-0003"), noCommand,
                        platform::urlOpener(), error),
              CallStart::started)
        << error;
    const std::optional<std::string> got = waitForFile(out);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "1\ntel:+8675530000003\n");

    EXPECT_EQ(startCall(platform::toGbk("分机"), noCommand, platform::urlOpener(), error),
              CallStart::noNumber);
}

}  // namespace
}  // namespace zorvik
