/*
 * Composes, checks and reads the advertisement image and keeps the current one behind a mutex.
 * Built-in images come from composeImage and downloaded ones from acceptAdImage; both end as a new
 * heap block that installLocked swaps in, so a failed allocation of that block leaves the old
 * image in place. Readers get copies rather than pointers into the block, because the next install
 * frees it. A downloaded image is accepted on its header alone, which is why
 * readCurrentAdEntryLocked tests the offsets again at each read.
 */
#include "ads/ad_image.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "db/little_endian.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/ui_port.h"

namespace zorvik {
namespace {

// Writes an image of `imageSize` bytes whose entries carry `utf8Texts` in the text slots
// that follow the entries, each entry pointing at its own slot.
std::vector<unsigned char> composeImage(std::uint32_t imageSize,
                                        std::initializer_list<const char*> utf8Texts) {
    // `imageSize` is not computed here: it must equal 8 + count * (144 + 128), or the copies below
    // would run past the vector. That gives 552 for two texts and 824 for three. The zero fill
    // supplies the text terminators.
    std::vector<unsigned char> bytes(imageSize, 0);
    const auto count = static_cast<std::uint32_t>(utf8Texts.size());
    AdImage header{imageSize, count};
    std::memcpy(bytes.data(), &header, sizeof header);
    const std::string& site = platform::settings().makerSite;
    std::uint32_t i = 0;
    for (const char* text : utf8Texts) {
        AdEntry entry{};
        entry.kind = 1;
        entry.showFlag = 1;
        // With two texts the slots start at 8 + 2 * 144 = 296 and 296 + 128 = 424, and the second
        // one ends at 552, the image's last byte.
        entry.textOffset =
            static_cast<std::uint32_t>(kAdHeaderSize + count * kAdEntrySize + i * kAdTextSlotSize);
        entry.textSlotSize = kAdTextSlotSize;
        std::strncpy(entry.url, site.c_str(), sizeof entry.url - 1);
        std::memcpy(bytes.data() + kAdHeaderSize + i * kAdEntrySize, &entry, sizeof entry);
        const std::string gbk = platform::toGbk(text);
        // At most 127 bytes are copied, so the slot's last byte stays zero and the terminator
        // search in readCurrentAdEntryLocked succeeds.
        std::memcpy(bytes.data() + entry.textOffset, gbk.data(),
                    std::min(gbk.size(), kAdTextSlotSize - 1));
        ++i;
    }
    return bytes;
}

// Gives null instead of throwing when the block cannot be allocated, which lets callers keep the
// current image. An empty vector yields a non-null block of length 0.
std::unique_ptr<unsigned char[]> heapCopy(const std::vector<unsigned char>& bytes) {
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[bytes.size()]);
    if (block) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

}  // namespace

std::vector<unsigned char> defaultAdImageBytes() {
    return composeImage(kDefaultAdImageSize, {"[点击查看]Zorvik助您轻松管理数百万客户!",
                                              "[点击查看]Dunmere竭诚为千万中小企业服务!"});
}

std::vector<unsigned char> builderAdImageBytes() {
    return composeImage(kBuilderAdImageSize, {"[点击查看]Zorvik助您轻松管理数百万客户!!",
                                              "[点击查看]Dunmere竭诚为千万中小企业服务!",
                                              "[点击查看]88001数据库包含5076178条公司记录!"});
}

// Assigning the pointer frees the previous block. A null image forces size_ to 0, so the two
// fields stay in step.
void CurrentAdImage::installLocked(std::unique_ptr<unsigned char[]> image, std::size_t size) {
    image_ = std::move(image);
    size_ = image_ ? size : 0;
}

// adLock() is not recursive, so beginRotation and showNext, which already hold it, would deadlock
// in buildDefaultAdImage.
int CurrentAdImage::buildDefaultAdImageLocked() {
    std::unique_ptr<unsigned char[]> block = heapCopy(defaultAdImageBytes());
    if (!block) return 0;
    installLocked(std::move(block), kDefaultAdImageSize);
    return 2;
}

int CurrentAdImage::buildDefaultAdImage() {
    // Composed and allocated before the lock is taken, so other threads wait only for the swap.
    std::unique_ptr<unsigned char[]> block = heapCopy(defaultAdImageBytes());
    if (!block) return 0;
    std::lock_guard lock(lock_);
    installLocked(std::move(block), kDefaultAdImageSize);
    return 2;
}

bool CurrentAdImage::installAdImage(const std::vector<unsigned char>& bytes) {
    std::unique_ptr<unsigned char[]> block = heapCopy(bytes);
    if (!block) return false;
    std::lock_guard lock(lock_);
    installLocked(std::move(block), bytes.size());
    return true;
}

int CurrentAdImage::acceptAdImage(unsigned char* buffer, std::size_t length) {
    if (buffer == nullptr) return -1;
    // The header is readable only after this step. The caller's buffer stays changed even when the
    // image is then rejected.
    xorBytes(buffer, length, platform::settings().adKey);
    if (length < kAdHeaderSize) return -1;  // also length 0: no header to check
    AdImage header;
    std::memcpy(&header, buffer, sizeof header);
    // A body cut short fails here, because imageSize still states the full length. adCount may
    // claim more entries than the image has room for; that is caught when an entry is read.
    if (header.imageSize != length || header.adCount == 0) return -1;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[length]);
    if (!block) return -1;
    std::memcpy(block.get(), buffer, length);
    std::lock_guard lock(lock_);
    installLocked(std::move(block), length);
    return 0;
}

