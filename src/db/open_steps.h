#pragma once
// The last step of opening the database: opening the stores that are sized by the
// record total (the marketing store). Kept as a list so each store adds itself in one line.
#include <cstdint>

namespace zorvik {

// Runs every final open step with the database's record total; 0 when all succeed, -1 at
// the first failure.
int runFinalOpenSteps(std::uint32_t recordTotal);

}  // namespace zorvik
