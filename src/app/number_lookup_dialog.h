#pragma once
// "按号码查找": a small modal dialog with one box for a telephone, mobile or fax number (or
// part of one) and "查找(&F)", which runs the number lookup over the whole database
// (numberLookupCommand); the dialog closes when companies are found and stays open, after
// the command's message, when none are. GUI thread only.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zorvik {

class NumberLookupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit NumberLookupDialog(QWidget* parent = nullptr);

    QLineEdit* numberBox() const { return number_; }
    QPushButton* findButton() const { return find_; }
    QPushButton* closeButton() const { return close_; }

    // What "查找(&F)" does: the lookup with the box's text (as GBK).
    void runLookup();

  private:
    QLineEdit* number_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens the dialog modally over `parent`.
void openNumberLookupDialog(QWidget* parent);

}  // namespace zorvik
