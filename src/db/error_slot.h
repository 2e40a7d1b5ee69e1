#pragma once
// The error slot of one database folder's start: 0 until a step records a code (codes in
// startup_errors.h), shown in the numbered start-up and database messages.
//
// Ownership: the workspace (startup/workspace.h) owns the one of its folder and hands it to
// each step that records into it: the database open, the search index and industry catalogue
// load, the user data load and the start-up loader. It is an object of its own rather than a
// member of DatabaseState because most of its codes are not the database's: the search index,
// the catalogue, the user data and the loader's own steps record into it too, and the
// messages read it whether or not the database opened. Tests make their own.
//
// Threads: any. The database open records on the start-up thread while the loader steps record
// on the user-interface thread; each call is atomic.
#include <atomic>

namespace zorvik {

class ErrorSlot {
  public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    // Stores `code`, replacing any earlier one.
    void record(int code) { code_.store(code); }
    // Stores `code` only while no code is recorded (the "first wins" codes).
    void recordIfNone(int code) {
        int expected = 0;
        code_.compare_exchange_strong(expected, code);
    }
    // The code recorded last (0 when none).
    int last() const { return code_.load(); }

  private:
    std::atomic<int> code_{0};
};

}  // namespace zorvik
