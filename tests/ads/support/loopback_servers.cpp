/*
 * Runs a real nginx out of a temporary folder, and a poll-driven server thread that stalls or
 * trickles its replies. NginxAdServer::start fills the folder, spawns the process and waits until
 * a connection succeeds; the page and log methods then work purely through files under prefix_.
 * StubbornServer binds in its constructor and hands the socket to one thread, with which it shares
 * the atomics stop_ and accepted_. Both destructors go by pid_, prefix_ and listenFd_, which keep
 * their initial values for steps not reached, so a failed start is cleaned up too. Port80Lock has
 * to be taken before either server binds.
 */
#include "support/loopback_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef ZORVIK_ADS_TEST_DIR
#error "ZORVIK_ADS_TEST_DIR must name the tests/ads folder"
#endif

// POSIX leaves this declaration to the program; start() passes it on so that nginx inherits the
// test's environment.
extern char** environ;

namespace zorvik::testing {
namespace fs = std::filesystem;
namespace {

// A file that cannot be opened reads as empty text: start() detects a missing template that way,
// and accessLog() sees a log not yet created as having no lines.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Searches PATH first, then the sbin folders, which an ordinary user's PATH often lacks. An empty
// result means not found.
std::string findNginx() {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/usr/local/sbin:/sbin";
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');) {
        // With PATH unset, dirs starts with ':' and the first piece is empty; it would otherwise
        // test "/nginx" in the root folder.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/nginx";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool canConnect(const char* address) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, address, &a.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

}  // namespace

Port80Lock::Port80Lock() {
    // O_CLOEXEC matters here: a flock belongs to the open file, so a descriptor inherited by nginx
    // would keep the lock held after this object closed its own.
    fd_ = open("/tmp/zorvik-loopback-port-80.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

Port80Lock::~Port80Lock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

bool mayBindPort80() { return geteuid() == 0; }

bool NginxAdServer::start(std::string& error) {
    const std::string nginx = findNginx();
    if (nginx.empty()) {
        error = "nginx is not installed (scripts/setup.sh installs nginx-light)";
        return false;
    }
    char folder[] = "/tmp/zorvik-adserver-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        error = "cannot create a temporary folder";
        return false;
    }
    // Set as soon as the folder exists, so the destructor removes it on each error return below.
    prefix_ = folder;
    fs::create_directories(prefix_ + "/www/client");
    fs::create_directories(prefix_ + "/tmp");
    std::string conf = readText(std::string(ZORVIK_ADS_TEST_DIR) + "/nginx/adserver.conf.in");
    if (conf.empty()) {
        error = "cannot read tests/ads/nginx/adserver.conf.in";
        return false;
    }
    // Each search starts from the beginning again and ends because the inserted path does not
    // contain the 8-character marker itself.
    for (size_t at; (at = conf.find("@PREFIX@")) != std::string::npos;) {
        conf.replace(at, 8, prefix_);
    }
    writeText(prefix_ + "/nginx.conf", conf);

    const std::string confPath = prefix_ + "/nginx.conf";
    const std::string errorLog = prefix_ + "/error.log";
    const std::string output = prefix_ + "/output.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: descriptor 1 is opened on output.log, then 2
    // becomes a copy of it.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = {nginx, "-p", prefix_, "-c", confPath, "-e", errorLog};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, nginx.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno. pid_ is unspecified after a
    // failure, hence the reset.
    if (rc != 0) {
        pid_ = -1;
        error = "cannot run " + nginx + ": " + std::strerror(rc);
        return false;
    }
    // nginx writes its pid file once its sockets are bound; then it must accept.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG gives 0 while nginx runs. Once it has ended, this call reaps it, and pid_ is
        // reset so the destructor cannot signal a number that may have been reused. An nginx that
        // put itself in the background would also end here, so the configuration must keep it in
        // the foreground.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error = "nginx ended at start (is port 80 of 127.0.0.1 taken?):\n" +
                    readText(errorLog) + readText(output);
            return false;
        }
        if (fs::exists(prefix_ + "/nginx.pid") && canConnect("127.0.0.1")) return true;
        usleep(20 * 1000);
    }
    // pid_ stays set, so the destructor still stops the slow process.
    error = "nginx did not accept connections on 127.0.0.1:80 within 10 s:\n" + readText(errorLog);
    return false;
}

NginxAdServer::~NginxAdServer() {
    // The test is essential: kill() with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!prefix_.empty()) {
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }
}

