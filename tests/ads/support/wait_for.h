#pragma once
// Polls `done` every 5 ms until it holds or `limit` has passed; whether it held.
#include <chrono>
#include <functional>
#include <thread>

namespace zorvik::testing {

inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zorvik::testing
