#pragma once
// Servers on loopback port 80 for the download tests: a real nginx started from the
// repository's configuration template (tests/ads/nginx/adserver.conf.in), and two tiny
// misbehaving peers, one that accepts and never answers and one that answers one byte at
// a time. The download always connects to port 80, so every test that binds it holds
// Port80Lock, which serialises such tests across processes and build folders.
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::testing {

// An exclusive lock (flock on a file in /tmp) held for the object's lifetime.
class Port80Lock {
  public:
    Port80Lock();
    ~Port80Lock();
    Port80Lock(const Port80Lock&) = delete;
    Port80Lock& operator=(const Port80Lock&) = delete;

  private:
    int fd_ = -1;
};

// True when this process may bind port 80 (it runs as root).
bool mayBindPort80();

// nginx serving a temporary root on 127.0.0.1:80.
class NginxAdServer {
  public:
    NginxAdServer() = default;
    ~NginxAdServer();  // stops nginx and removes its folder
    NginxAdServer(const NginxAdServer&) = delete;
    NginxAdServer& operator=(const NginxAdServer&) = delete;

    // Starts nginx and waits until it accepts connections. False with a reason in
    // `error` (nginx missing, port 80 taken, nginx's own error log...).
    bool start(std::string& error);
    // Serves `body` as /client/adfile.html (replaced atomically).
    void setAdPage(const std::string& body);
    // Makes /client/adfile.html answer 404.
    void removeAdPage();
    // The access log's lines for paths below /client/, one per request:
    // request|user agent|accept|language|type|status. nginx writes a request's line after
    // the response has gone out, so this waits (up to 5 s) until there are `expected` lines.
    std::vector<std::string> accessLog(std::size_t expected = 0) const;

  private:
    std::string prefix_;
    pid_t pid_ = -1;
};

// Listens on `address`:80 and accepts connections without ever writing to them.
// With `trickle`, answers each request with a status line and then one byte every
// 200 ms until stopped.
class StubbornServer {
  public:
    StubbornServer(const std::string& address, bool trickle);
    ~StubbornServer();
    StubbornServer(const StubbornServer&) = delete;
    StubbornServer& operator=(const StubbornServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    const std::string& error() const { return error_; }
    int accepted() const { return accepted_.load(); }

  private:
    void serve();

    int listenFd_ = -1;
    bool trickle_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace zorvik::testing
