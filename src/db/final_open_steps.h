#pragma once
// The last steps of opening the database: opening the stores that are sized by the record
// total (the marketing store). The page engine knows them only as callables its opener hands
// to DatabaseState::openDatabase (startup/open_steps.h binds them to the workspace's stores),
// so this layer names none of them and keeps no list of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvik {

// One final open step: 0 when it succeeds, -1 when it fails (the open then fails with 119).
// Runs on the database-open thread.
using FinalOpenStep = std::function<int(const std::string& folder, std::uint32_t recordTotal)>;
using FinalOpenSteps = std::vector<FinalOpenStep>;

// Runs every step of `steps` in order with the database's folder and record total; 0 when
// all succeed (also when there is none), -1 at the first failure (the rest do not run).
int runFinalOpenSteps(const FinalOpenSteps& steps, const std::string& folder,
                      std::uint32_t recordTotal);

}  // namespace zorvik
