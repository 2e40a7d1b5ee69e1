#pragma once
// The demo generator's random numbers: a small, fast generator (SplitMix64) seeded from
// the demo seed and a record's ordinal, so every record depends on nothing else and the
// output is the same whatever the number of threads.
#include <cstdint>
#include <vector>

namespace zorvik {

class DemoRandom {
  public:
    DemoRandom(std::uint64_t seed, std::uint64_t ordinal)
        : state_(seed * 0x9E3779B97F4A7C15ULL ^ (ordinal + 1) * 0xD1B54A32D192ED03ULL) {
        next();
    }
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < n (n > 0).
    std::uint32_t below(std::uint32_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    int between(int lo, int hi) {
        return lo + static_cast<int>(below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    // True with the given percentage.
    bool chance(double percent) {
        return static_cast<double>(next() >> 11) * 0x1.0p-53 * 100.0 < percent;
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // An index chosen by running sums of weights.
    std::size_t pickCumulative(const std::vector<double>& cumulative) {
        const double x = unit() * cumulative.back();
        std::size_t lo = 0, hi = cumulative.size() - 1;
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (cumulative[mid] > x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }

  private:
    std::uint64_t state_;
};

}  // namespace zorvik
