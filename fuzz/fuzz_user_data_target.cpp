// The user's categories (user/user.dat, with user.dat.bak): decoded, re-encoded, and loaded
// from damaged files through the backup fallback.
#include <cstdint>

#include "crm/user_data.h"
#include "fuzz_support.h"
#include "platform/paths.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorvik::fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::UserData decoded;
    if (zorvik::decodeUserData(data, static_cast<std::int64_t>(size), decoded) == 0) {
        // A sound image survives a round trip through the encoder unchanged in meaning.
        std::vector<unsigned char> again = zorvik::encodeUserData(decoded);
        zorvik::UserData twice;
        if (zorvik::decodeUserData(again.data(), static_cast<std::int64_t>(again.size()), twice) !=
            0)
            __builtin_trap();
        if (twice.categories.size() != decoded.categories.size()) __builtin_trap();
    }
    std::string first, second;
    zorvik::fuzz::splitInput(data, size, first, second);
    zorvik::fuzz::writeScrambled("user/user.dat",
                                 reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
    zorvik::fuzz::writeScrambled(
        "user/user.dat.bak", reinterpret_cast<const std::uint8_t*>(second.data()), second.size());
    zorvik::UserDataFile userData;
    zorvik::ErrorSlot errors;
    if (userData.load(zorvik::platform::currentDirectory(), zorvik::platform::messages(), errors) !=
        0)
        __builtin_trap();  // a damaged file is never fatal
    for (int i = 0; i < userData.categoryCount(); ++i) (void)userData.categoryAt(i)->entries.size();
    return 0;
}
