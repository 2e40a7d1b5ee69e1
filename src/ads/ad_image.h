#pragma once
// The advertisement image: a small binary list of entries (address and text) that the
// bottom line of the main window rotates through. The program keeps one current image,
// plain in memory; on the wire and in "/config/AdInfo" every byte is XORed with the
// advertisement key (platform::settings().adKey), which is not the file key.
//
// Layout (little-endian):
//   AdImage header (8 bytes): imageSize, adCount
//   adCount AdEntry records of 144 bytes each, back to back
//   text slots of 128 bytes, GBK, NUL-terminated, addressed by each entry's textOffset
//
// A downloaded image is checked only for imageSize == received length and adCount != 0.
// Everything else in it is untrusted: readCurrentAdEntryLocked never reads past the
// image, and an entry that does not fit (or whose text has no terminator inside the
// image) is reported as unreadable, which the rotation treats like a hidden entry.
//
// Threads: every function may be called from any thread. adLock() guards the current
// image and the rotation state of ad_rotation.h; the *Locked functions require it held.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui_port.h"

namespace zorvik {

#pragma pack(push, 1)
struct AdImage {  // header; the entries follow it
    std::uint32_t imageSize;
    std::uint32_t adCount;
};

struct AdEntry {
    std::uint32_t kind;          // written as 1; not interpreted
    std::uint32_t showFlag;      // 1 = show; anything else = skip
    std::uint32_t textOffset;    // from the start of the image
    std::uint32_t textSlotSize;  // written as 128; not interpreted
    char url[128];               // NUL-terminated address opened on a click
};
#pragma pack(pop)

static_assert(sizeof(AdImage) == 8);
static_assert(offsetof(AdImage, adCount) == 4);
static_assert(sizeof(AdEntry) == 144);
static_assert(offsetof(AdEntry, showFlag) == 4);
static_assert(offsetof(AdEntry, textOffset) == 8);
static_assert(offsetof(AdEntry, textSlotSize) == 12);
static_assert(offsetof(AdEntry, url) == 16);

inline constexpr std::size_t kAdHeaderSize = sizeof(AdImage);
inline constexpr std::size_t kAdEntrySize = sizeof(AdEntry);
inline constexpr std::size_t kAdTextSlotSize = 128;
inline constexpr std::uint32_t kDefaultAdImageSize = 552;  // 2 entries
inline constexpr std::uint32_t kBuilderAdImageSize = 824;  // 3 entries

// The plain bytes of the built-in default image (552 bytes, two entries) and of the
// builder's image (824 bytes, three entries). Every url is the maker's site setting.
std::vector<unsigned char> defaultAdImageBytes();
std::vector<unsigned char> builderAdImageBytes();

// Builds the default image and makes it current (freeing any previous one). Returns its
// entry count (2), or 0 if it cannot be allocated (the current image is then unchanged).
int buildDefaultAdImage();
// The same for a caller that already holds adLock().
int buildDefaultAdImageLocked();

// Unscrambles the first `length` bytes of `buffer` in place with the advertisement key,
// then makes a copy current when length != 0, imageSize == length and adCount != 0.
// Returns 0 when accepted, -1 when rejected (the current image is then unchanged).
int acceptAdImage(unsigned char* buffer, std::size_t length);

// The builder's "创建广告文件": makes the builder image current and saves it, scrambled
// with the advertisement key, as `databaseFolder` + "/config/AdInfo" (skipped silently
// when the file cannot be opened); shows "done" on `ui`. If the image cannot be allocated it
// shows "malloc pAdInfoFileHead fail" there and returns -1. The in-memory image stays plain.
int buildAdFile(const std::string& databaseFolder, platform::MessageSink& ui);

// The lock of the advertisement state (the current image, adIndex, currentAdUrl).
std::mutex& adLock();

// REQUIRES: adLock() held. True when there is a current image.
bool hasCurrentAdImageLocked();
// REQUIRES: adLock() held. The current image's adCount; 0 when there is none.
std::uint32_t currentAdCountLocked();
// REQUIRES: adLock() held. Copies entry `index` of the current image into `entry` and its
// text (up to its terminator) into `gbkText`. Returns false, touching neither, when the
// entry's 144 bytes, its textOffset or its text's terminator lie outside the image.
bool readCurrentAdEntryLocked(std::uint64_t index, AdEntry& entry, std::string& gbkText);

// A copy of the current image's plain bytes; empty when there is none. Takes adLock().
std::vector<unsigned char> currentAdImageBytes();
// Frees the current image (tests). Takes adLock().
void discardCurrentAdImage();

}  // namespace zorvik
