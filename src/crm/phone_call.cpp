/*
 * Turns a number field into the number to dial and starts the call. startCall derives the number
 * first, then reads the dial command from its file and runs it, or passes a tel: URI to the
 * desktop when there is no command. Its outcome and error text are what callFailureMessage needs
 * to word the message. The command file is read anew on each call, so a saved change applies to
 * the next one.
 */
#include "crm/phone_call.h"

#include <cerrno>
#include <cstdio>

#include "platform/external_program.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/url_opener.h"
#include "search/phone_number.h"

namespace zorvik {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

}  // namespace

std::string dialledNumber(const std::string& fieldGbk) {
    const std::string normal = phoneNumberNormalForm(fieldGbk);
    const std::string e164 = phoneNumberE164(normal);
    // A number with no E.164 form is still dialled, in its normal form; only when that is empty
    // too is there nothing to call.
    return e164.empty() ? normal : e164;
}

std::string telUriOf(const std::string& fieldGbk) {
    const std::string number = dialledNumber(fieldGbk);
    return number.empty() ? std::string() : "tel:" + number;
}

std::string dialCommandPath(const std::string& userFolder) {
    return userFolder + "/dial-command.txt";
}

std::string loadDialCommand(const std::string& path) {
    std::string content;
    if (!platform::readRegularFile(path, content)) return {};
    // Without a line feed `end` is npos and the whole content is taken; a carriage return before
    // the line feed goes with the trimming. An unreadable file gives the same empty result as no
    // command.
    const std::size_t end = content.find('\n');
    return trimmed(content.substr(0, end));
}

bool saveDialCommand(const std::string& path, const std::string& command) {
    const std::string line = trimmed(command);
    // Checked after trimming, so a line break at the end is accepted while one inside is refused:
    // loading would read back only the first line.
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) return false;
    // A file that was not there already means that no command is set, so ENOENT counts as success.
    if (line.empty()) return std::remove(path.c_str()) == 0 || errno == ENOENT;
    const std::string content = line + "\n";
    return platform::writeFileAtomically(path, content.data(), content.size(), nullptr, 0600);
}

std::vector<std::string> dialCommandArguments(const std::string& command,
                                              const std::string& number) {
    // Split before the number is put in, so nothing in the number can change where the words
    // divide.
    std::vector<std::string> words = platform::splitCommandLine(command);
    if (words.empty()) return words;
    bool placed = false;
    for (std::string& w : words) {
        std::string out;
        for (std::size_t i = 0; i < w.size(); ++i) {
            // With number 123, "--to=%n" becomes "--to=123" and "%%n" becomes "%123". The output
            // is not scanned again, and a "%" not followed by "n" is kept as it is.
            if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == 'n') {
                out += number;
                placed = true;
                ++i;
            } else {
                out.push_back(w[i]);
            }
        }
        w = out;
    }
    if (!placed) words.push_back(number);
    return words;
}

CallStart startCall(const std::string& fieldGbk, const std::string& commandPath,
                    platform::UrlOpener& urls, std::string& error) {
    error.clear();
    const std::string number = dialledNumber(fieldGbk);
    if (number.empty()) return CallStart::noNumber;
    const std::string command = loadDialCommand(commandPath);
    // A command that is set decides the outcome alone: when it fails to start, the desktop handler
    // is not tried.
    if (!command.empty()) {
        const std::vector<std::string> argv = dialCommandArguments(command, number);
        return platform::startProgram(argv, error) ? CallStart::started : CallStart::failed;
    }
    switch (urls.openCallUri("tel:" + number, error)) {
        case platform::CallUriOutcome::opened:
            return CallStart::started;
        case platform::CallUriOutcome::noHandler:
            return CallStart::noHandler;
        case platform::CallUriOutcome::failed:
            break;
    }
    return CallStart::failed;
}

std::string callFailureMessage(CallStart outcome, const std::string& error) {
    switch (outcome) {
        case CallStart::started:
            return {};
        case CallStart::noNumber:
            return platform::toGbk("这个号码中没有数字，无法拨打。");
        case CallStart::noHandler:
            return platform::toGbk(
                "没有可以拨打电话的程序。请安装一个处理 tel: 链接的拨号程序（软电话、手机连接"
                "程序等）并设为默认，或在“文件”菜单的“拨号命令...”中设置拨号命令（%n "
                "代表号码）。");
        case CallStart::failed:
            break;
    }
    // `error` is UTF-8, so it is joined to the text before the conversion to GBK.
    return platform::toGbk("无法开始拨号：" + error);
}

std::string callMenuCaption(const std::string& fieldGbk) {
    // Only the literal is converted; the field is GBK already.
    return platform::toGbk("拨打 ") + trimmed(fieldGbk);
}

}  // namespace zorvik
