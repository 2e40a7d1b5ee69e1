#pragma once
// Seams for tests on resources other than files (those are in file_env.h): the allocations of
// the database open, which a test can make fail, and the number of helper threads a keyword
// scan uses, which a test can force. The product never sets them; each has a neutral default.
// Process-wide; thread-safe.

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

}  // namespace zorvik::platform