int buildAdFile(CurrentAdImage& image, const std::string& databaseFolder,
                platform::MessageSink& ui) {
    std::vector<unsigned char> plain = builderAdImageBytes();
    if (!image.installAdImage(plain)) {
        ui.showMessage(platform::toGbk("malloc pAdInfoFileHead fail"));
        return -1;
    }
    // The scrambled bytes go to the file from a copy, so the shared image is never seen
    // scrambled by the rotation thread.
    xorBytes(plain.data(), plain.size(), platform::settings().adKey);
    writeWholeFile(platform::pathUnder(databaseFolder, "/config/AdInfo"), plain.data(),
                   static_cast<std::int64_t>(plain.size()), false);
    ui.showMessage(platform::toGbk("done"));
    return 0;
}

std::uint32_t CurrentAdImage::currentAdCountLocked() const {
    // installAdImage accepts a vector of any length, so the block may be too short to hold
    // adCount.
    if (!image_ || size_ < kAdHeaderSize) return 0;
    return u32At(image_.get() + offsetof(AdImage, adCount));
}

bool CurrentAdImage::readCurrentAdEntryLocked(std::uint64_t index, AdEntry& entry,
                                              std::string& gbkText) const {
    if (!image_) return false;
    const std::uint64_t size = size_;
    // 64-bit arithmetic: index < 2^32 keeps 8 + 144 * (index + 1) far from overflowing.
    if (index >= currentAdCountLocked()) return false;
    // Example: in a 552-byte image whose adCount says 4, index 3 starts at 8 + 3 * 144 = 440 and
    // would end at 584, so it is refused.
    const std::uint64_t entryStart = kAdHeaderSize + index * kAdEntrySize;
    if (entryStart + kAdEntrySize > size) return false;
    AdEntry copy;
    std::memcpy(&copy, image_.get() + entryStart, sizeof copy);
    // Keeps the subtraction below from wrapping and leaves at least one byte to search.
    // textSlotSize is not consulted, so a text may be longer than its slot.
    if (copy.textOffset >= size) return false;
    const char* text = reinterpret_cast<const char*>(image_.get()) + copy.textOffset;
    const void* end = std::memchr(text, '\0', size - copy.textOffset);
    if (end == nullptr) return false;
    // Both outputs are assigned after the last check, which is what leaves them untouched on a
    // false return.
    entry = copy;
    gbkText.assign(text, static_cast<const char*>(end) - text);
    return true;
}

std::vector<unsigned char> CurrentAdImage::currentAdImageBytes() const {
    std::lock_guard lock(lock_);
    if (!image_) return {};
    return std::vector<unsigned char>(image_.get(), image_.get() + size_);
}

void CurrentAdImage::discardCurrentAdImage() {
    std::lock_guard lock(lock_);
    installLocked(nullptr, 0);
}

}  // namespace zorvik
