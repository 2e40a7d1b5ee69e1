#pragma once
// The numbers start-up records in the error slot (error_slot.h) and shows in
// "程序初始化失败，请联系客服。\n\n错误号: %d " or "数据库已被破坏，请联系客服。\n\n错误号: %d ",
// each with the file or resource it concerns. "First" codes are recorded only while the slot
// is empty (ErrorSlot::recordIfNone); the others replace what is there.

namespace zorvik {

enum StartupError : int {
    kErrorDataFileCount = 101,     // data/: the number of files differs from the description's
    kErrorDataFileUnnamed = 102,   // data/: a file is not in the description's name table
    kErrorDescription = 103,       // config/10200.dcp unreadable or shorter than 920 bytes (first)
    kErrorLocatorFile = 104,       // config/10200.cmn unreadable, or a record total more than
                                   // the data files hold
    kErrorPageLock = 105,          // the page lock cannot be created
    kErrorPageBuffers = 106,       // the page buffers cannot be allocated
    kErrorCatalogue = 107,         // config/cat.dat unreadable
    kErrorIndustryKeyTable = 108,  // config/10200.cki unreadable
    kErrorRegionKeyTable = 109,    // config/10200.pki unreadable; also user/user.dat when
                                   // a category's entries do not fit in memory
    kErrorSearchIndex = 111,       // the search index failed without a code of its own (first)
    kErrorUserData = 112,          // the user data failed without a code of its own (first)
    kErrorDefaultUserData = 114,   // no memory for the default user data (first)
    kErrorMarketingStore = 119,    // user/10200.mif, user/10200.mmf cannot open (first)
};

}  // namespace zorvik
