#include "app/qt/command_result_display.h"

#include "platform/ui_port.h"

namespace zorvik {

int showCommandResult(const CommandResult& result) {
    return result.show(platform::messages(), platform::fields());
}

bool askUserYesNo(const std::string& gbkText, const std::string& gbkCaption) {
    return platform::messages().askYesNo(gbkText, gbkCaption);
}

}  // namespace zorvik
