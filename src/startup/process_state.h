#pragma once
// The process state and its one owner. The program keeps these process-wide states, each in
// the file that uses it. None of them reads the working directory: each that touches files
// is opened on the database folder its workspace passes in (startup/workspace.h owns the
// database state and page engine, the marketing store, the advertisement rotation, the search
// index and industry catalogue, the searches' progress, the column files, the call-back store
// and the error slot of the start). The user data, the category last shown and the customer
// store in use (local or a team's, with the team store's connection and worker) are the
// workspace's own too. The rest:
//
//   state                                 file                      written on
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
// This file resets them for tests; nothing else does so as a whole.

namespace zorvik {

// Tests: puts every state of the table back to that of a fresh process (empty recorders). The
// sink, fields and URL opener installed stay installed. Nothing of it needs closing at the end
// of a run: the workspace closes its own stores. REQUIRES: no other thread of the test uses the
// state.
void resetProcessStateForTest();

}  // namespace zorvik
