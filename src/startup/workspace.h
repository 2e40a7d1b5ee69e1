#pragma once
// The workspace: the database folder the program works in, named by an explicit path, with
// the open company database and the user's customer store of that folder. Startup makes one
// (the program's, for the folder it was started in) and hands it to the window and the
// commands, so what a function reads or changes shows in its parameters. Every file of the
// folder is named through pathUnder (or its folder passed down), never through the working
// directory.
//
// The workspace owns the database state and the advertisement rotation (the rotation's
// threads end and the database-open thread is waited for when the workspace is shut down or
// destroyed). While the rest of the program moves over, the customer store, the call-back
// store and the column files are still the process's one each (crm/customer_store.h,
// crm/callback_store.h, search/column_files.h): the workspace names them, and callers reach
// them through it rather than through the global accessors.
// GUI thread, like the states it names; folder() and pathUnder() from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zorvik {

class AdvertRotation;
class CallbackStore;
class ColumnFiles;
class CustomerStore;
class DatabaseState;

class Workspace {
  public:
    // `folder`: the database folder, an absolute path; a trailing separator is dropped.
    explicit Workspace(std::string folder);
    ~Workspace();  // stops the advertisement threads, waits for the database-open thread
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Ends the states in the order the threads need: stops the advertisement threads (no
    // background thread writes to the window afterwards), waits for the database-open
    // thread, then ends what is still process-wide (startup/process_state.h
    // shutdownProcessState). Idempotent. GUI thread, while the window's fields still exist.
    void shutdown();

    // The database folder, as given (without a trailing separator, "/" for the root).
    const std::string& folder() const { return folder_; }
    // folder() followed by `tail`, which starts with a separator ("/config/10200.dcp").
    std::string pathUnder(std::string_view tail) const;

    // The open (or opening) company database of the folder; unopened until
    // startDatabaseOpen().
    DatabaseState& database() const { return *database_; }
    // The customer data of the folder's user: categories, marketing records, alone or with
    // a team.
    CustomerStore& customers() const;
    // The call-back store of the folder (opened by the window: callbacks().open(folder())).
    CallbackStore& callbacks() const;
    // The keyword searches' column files of the folder's database (started once it opened:
    // columns().start(database(), folder(), fields)).
    ColumnFiles& columns() const;
    // The advertisement line's rotation, its image and downloads (started by the start-up
    // loader).
    AdvertRotation& adverts() const;

    // Opens database() in folder() on a thread of its own (the start-up thread); the
    // window polls database().openStatus(). Waits first for an earlier open to end.
    void startDatabaseOpen();
    // Waits for the database-open thread to end (at once when none runs).
    void joinDatabaseOpen();

  private:
    std::string folder_;
    std::unique_ptr<AdvertRotation> adverts_;
    std::unique_ptr<DatabaseState> database_;
    std::mutex openThreadMutex_;
    std::thread openThread_;
};

// The workspace of the folder the process was started in (platform::startDirectory()).
// Made once, by the program's start; empty folder when the working directory cannot be had.
Workspace makeStartWorkspace();

}  // namespace zorvik
