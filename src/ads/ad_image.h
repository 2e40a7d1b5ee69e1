#pragma once
// The advertisement image: a small binary list of entries (address and text) that the
// bottom line of the main window rotates through. The rotation keeps one current image
// (CurrentAdImage), plain in memory; on the wire and in "/config/AdInfo" every byte is XORed with
// the advertisement key (platform::settings().adKey), which is not the file key.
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
// Threads: every function may be called from any thread. A CurrentAdImage's adLock() guards
// it and the rotation state of the AdvertRotation that holds it (ad_rotation.h).
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The program's current image and the lock that guards it (and the rotation state of the
// AdvertRotation that holds it, ad_rotation.h). Each member may be called from any thread;
// the *Locked members require adLock() held.
class CurrentAdImage {
  public:
    CurrentAdImage() = default;
    CurrentAdImage(const CurrentAdImage&) = delete;
    CurrentAdImage& operator=(const CurrentAdImage&) = delete;

    // Builds the default image and makes it current (freeing any previous one). Returns its
    // entry count (2), or 0 if it cannot be allocated (the current image is then unchanged).
    int buildDefaultAdImage();
    // The same for a caller that already holds adLock().
    int buildDefaultAdImageLocked();

    // Unscrambles the first `length` bytes of `buffer` in place with the advertisement key,
    // then makes a copy current when length != 0, imageSize == length and adCount != 0.
    // Returns 0 when accepted, -1 when rejected (the current image is then unchanged).
    int acceptAdImage(unsigned char* buffer, std::size_t length);

    // Makes a copy of the plain `bytes` current; false (unchanged) when it cannot be
    // allocated. Takes adLock().
    bool installAdImage(const std::vector<unsigned char>& bytes);

    // The lock of the advertisement state (the current image, the rotation's index and url).
    std::mutex& adLock() const { return lock_; }

    // REQUIRES: adLock() held. True when there is a current image.
    bool hasCurrentAdImageLocked() const { return image_ != nullptr; }
    // REQUIRES: adLock() held. The current image's adCount; 0 when there is none.
    std::uint32_t currentAdCountLocked() const;
    // REQUIRES: adLock() held. Copies entry `index` of the current image into `entry` and its
    // text (up to its terminator) into `gbkText`. Returns false, touching neither, when the
    // entry's 144 bytes, its textOffset or its text's terminator lie outside the image.
    bool readCurrentAdEntryLocked(std::uint64_t index, AdEntry& entry, std::string& gbkText) const;

    // A copy of the current image's plain bytes; empty when there is none. Takes adLock().
    std::vector<unsigned char> currentAdImageBytes() const;
    // Frees the current image (tests). Takes adLock().
    void discardCurrentAdImage();

  private:
    // REQUIRES: lock_ held.
    void installLocked(std::unique_ptr<unsigned char[]> image, std::size_t size);

    mutable std::mutex lock_;
    // One plain heap block of size_ bytes, or none. Guarded by lock_.
    std::unique_ptr<unsigned char[]> image_;
    std::size_t size_ = 0;
};

// The builder's "创建广告文件": makes the builder image current in `image` and saves it,
// scrambled with the advertisement key, as `databaseFolder` + "/config/AdInfo" (skipped
// silently when the file cannot be opened); shows "done" on `ui`. If the image cannot be
// allocated it shows "malloc pAdInfoFileHead fail" there and returns -1. The in-memory image
// stays plain.
int buildAdFile(CurrentAdImage& image, const std::string& databaseFolder,
                platform::MessageSink& ui);

}  // namespace zorvik
