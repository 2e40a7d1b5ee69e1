#pragma once
// The final open steps of this program: the stores sized by the record total (the marketing
// store), registered with the page engine (db/final_open_steps.h). Kept as a list so each
// store adds itself in one line.

namespace zorvik {

// Registers every final open step with the page engine; calling it again changes nothing.
// REQUIRES: no database open is running (the start-up thread reads the list).
void registerFinalOpenSteps();

}  // namespace zorvik
