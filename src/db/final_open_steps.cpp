#include "db/final_open_steps.h"

#include <algorithm>
#include <vector>

namespace zorvik {
namespace {

std::vector<FinalOpenStep>& steps() {
    static std::vector<FinalOpenStep> list;
    return list;
}

}  // namespace

void addFinalOpenStep(FinalOpenStep step) {
    std::vector<FinalOpenStep>& list = steps();
    if (std::find(list.begin(), list.end(), step) == list.end()) list.push_back(step);
}

void clearFinalOpenSteps() { steps().clear(); }

int runFinalOpenSteps(const std::string& folder, std::uint32_t recordTotal) {
    for (FinalOpenStep s : steps())
        if (s(folder, recordTotal) != 0) return -1;
    return 0;
}

}  // namespace zorvik
