#include "app/qt/command_result_display.h"

#include "platform/ui_port.h"

namespace zorvik {

int showCommandResult(const CommandResult& result) {
    for (const CommandResult::Step& step : result.steps()) {
        switch (step.kind) {
            case CommandResult::Kind::message:
                platform::messages().showMessage(step.text);
                break;
            case CommandResult::Kind::fieldText:
                platform::fields().setText(step.field, step.text);
                break;
            case CommandResult::Kind::firstResultPage:
                platform::fields().showFirstResultPage();
                break;
        }
    }
    return result.code;
}

}  // namespace zorvik
