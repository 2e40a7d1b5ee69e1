#pragma once
// The small modal dialogs of a lookup over the whole database: one text box and
// "查找(&F)", which runs the lookup with the box's text (as GBK); the dialog closes when
// companies are found and stays open, after the command's message, when none are.
//   "按号码查找": a telephone, mobile or fax number, or part of one (numberLookupCommand).
//   "在备注中查找": a text of the companies' newest notes (noteSearchCommand).
// GUI thread only.
#include <QDialog>
#include <functional>
#include <string>

#include "platform/ui_port.h"

class QLineEdit;
class QPushButton;

namespace zorvik {

class Workspace;

class TextLookupDialog : public QDialog {
    Q_OBJECT
  public:
    // `command` gets the box's text as GBK and returns the number of companies found.
    TextLookupDialog(const char* utf8Title, const char* utf8Label,
                     std::function<int(const std::string&)> command, QWidget* parent = nullptr);

    QLineEdit* textBox() const { return text_; }
    QPushButton* findButton() const { return find_; }
    QPushButton* closeButton() const { return close_; }

    // What "查找(&F)" does.
    void runLookup();

  private:
    std::function<int(const std::string&)> command_;
    QLineEdit* text_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* close_ = nullptr;
};

class NumberLookupDialog : public TextLookupDialog {
    Q_OBJECT
  public:
    // The lookup of `workspace`, which outlives the dialog; it shows its messages and writes
    // the window's fields on `ports`.
    NumberLookupDialog(Workspace& workspace, const platform::WindowPorts& ports,
                       QWidget* parent = nullptr);
    QLineEdit* numberBox() const { return textBox(); }
};

// Open the dialogs modally over `parent`, searching `workspace` (its column files, its
// store's notes); the lookups show and write on `ports`.
void openNumberLookupDialog(Workspace& workspace, const platform::WindowPorts& ports,
                            QWidget* parent);
void openNoteSearchDialog(Workspace& workspace, const platform::WindowPorts& ports,
                          QWidget* parent);

}  // namespace zorvik
