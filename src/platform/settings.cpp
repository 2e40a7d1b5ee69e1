/*
 * Builds the settings on the first call of settings() and gives every caller the same constant
 * object; later changes to the environment have no effect.
 */
#include "platform/settings.h"

#include <cstdlib>

#include "platform/gbk.h"

namespace zorvik::platform {

const Settings& settings() {
    static const Settings s = [] {
        Settings v;
        v.makerSite = "http://www.example.com";
        // A variable that is set but empty counts as unset.
        if (const char* site = std::getenv("ZORVIK_MAKER_SITE"); site && *site) v.makerSite = site;
        v.makerLine = toGbk("Kestrow 软件工作室 出品");
        v.contactEmail = toGbk("邮箱: support@example.com");
        v.contactSite = toGbk("网站: www.example.com");
        v.contactIm = toGbk("QQ: 10000");
        v.contactPhone = toGbk("电话: 010-00000000");
        v.fileKey = 0x5A;
        v.adKey = 0xA7;
        return v;
    }();
    return s;
}

}  // namespace zorvik::platform
