/*
 * Relays bytes between each accepted client and a connection of its own to serverPort_. One
 * background thread does the accepting, reading, writing and dropping of pairs, while the caller's
 * thread only changes flags through silence() and speak(). pairs_ is shared under lock_; stop_ and
 * silent_ are atomics that the loop reads again on each round. The destructor ends the thread
 * before it closes the descriptors that the thread uses.
 */
#pragma once
// A TCP relay on 127.0.0.1 in front of the private server, for the cases where the server
// is there but does not answer: silence() keeps every connection up and forwards nothing more
// (as a hung server or a broken middlebox would; the kernel still acknowledges what arrives),
// speak() forwards again (new connections; the silenced ones stay mute until closed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::testing {

class LoopbackProxy {
  public:
    // Binding to port 0 lets the kernel choose a port, which getsockname reads back. If a step
    // fails, port() stays 0 and no thread starts.
    explicit LoopbackProxy(int serverPort) : serverPort_(serverPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackProxy() {
        // The 20 ms poll timeout lets an idle loop notice this flag. After the join, pairs_ has no
        // other user and needs no lock.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        if (listener_ >= 0) ::close(listener_);
    }
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return port_; }
    void silence() { silent_ = true; }
    void speak() {
        // The loop forwards under the same lock, so it cannot see silent_ cleared before the old
        // pairs are mute. Every pair present is muted, even without an earlier silence().
        const std::lock_guard<std::mutex> hold(lock_);
        for (Pair& p : pairs_) p.mute = true;  // what was silenced stays so
        silent_ = false;
    }

  private:
    struct Pair {
        int client, server;
        bool mute;
    };

    void run() {
        while (!stop_) {
            // Slot 0 is the listener; pair i has its client at 1 + 2 * i and its server at 2 + 2 *
            // i.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                const std::lock_guard<std::mutex> hold(lock_);
                for (const Pair& p : pairs_) {
                    const bool relay = !silent_ && !p.mute;
                    fds.push_back({p.client, static_cast<short>(relay ? POLLIN : 0), 0});
                    fds.push_back({p.server, static_cast<short>(relay ? POLLIN : 0), 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            const std::lock_guard<std::mutex> hold(lock_);
            if ((fds[0].revents & POLLIN) != 0) accept();
            std::vector<Pair> kept;
            // With two pairs polled, fds holds 5 entries and 5 / 2 gives 2, so a pair accepted in
            // this round, at index 2, waits for the next poll.
            const std::size_t polled = fds.size() / 2;  // pairs accepted just now come after
            for (std::size_t i = 0; i < pairs_.size(); ++i) {
                Pair& p = pairs_[i];
                // Silenced while polling: nothing more is forwarded.
                const bool relayNow = i < polled && !silent_ && !p.mute;
                const short c = relayNow ? fds[1 + 2 * i].revents : 0,
                            s = relayNow ? fds[2 + 2 * i].revents : 0;
                const bool closed = ((c & POLLIN) != 0 && !relay(p.client, p.server)) ||
                                    ((s & POLLIN) != 0 && !relay(p.server, p.client)) ||
                                    ((c | s) & (POLLHUP | POLLERR)) != 0;
                if (closed) {
                    ::close(p.client);
                    ::close(p.server);
                } else {
                    kept.push_back(p);
                }
            }
            pairs_.swap(kept);
        }
    }

    void accept() {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        // A connection made during silence starts mute and stays so after speak().
        pairs_.push_back({client, server, silent_.load()});
    }

    // Makes one read, then writes until all of it is out: if 6000 of 10000 bytes go first, the
    // loop sends the other 4000. End of stream or an error returns false, and run() then closes
    // both sides.
    static bool relay(int from, int to) {
        char buffer[16384];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
        return true;
    }

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::mutex lock_;
    std::vector<Pair> pairs_;
    std::thread thread_;
};

}  // namespace zorvik::testing
