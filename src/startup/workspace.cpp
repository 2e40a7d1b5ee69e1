/*
 * Creates the folder's states, runs the database open on its own thread and takes everything down
 * in a fixed order. Background threads stop before the stores close, because the open thread fills
 * the marketing store. shutdown() and the destructor share that order, and the destructor also
 * gives up the customer store.
 */
#include "startup/workspace.h"

#include <memory>
#include <thread>
#include <utility>

#include "ads/ad_rotation.h"
#include "crm/callback_store.h"
#include "crm/customer_store.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/paths.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/open_steps.h"

namespace zorvik {

// Drops repeated separators too: "/data//" becomes "/data", while "/" stays because its size is 1.
Workspace::Workspace(std::string folder)
    : folder_(std::move(folder)),
      errors_(std::make_unique<ErrorSlot>()),
      adverts_(std::make_unique<AdvertRotation>()),
      database_(std::make_unique<DatabaseState>()),
      callbacks_(std::make_unique<CallbackStore>()),
      searchIndex_(std::make_unique<SearchIndex>()),
      searchProgress_(std::make_unique<SearchProgress>()),
      columns_(std::make_unique<ColumnFiles>()) {
    while (folder_.size() > 1 && folder_.back() == platform::kSeparator) folder_.pop_back();
}

Workspace::~Workspace() {
    columns_->stop();  // first: its thread reads the database and the searches' progress
    adverts_->stop();
    joinDatabaseOpen();
    // Installing null hands back the store in use; the new thread then owns it and runs its
    // destructor.
    if (std::unique_ptr<CustomerStore> store = customerStores_.install(nullptr))
        std::thread([store = std::move(store)]() mutable { store.reset(); }).detach();
    callbacks_->close();
    marketing_.close();
}

void Workspace::startDatabaseOpen() {
    std::lock_guard lock(openThreadMutex_);
    // Assigning to a thread that is still joinable would terminate the program.
    if (openThread_.joinable()) openThread_.join();  // an earlier open has ended
    DatabaseState& db = *database_;
    ErrorSlot& errors = *errors_;
    openThread_ = std::thread([&db, &errors, folder = folder_, steps = finalOpenSteps(marketing_)] {
        db.openDatabase(folder, errors, steps);
    });
}

// After a join the thread is no longer joinable, so a second caller, held by the mutex meanwhile,
// returns at once.
void Workspace::joinDatabaseOpen() {
    std::lock_guard lock(openThreadMutex_);
    if (openThread_.joinable()) openThread_.join();
}

void Workspace::shutdown() {
    columns_->stop();
    adverts_->stop();
    joinDatabaseOpen();
    callbacks_->close();
    marketing_.close();
}

std::string Workspace::pathUnder(std::string_view tail) const {
    return platform::pathUnder(folder_, tail);
}

AdvertRotation& Workspace::adverts() const { return *adverts_; }

Workspace makeStartWorkspace() { return Workspace(platform::startDirectory()); }

}  // namespace zorvik
