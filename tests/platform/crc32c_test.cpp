// CRC32C: the published check values, and a checksum made in pieces equal to the whole.
#include "platform/crc32c.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::platform {
namespace {

// The first argument of crc32c is the sum so far, 0 at the start, so the sum of one piece can be
// fed into the next.
TEST(Crc32c, PublishedValuesAndPiecesGiveTheWhole) {
    struct Case {
        std::string bytes;
        std::uint32_t crc;
    };
    // The same 32 bytes in opposite orders: their different sums show that order counts.
    std::string ascending(32, '\0'), descending(32, '\0');
    for (int i = 0; i < 32; ++i) {
        ascending[i] = static_cast<char>(i);
        descending[i] = static_cast<char>(31 - i);
    }
    const Case cases[] = {
        {"123456789", 0xE3069283u},
        {std::string(32, '\0'), 0x8A9136AAu},
        {std::string(32, '\xFF'), 0x62A8AB43u},
        {ascending, 0x46DD794Eu},
        {descending, 0x113FDB5Cu},
        {"", 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crc32c(0, c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size();
        // Both ends are included: "123456789" is cut at 0 to 9, so either piece may be empty.
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(
                crc32c(crc32c(0, c.bytes.data(), cut), c.bytes.data() + cut, c.bytes.size() - cut),
                c.crc)
                << cut;
    }
}

}  // namespace
}  // namespace zorvik::platform
