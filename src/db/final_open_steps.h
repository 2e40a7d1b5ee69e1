#pragma once
// The last steps of opening the database: opening the stores that are sized by the record
// total (the marketing store). The page engine knows them only as functions; the layer that
// owns those stores registers them (startup/open_steps.h), so this layer names none of them.
#include <cstdint>
#include <string>

namespace zorvik {

// One final open step: 0 when it succeeds, -1 when it fails (the open then fails with 119).
using FinalOpenStep = int (*)(const std::string& folder, std::uint32_t recordTotal);

// Appends `step` to the list, unless it is already in it. Called before the database opens
// (the list is read by the open thread without a lock). REQUIRES: no open is running.
void addFinalOpenStep(FinalOpenStep step);
// Empties the list (tests that open a bare page engine).
void clearFinalOpenSteps();

// Runs every registered step in order with the database's folder and record total; 0 when
// all succeed (also when none is registered), -1 at the first failure.
int runFinalOpenSteps(const std::string& folder, std::uint32_t recordTotal);

}  // namespace zorvik
