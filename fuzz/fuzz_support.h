#pragma once
// Shared by the fuzz targets: a private working folder in memory-backed storage and small
// file helpers, so each input is read through the program's own file loaders.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik::fuzz {

// Creates a fresh folder (under /dev/shm when present) with config/, data/ and user/, and
// changes into it; the folder is removed when the process exits normally. Call once, from
// LLVMFuzzerInitialize.
void enterScratchFolder();
// Writes `bytes` to `path`, scrambled with the file key (the fuzzer controls plain bytes).
void writeScrambled(const std::string& path, const std::uint8_t* data, std::size_t size);
// Writes `bytes` to `path` as they are.
void writePlain(const std::string& path, const std::uint8_t* data, std::size_t size);
// Splits an input in two at the position its first two bytes name (little-endian, modulo
// the rest's size): a way to fuzz a pair of files with one input.
void splitInput(const std::uint8_t* data, std::size_t size, std::string& first,
                std::string& second);

}  // namespace zorvik::fuzz
