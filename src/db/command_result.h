#pragma once
// What a command did that the user is to see, handed back to the shell to show: message
// texts, texts of the main window's fields and the showing of page 1 of a newly installed
// result set, in the order the command produced them. The one result type of every layer's
// commands (searches, category and call-back commands, statistics, paging). The command
// shows nothing itself; the shell (app/qt/command_result_display.h) shows the steps in
// order, so the user meets the same texts in the same order as when the command showed
// them directly. All texts GBK. A value type: any thread may build one; it is shown on the
// GUI thread.
#include <string>
#include <utility>
#include <vector>

#include "platform/ui_port.h"

namespace zorvik {

class CommandResult {
  public:
    enum class Kind { message, fieldText, firstResultPage };
    struct Step {
        Kind kind;
        platform::Field field;  // for fieldText only
        std::string text;       // for message and fieldText
    };

    // The command's own return value (its header says what it means).
    int code = 0;

    // A modal message with `gbkText`.
    void addMessage(std::string gbkText) {
        steps_.push_back({Kind::message, platform::Field::statusLine, std::move(gbkText)});
    }
    // Replaces the whole text of `field` with `gbkText`.
    void setField(platform::Field field, std::string gbkText) {
        steps_.push_back({Kind::fieldText, field, std::move(gbkText)});
    }
    // Page 1 of the result set the command installed is to be shown.
    void showFirstResultPage() { steps_.push_back({Kind::firstResultPage, {}, {}}); }

    const std::vector<Step>& steps() const { return steps_; }

    // The message texts, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Step& s : steps_)
            if (s.kind == Kind::message) out.push_back(s.text);
        return out;
    }
    // The last text given to `field`; empty when none.
    std::string fieldText(platform::Field field) const {
        std::string out;
        for (const Step& s : steps_)
            if (s.kind == Kind::fieldText && s.field == field) out = s.text;
        return out;
    }
    // How many times page 1 is to be shown.
    int firstResultPageShows() const {
        int n = 0;
        for (const Step& s : steps_) n += s.kind == Kind::firstResultPage ? 1 : 0;
        return n;
    }

    // Shows every step in order: messages on `messages`, field texts and page 1 on `fields`.
    // Returns `code`. GUI thread only (the sinks' own rule).
    int show(platform::MessageSink& messages, platform::WindowFields& fields) const {
        for (const Step& s : steps_) {
            switch (s.kind) {
                case Kind::message:
                    messages.showMessage(s.text);
                    break;
                case Kind::fieldText:
                    fields.setText(s.field, s.text);
                    break;
                case Kind::firstResultPage:
                    fields.showFirstResultPage();
                    break;
            }
        }
        return code;
    }

  private:
    std::vector<Step> steps_;
};

}  // namespace zorvik
