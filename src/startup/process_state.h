#pragma once
// The process state and its one owner. The program keeps these process-wide states, each in
// the file that uses it. None of them reads the working directory: each that touches files
// is opened on the database folder its workspace passes in (startup/workspace.h owns the
// database state and page engine, the advertisement rotation, the search index and industry
// catalogue, the searches' progress, the column files, the call-back store and the error slot
// of the start). The user data, the category last shown and the customer store in use (local
// or a team's, with the team store's connection and worker) are the workspace's own too. The
// rest:
//
//   state                                 file                      written on
//   final open steps                      db/final_open_steps       GUI thread, before the open
//   marketing store                       crm/marketing_store       start-up thread (open), then
//                                                                   GUI thread
//   message sink, window fields           platform/ui_port          any thread (the Qt side
//                                                                   queues to the GUI thread)
//   URL opener                            platform/url_opener       GUI thread
//   the folder the program started in     platform/paths            its first call (the start);
//                                                                   never reset
//
// The clock (platform/clock), the planned file faults (platform/file_env) and the resource
// seams (platform/resource_env: allocation faults, the scan's thread count) are process-wide
// too, but a test that sets one puts back what it found (the scoped guards ScopedClock,
// ScopedFileFaults, ScopedAllocationFaults, ScopedScanThreads, or its own tear-down), so
// nothing here resets them.
//
// This file creates, resets and tears them down; nothing else does so as a whole.

namespace zorvik {

// Prepares the process state for a start: registers the final open steps with the page
// engine. Idempotent. GUI thread, before the database opens (runStartupLoaders calls it).
void prepareProcessState();

// Ends the process state in the order the threads need (after the workspace's column files'
// and advertisement threads and its database-open thread: Workspace::shutdown ends them
// first): closes the marketing store. Idempotent. GUI thread, while
// the window's fields still exist.
void shutdownProcessState();

// Tests: ends the state as shutdownProcessState does, then puts every state of the table
// back to that of a fresh process (nothing loaded, empty recorders) and prepares it again. The
// sink, fields and URL opener installed stay installed. REQUIRES: no other thread of the test uses
// the state.
void resetProcessStateForTest();

}  // namespace zorvik
