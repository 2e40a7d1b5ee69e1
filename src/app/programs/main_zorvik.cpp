// The program zorvik: everything happens in runApplication; the exit status is always 0.
#include "app/application.h"

int main(int argc, char** argv) {
    zorvik::runApplication(argc, argv);
    return 0;
}
