#pragma once
// The workspace: the database folder the program works in, named by an explicit path, with
// the open company database and the user's customer data of that folder: the categories
// (UserDataFile), the category last shown and the customer store in use (local or a team's),
// which the workspace owns. Startup makes one (the program's, for the folder it was started
// in) and hands it to the window and the commands, so what a function reads or changes shows
// in its parameters. Every file of the folder is named through pathUnder (or its folder
// passed down), never through the working directory.
//
// The workspace owns the database state (the thread that opens it is waited for by
// shutdown() and the destructor), the marketing store (opened by the database open as its
// final step, closed by shutdown() and the destructor once the open thread has ended; the
// customer stores read it), the advertisement rotation (its threads end then), the
// customer data, the search index (with the industry catalogue), the searches' progress and
// the column files (their thread is stopped first, by shutdown() or the destructor: it reads
// the database and the progress), the call-back store (opened by the window, closed by
// shutdown() or the destructor; the customer stores refer to it) and the error slot of the
// folder's start (db/error_slot.h).
// GUI thread, like the states it names; folder() and pathUnder() from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"

namespace zorvik {

class AdvertRotation;
class CallbackStore;
class ColumnFiles;
class DatabaseState;
class ErrorSlot;
class SearchIndex;
class SearchProgress;

class Workspace {
  public:
    // `folder`: the database folder, an absolute path; a trailing separator is dropped.
    explicit Workspace(std::string folder);
    // Stops the column files' thread and the advertisement threads, waits for the open thread,
    // then ends the customer store in use on a thread of its own (a team's may wait for the
    // server's answer to a statement; its worker reads neither the marketing store nor the
    // call-back store), so leaving never waits on the network; then closes the call-back
    // store and the marketing store.
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Ends the states in the order the threads need: stops the column files' thread and the
    // advertisement threads (no background thread writes to the window afterwards), waits for
    // the open thread, then closes the call-back store and the marketing store (a customer
    // store reads no record afterwards). Idempotent. GUI thread, while the
    // window's fields still exist.
    void shutdown();

    // The database folder, as given (without a trailing separator, "/" for the root).
    const std::string& folder() const { return folder_; }
    // folder() followed by `tail`, which starts with a separator ("/config/10200.dcp").
    std::string pathUnder(std::string_view tail) const;

    // The codes the folder's start recorded (the database open, from the start-up thread, and
    // the loader's steps): the numbered start-up and database messages show its last one.
    ErrorSlot& errors() const { return *errors_; }
    // The open (or opening) company database of the folder; unopened until
    // startDatabaseOpen().
    DatabaseState& database() const { return *database_; }
    // The customer data of the folder's user: categories, marketing records, alone or with
    // a team (the store in use of customerStores()).
    CustomerStore& customers() { return customerStores_.current(); }
    // The slot of the store in use: the local store, or a team's once joined or started.
    CustomerStoreSlot& customerStores() { return customerStores_; }
    // The user's categories of the folder (loaded by the start-up loader).
    UserDataFile& userData() { return userData_; }
    // The category the grid shows last (remembered by showing one).
    CurrentCategory& currentCategory() { return currentCategory_; }
    // The marketing records of the folder (user/10200.mif, .mmf), opened with the database;
    // the local customer store and a team's local copy read and save through it.
    MarketingStore& marketing() { return marketing_; }
    // The call-back store of the folder (opened by the window: callbacks().open(folder())).
    CallbackStore& callbacks() const { return *callbacks_; }
    // The search index and industry catalogue of the folder (loaded by the start-up loader).
    SearchIndex& searchIndex() const { return *searchIndex_; }
    // The progress the folder's searches report on the status line.
    SearchProgress& searchProgress() const { return *searchProgress_; }
    // The keyword searches' column files of the folder's database (started once it opened:
    // columns().start(database(), searchProgress(), folder(), fields)).
    ColumnFiles& columns() const { return *columns_; }
    // The advertisement line's rotation, its image and downloads (started by the start-up
    // loader).
    AdvertRotation& adverts() const;

    // Opens database() in folder() on a thread of its own (the start-up thread), its final
    // step opening marketing(); the window polls database().openStatus(). Waits first for an
    // earlier open to end.
    void startDatabaseOpen();
    // Waits for the database-open thread to end (at once when none runs).
    void joinDatabaseOpen();

  private:
    std::string folder_;
    std::unique_ptr<ErrorSlot> errors_;  // before database_: the open thread records into it
    std::unique_ptr<AdvertRotation> adverts_;
    std::unique_ptr<DatabaseState> database_;
    std::mutex openThreadMutex_;
    std::thread openThread_;
    UserDataFile userData_;
    MarketingStore marketing_;
    CurrentCategory currentCategory_;
    std::unique_ptr<CallbackStore> callbacks_;
    // After userData_, marketing_ and callbacks_: its stores refer to them.
    CustomerStoreSlot customerStores_{userData_, marketing_, *callbacks_};
    std::unique_ptr<SearchIndex> searchIndex_;
    std::unique_ptr<SearchProgress> searchProgress_;
    std::unique_ptr<ColumnFiles> columns_;  // its thread reads the database and the progress
};

// The workspace of the folder the process was started in (platform::startDirectory()).
// Made once, by the program's start; empty folder when the working directory cannot be had.
Workspace makeStartWorkspace();

}  // namespace zorvik
