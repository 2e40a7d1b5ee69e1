#pragma once
// Seams for tests on resources other than files (those are in file_env.h): the allocations of
// the database open, which a test can make fail, and the number of helper threads a keyword
// scan uses, which a test can force. The product never sets them; each has a neutral default.
// Process-wide; thread-safe. Tests set them through the scoped guards below, which put back
// what they found when the test's scope ends, so no test leaves a seam set for the next.

namespace zorvik::platform {

// Allocations of the database open that can be made to fail (codes 105 and 106).
struct AllocationFaults {
    bool failPageLock = false;
    bool failPageBuffers = false;
};
// Replaces the planned faults; AllocationFaults{} removes them.
void setAllocationFaults(const AllocationFaults& faults);
AllocationFaults allocationFaults();

// Forces the number of helper threads of a keyword scan (0: the calling thread alone); -1
// restores the automatic choice. scanThreadsOverride() is -1 when none is set.
void setScanThreadsOverride(int threads);
int scanThreadsOverride();

// Plans `faults` for the guard's life, then puts back the faults planned before it.
class ScopedAllocationFaults {
  public:
    explicit ScopedAllocationFaults(const AllocationFaults& faults)
        : previous_(allocationFaults()) {
        setAllocationFaults(faults);
    }
    ~ScopedAllocationFaults() { setAllocationFaults(previous_); }
    ScopedAllocationFaults(const ScopedAllocationFaults&) = delete;
    ScopedAllocationFaults& operator=(const ScopedAllocationFaults&) = delete;

  private:
    AllocationFaults previous_;
};

// Forces `threads` helper threads (-1: the automatic choice) for the guard's life, then puts
// back the override in force before it.
class ScopedScanThreads {
  public:
    explicit ScopedScanThreads(int threads) : previous_(scanThreadsOverride()) {
        setScanThreadsOverride(threads);
    }
    ~ScopedScanThreads() { setScanThreadsOverride(previous_); }
    ScopedScanThreads(const ScopedScanThreads&) = delete;
    ScopedScanThreads& operator=(const ScopedScanThreads&) = delete;

  private:
    int previous_;
};

}  // namespace zorvik::platform
