#pragma once
// The objects of one database folder that a test works with, as the program's workspace holds
// them: a scratch folder (the working directory while the test runs), its marketing and
// call-back stores, the error slot, the database, the user data, the store in use over them and
// the category last shown. Nothing is opened here: the test's SetUp opens what it needs.
#include "crm/callback_store.h"
#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

struct FolderObjects {
    // The store in use (the local one unless a test installs another).
    CustomerStore& customers() { return stores.current(); }

    ScopedTempDir dir;
    MarketingStore marketing;  // opened with the database
    ErrorSlot errors;          // what the open and the loads record
    DatabaseState db;          // opened by the test's SetUp
    UserDataFile userData;
    CallbackStore callbacks;  // closed unless a test opens it
    CustomerStoreSlot stores{userData, marketing, callbacks};
    CurrentCategory currentCategory;
};

}  // namespace zorvik::testing
