// A downloaded advertisement body: accepted or rejected, then rotated through every entry.
#include <cstdint>
#include <vector>

#include "ads/ad_image.h"
#include "ads/ad_rotation.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::AdvertRotation ads;
    ads.setDownloadLauncher([] {});  // no network from the rotation
    ads.beginRotation();
    std::vector<unsigned char> body(data, data + size);
    ads.image().acceptAdImage(body.data(), body.size());
    for (int i = 0; i < 8; ++i) ads.showNext(zorvik::platform::fields());
    ads.runTicks(41, zorvik::platform::fields());
    (void)ads.currentUrl();
    return 0;
}
