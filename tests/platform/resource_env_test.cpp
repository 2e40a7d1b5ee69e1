// The resource seams' scoped guards: each sets its seam for its scope and puts back what was
// in force before it, also when guards nest.
#include "platform/resource_env.h"

#include <gtest/gtest.h>

namespace zorvik::platform {
namespace {

TEST(ResourceGuards, EachSetsItsSeamAndPutsBackTheOneBefore) {
    ASSERT_EQ(scanThreadsOverride(), -1);
    ASSERT_FALSE(allocationFaults().failPageLock);
    ASSERT_FALSE(allocationFaults().failPageBuffers);
    {
        ScopedScanThreads outer(3);
        ScopedAllocationFaults lock({.failPageLock = true});
        EXPECT_EQ(scanThreadsOverride(), 3);
        EXPECT_TRUE(allocationFaults().failPageLock);
        EXPECT_FALSE(allocationFaults().failPageBuffers);
        {
            ScopedScanThreads inner(0);
            ScopedAllocationFaults buffers({.failPageBuffers = true});
            EXPECT_EQ(scanThreadsOverride(), 0);
            EXPECT_FALSE(allocationFaults().failPageLock);
            EXPECT_TRUE(allocationFaults().failPageBuffers);
        }
        EXPECT_EQ(scanThreadsOverride(), 3);
        EXPECT_TRUE(allocationFaults().failPageLock);
        EXPECT_FALSE(allocationFaults().failPageBuffers);
    }
    EXPECT_EQ(scanThreadsOverride(), -1);
    EXPECT_FALSE(allocationFaults().failPageLock);
    EXPECT_FALSE(allocationFaults().failPageBuffers);
}

}  // namespace
}  // namespace zorvik::platform
