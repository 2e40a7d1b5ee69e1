// The team tests' program. With --team-member FOLDER CONNINFO TAG it is instead one member's
// program for the two-process test: it runs the member's operations and exits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zorvik::testing {
int runTeamMember(const std::string& folder, const std::string& conninfo, const std::string& tag);
}

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--team-member") == 0)
        return zorvik::testing::runTeamMember(argv[2], argv[3], argv[4]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
