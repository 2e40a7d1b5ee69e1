// The program zorvik: everything happens in runApplication; the exit status is always 0.
#include "app/shell/application.h"
#include "platform/version.h"

int main(int argc, char** argv) {
    if (zorvik::platform::answeredVersion("zorvik", argc, argv)) return 0;
    zorvik::runApplication(argc, argv);
    return 0;
}
