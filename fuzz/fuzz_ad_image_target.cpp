// A downloaded advertisement body: accepted or rejected, then rotated through every entry.
#include <cstdint>
#include <vector>

#include "ads/ad_image.h"
#include "ads/ad_rotation.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    zorvik::setAdDownloadLauncher([] {});  // no network from the rotation
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::beginAdRotation();
    std::vector<unsigned char> body(data, data + size);
    zorvik::acceptAdImage(body.data(), body.size());
    for (int i = 0; i < 8; ++i) zorvik::showNextAd(zorvik::platform::fields());
    zorvik::runAdTicks(41, zorvik::platform::fields());
    (void)zorvik::currentAdUrl();
    return 0;
}
