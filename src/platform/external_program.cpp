/*
 * Starts programs from a ready list of words through posix_spawnp, with no shell between. Both
 * public starters go through spawn: startProgram leaves the child the caller's output and hands
 * the wait to a detached thread, while runProgramForOutput reads a pipe to its end and then waits
 * itself.
 */
#include "platform/external_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace zorvik::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The pointers lead into the strings of argv, which must stay alive and unchanged while the list
// is used. The null pointer marks the list's end.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Spawns `argv` with standard input from /dev/null and, when `stdoutFd` >= 0, standard
// output into it. The process id, or -1 with errno.
pid_t spawn(const std::vector<std::string>& argv, int stdoutFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        posix_spawn_file_actions_addclose(&actions, stdoutFd);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args = argumentPointers(argv);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawnp returns its error code, while startProgram reads the reason from errno.
        errno = rc;
        return -1;
    }
    return pid;
}

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: a '' b gives three words, the middle one
    // empty.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            for (++i; i < line.size() && line[i] != '\''; ++i) word.push_back(line[i]);
        } else if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word.push_back(line[i]);
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word.push_back(line[++i]);
        } else {
            word.push_back(c);
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

bool startProgram(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = "no program";
        return false;
    }
    const pid_t pid = spawn(argv, -1);
    if (pid < 0) {
        error = argv[0] + ": " + std::strerror(errno);
        return false;
    }
    // The child is reaped when it ends; the waiting thread touches nothing else.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool runProgramForOutput(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    if (argv.empty() || argv[0].empty()) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawn(argv, fds[1]);
    // The parent must close its own writing end, or the read below would never see the end of the
    // output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Beyond the limit the output is still read but dropped, so that the child does not block
        // on a full pipe.
        if (output.size() < 65536) output.append(buffer, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child ended by a signal counts as failed too, though output keeps what was read.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zorvik::platform
