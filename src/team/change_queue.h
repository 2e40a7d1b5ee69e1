#pragma once
// The offline queue, user/team-queue.log: the changes a member made while the team server
// could not be reached, in the order made. Only ever appended to (one line per change,
// synced before append returns) until every change in it has been sent; then it is removed.
// A line cut short by a crash (no newline, or a checksum that does not match) is ignored.
// The line format is described in docs/formats.md. Readable by the user only (it holds notes).
//
// Threads: one thread at a time.
#include <string>
#include <vector>

#include "team/team_change.h"

namespace zorvik::team {

inline constexpr const char* kChangeQueueTail = "/user/team-queue.log";

class ChangeQueue {
  public:
    explicit ChangeQueue(std::string path) : path_(std::move(path)) {}
    // Appends one change and syncs the file. False when it could not be written whole.
    bool append(const TeamChange& change);
    // Every sound change in the file, in order; empty when there is no file.
    std::vector<TeamChange> readAll() const;
    bool empty() const;
    // Removes the file (after everything in it was sent). False when it remains.
    bool clear();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// One queue line (without the newline) and back; exposed for tests.
std::string encodeChangeLine(const TeamChange& change);
bool decodeChangeLine(const std::string& line, TeamChange& out);

}  // namespace zorvik::team
