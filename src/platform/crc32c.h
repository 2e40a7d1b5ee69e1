#pragma once
// CRC32C (the Castagnoli polynomial, reflected 0x82F63B78), the checksum the column files
// keep per block. Uses the processor's CRC32 instruction when it has one. Safe from any
// thread.
#include <cstddef>
#include <cstdint>

namespace zorvik::platform {

// The CRC32C of `crc`'s bytes followed by the `n` bytes at `data`: crc32c(0, a) is the
// checksum of a, and crc32c(crc32c(0, a), b) that of a followed by b.
std::uint32_t crc32c(std::uint32_t crc, const void* data, std::size_t n);

}  // namespace zorvik::platform
