#pragma once
// The final open steps of this program: the stores sized by the record total (the marketing
// store), bound to the stores of one workspace and handed to DatabaseState::openDatabase
// (db/final_open_steps.h). Kept as a list so each store adds itself in one line.
#include "db/final_open_steps.h"

namespace zorvik {

class MarketingStore;

// The steps that open `marketing` on the opened database's folder and record total.
// `marketing` outlives every open the steps are handed to.
FinalOpenSteps finalOpenSteps(MarketingStore& marketing);

}  // namespace zorvik
