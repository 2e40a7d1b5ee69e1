#pragma once
// The program's entry: the start-up sequence, the main window until it closes, exit
// status 0 in every case.
#include "platform/ui_port.h"

namespace zorvik {

// False when the command line holds one of the framework's embedding or automation
// switches (/Embedding, -Embedding, /Automation, -Automation, any case); every other
// argument is ignored.
bool splashEnabledByCommandLine(int argc, char** argv);

// Creates the application (unless one exists) and the Qt side of the window's ports,
// runs the start-up steps inside the main window and then the window until it closes.
// A start-up failure shows its numbered message and ends the process at once with exit
// status 0. `messages` replaces the message boxes when given (tests record them).
// Returns 0.
int runApplication(int argc, char** argv, platform::MessageSink* messages = nullptr);

}  // namespace zorvik
