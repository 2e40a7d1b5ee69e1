#pragma once
// Advertisement images for tests, composed field by field from the format (not with the
// production builders), plain or scrambled with the advertisement key.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ads/ad_image.h"
#include "db/scrambled_file_io.h"
#include "platform/gbk.h"
#include "platform/settings.h"

namespace zorvik::testing {

struct TestAd {
    std::string url;
    std::string utf8Text;
    std::uint32_t showFlag = 1;
};

inline void putU32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// An image whose entries are followed by one 128-byte text slot each.
inline std::vector<unsigned char> composeAdImage(const std::vector<TestAd>& ads) {
    const std::size_t textsAt = 8 + 144 * ads.size();
    std::vector<unsigned char> b(textsAt + 128 * ads.size(), 0);
    putU32(b, 0, static_cast<std::uint32_t>(b.size()));
    putU32(b, 4, static_cast<std::uint32_t>(ads.size()));
    for (std::size_t i = 0; i < ads.size(); ++i) {
        const std::size_t e = 8 + 144 * i;
        const std::size_t text = textsAt + 128 * i;
        putU32(b, e, 1);
        putU32(b, e + 4, ads[i].showFlag);
        putU32(b, e + 8, static_cast<std::uint32_t>(text));
        putU32(b, e + 12, 128);
        std::memcpy(b.data() + e + 16, ads[i].url.data(), ads[i].url.size());
        const std::string gbk = platform::toGbk(ads[i].utf8Text);
        std::memcpy(b.data() + text, gbk.data(), gbk.size());
    }
    return b;
}

inline std::vector<unsigned char> scrambledForWire(std::vector<unsigned char> plain) {
    xorBytes(plain.data(), plain.size(), platform::settings().adKey);
    return plain;
}

inline std::string asString(const std::vector<unsigned char>& b) {
    return std::string(b.begin(), b.end());
}

// Offers a plain image to `image` as if it had been downloaded; 0 when accepted.
inline int offerAdImage(CurrentAdImage& image, const std::vector<unsigned char>& plain) {
    std::vector<unsigned char> wire = scrambledForWire(plain);
    return image.acceptAdImage(wire.data(), wire.size());
}

}  // namespace zorvik::testing
