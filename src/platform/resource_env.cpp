/*
 * Holds the test overrides in separate atomics, so each value is read whole, but a reader may see
 * one new fault flag beside an old one.
 */
#include "platform/resource_env.h"

#include <atomic>

namespace zorvik::platform {
namespace {

std::atomic<bool> failPageLock{false};
std::atomic<bool> failPageBuffers{false};
std::atomic<int> forcedScanThreads{-1};

}  // namespace

void setAllocationFaults(const AllocationFaults& faults) {
    failPageLock.store(faults.failPageLock);
    failPageBuffers.store(faults.failPageBuffers);
}

AllocationFaults allocationFaults() { return {failPageLock.load(), failPageBuffers.load()}; }

// Every negative count is stored as -1.
void setScanThreadsOverride(int threads) { forcedScanThreads.store(threads < 0 ? -1 : threads); }

int scanThreadsOverride() { return forcedScanThreads.load(); }

}  // namespace zorvik::platform