void NginxAdServer::setAdPage(const std::string& body) {
    const std::string page = prefix_ + "/www/client/adfile.html";
    // Both names lie in one folder and so on one file system, which lets the rename swap the page
    // in one step.
    writeText(page + ".new", body);
    fs::rename(page + ".new", page);
}

void NginxAdServer::removeAdPage() {
    std::error_code ignored;
    fs::remove(prefix_ + "/www/client/adfile.html", ignored);
}

// Reads the whole log again each round. With `expected` 0 the first round returns at once; after
// the time limit the result may be shorter than asked, so callers check its size.
std::vector<std::string> NginxAdServer::accessLog(std::size_t expected) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::vector<std::string> lines;
        std::istringstream in(readText(prefix_ + "/access.log"));
        for (std::string line; std::getline(in, line);) {
            // Requests for other paths come from other programs pointed at loopback; not ours.
            const size_t path = line.find(" /client/");
            // The match must lie in the request field: a " /client/" first found in the user agent
            // comes after the first '|' and does not count.
            if (path != std::string::npos && path < line.find('|')) lines.push_back(line);
        }
        if (lines.size() >= expected || std::chrono::steady_clock::now() > until) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

StubbornServer::StubbornServer(const std::string& address, bool trickle) : trickle_(trickle) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets bind succeed while connections of an earlier test still linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        error_ = "cannot listen on " + address + ":80: " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return;
    }
    listenFd_ = fd;
    thread_ = std::thread([this] { serve(); });
}

// The thread is joined before the socket closes, since serve() polls that descriptor until it sees
// stop_, at most about 50 ms later when idle.
StubbornServer::~StubbornServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
}

void StubbornServer::serve() {
    struct Client {
        int fd;
        bool answered;
    };
    std::vector<Client> clients;
    auto lastByte = std::chrono::steady_clock::now();
    while (!stop_.load()) {
        // Only requests still to be answered are watched; the silent server reads nothing.
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        // Maps a position in fds to one in clients; slot 0 stands for the listener. With client 0
        // answered and client 1 waiting, fds[1] belongs to clients[1].
        std::vector<size_t> owner{0};
        for (size_t i = 0; i < clients.size(); ++i) {
            if (trickle_ && !clients[i].answered) {
                fds.push_back({clients[i].fd, POLLIN, 0});
                owner.push_back(i);
            }
        }
        poll(fds.data(), fds.size(), 50);
        for (size_t k = 1; k < fds.size(); ++k) {
            if (!(fds[k].revents & POLLIN)) continue;
            Client& c = clients[owner[k]];
            char request[4096];
            if (recv(c.fd, request, sizeof request, MSG_DONTWAIT) > 0) {
                // HTTP/1.0 without a Content-Length: the body lasts until the connection closes,
                // so the client keeps reading the trickle.
                const char head[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
                send(c.fd, head, sizeof head - 1, MSG_NOSIGNAL);
            }
            c.answered = true;  // answered, or gone: either way no longer watched
        }
        if (fds[0].revents & POLLIN) {
            int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                clients.push_back({c, false});
                accepted_.fetch_add(1);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastByte >= std::chrono::milliseconds(200)) {
            lastByte = now;
            for (const Client& c : clients) {
                // A full send buffer drops the byte instead of blocking the loop, and a vanished
                // peer raises no SIGPIPE. The silent server has no answered clients and sends
                // nothing.
                if (c.answered) send(c.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    for (const Client& c : clients) close(c.fd);
}

}  // namespace zorvik::testing
