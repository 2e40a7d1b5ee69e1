/*
 * Gives two database lookups one shared dialog; they differ in title, label and command. A click
 * on the find button passes the typed text to the stored command, and the count that comes back
 * decides whether the dialog closes. Each command is a lambda that runs its search and hands the
 * result to showCommandResult, whose return value is that count.
 */
#include "app/grid/number_lookup_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/qt/command_result_display.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "crm/note_search.h"
#include "search/search_commands.h"
#include "startup/workspace.h"

namespace zorvik {

// The label's mnemonic, such as (&N), moves the focus to the text box because the box is its
// buddy. The find button is the default, so Enter in the box starts the lookup.
TextLookupDialog::TextLookupDialog(const char* utf8Title, const char* utf8Label,
                                   std::function<int(const std::string&)> command, QWidget* parent)
    : QDialog(parent), command_(std::move(command)) {
    setWindowTitle(qtLiteral(utf8Title));
    setFont(dialogFont());
    auto* label = new QLabel(qtLiteral(utf8Label), this);
    text_ = new QLineEdit(this);
    // Measured after setFont, so the minimum width follows the dialog's font.
    text_->setMinimumWidth(DialogUnits(font()).x(120));
    label->setBuddy(text_);
    find_ = new QPushButton(qtLiteral("查找(&F)"), this);
    find_->setDefault(true);
    close_ = new QPushButton(qtLiteral("关闭(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(find_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    connect(find_, &QPushButton::clicked, this, [this] { runLookup(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// With a count of 3 the dialog is accepted; with 0 or a negative value it stays open and the focus
// returns to the box for another try.
void TextLookupDialog::runLookup() {
    if (command_(toGbkFromQt(text_->text())) > 0)
        accept();
    else
        text_->setFocus();
}

// The command keeps the workspace by reference but copies the ports, so the caller's ports object
// need not outlive the constructor call.
NumberLookupDialog::NumberLookupDialog(Workspace& workspace, const platform::WindowPorts& ports,
                                       QWidget* parent)
    : TextLookupDialog(
          "按号码查找", "电话、手机或传真号码(&N):",
          [&workspace, ports](const std::string& text) {
              return showCommandResult(
                  numberLookupCommand(workspace.database(), workspace.columns(),
                                      workspace.searchProgress(), text, ports.messages,
                                      ports.fields),
                  ports);
          },
          parent) {}

void openNumberLookupDialog(Workspace& workspace, const platform::WindowPorts& ports,
                            QWidget* parent) {
    NumberLookupDialog dialog(workspace, ports, parent);
    dialog.exec();
}

// Needs no subclass: the base dialog gets the note search directly, which works on the workspace's
// customers instead of its columns.
void openNoteSearchDialog(Workspace& workspace, const platform::WindowPorts& ports,
                          QWidget* parent) {
    TextLookupDialog dialog(
        "在备注中查找", "备注中的文字(&T):",
        [&workspace, ports](const std::string& textGbk) {
            return showCommandResult(noteSearchCommand(workspace.database(), workspace.customers(),
                                                       workspace.searchProgress(), textGbk,
                                                       ports.messages, ports.fields),
                                     ports);
        },
        parent);
    dialog.exec();
}

}  // namespace zorvik
