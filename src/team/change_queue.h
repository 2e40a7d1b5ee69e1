#pragma once
// The offline queue, user/team-queue.log: the changes a member made while the team server
// could not be reached, in the order made. Only ever appended to (one line per change,
// synced before append returns) until every change in it has been sent; then it is removed.
// Every line ends whole: a last line cut short by a crash is ended before the next one is
// appended. A line that does not decode or whose checksum does not match is never sent;
// setAsideDamaged() keeps the whole file under another name so the user can be told. The
// file is opened as a regular file only (a FIFO or folder in its place is an error, never a
// wait). The line format is described in docs/formats.md. Readable by the user only (it
// holds notes).
//
// Threads: any; the calls of one ChangeQueue are serialised by its own lock.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "team/team_change.h"

namespace zorvik::team {

inline constexpr const char* kChangeQueueTail = "/user/team-queue.log";

class ChangeQueue {
  public:
    explicit ChangeQueue(std::string path) : path_(std::move(path)) {}
    // Appends one change and syncs the file (ending a cut-off last line first). False, with
    // errno set (EISDIR for a folder, EINVAL for a FIFO or device), when it was not written whole.
    bool append(const TeamChange& change);
    // Every sound change in the file, in order; empty when there is no file (or none can be
    // read). `damaged`, when given, receives the number of lines that are not sound.
    std::vector<TeamChange> readAll(std::size_t* damaged = nullptr) const;
    bool empty() const;
    // Removes the file (after everything in it was sent). False when it remains.
    bool clear();
    // Removes the file when it still holds exactly the first `sent` sound changes and nothing
    // else (a change appended meanwhile keeps it). True when it is gone.
    bool clearIfOnly(std::size_t sent);
    // When the file holds lines that are not sound: moves it aside whole
    // (team-queue.log.damaged-YYYYMMDD-HHMMSS) and writes its sound changes back to a new
    // queue, so they are still sent. Returns the message for the user (GBK) naming the file
    // kept aside, or "" when nothing was damaged. A queue path that is not a regular file
    // gives a message too.
    std::string setAsideDamaged();
    const std::string& path() const { return path_; }

  private:
    std::vector<TeamChange> readLocked(std::size_t* damaged) const;
    std::string path_;
    mutable std::mutex lock_;
};

// The user's message when a change could not be added to the queue at `path` (errno
// `error`): the change is not made (GBK).
std::string queueWriteFailedText(const std::string& path, int error);

// One queue line (without the newline) and back; exposed for tests.
std::string encodeChangeLine(const TeamChange& change);
bool decodeChangeLine(const std::string& line, TeamChange& out);

}  // namespace zorvik::team
