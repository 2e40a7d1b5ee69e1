#pragma once
// The About box: a modal dialog of 282 by 200 dialog units titled "关于", with the program
// icon, the version line, the maker's line and contact details (settings), the database
// frame with its name and company total, and "OK", which closes it.
//
// Two forms. withDatabaseInfo (the "关于(&A)" menu entry) fills the name box with the
// database's name and the total box with its record total ("%d"), again each time the box
// is shown, and gives the version line, the boxes and the provider text their Arial fonts.
// plain (the window's "关于Kestrow软件(&B)..." entry) leaves both boxes empty and keeps the
// dialog font throughout. GUI thread only.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace zorvik {

class DatabaseState;

class AboutBox : public QDialog {
    Q_OBJECT
  public:
    enum class Form { withDatabaseInfo, plain };

    // `db`: the database whose name and total the first form shows; it must outlive the box.
    AboutBox(const DatabaseState& db, Form form, QWidget* parent = nullptr);

    Form form() const { return form_; }
    QLineEdit* nameBox() const { return nameBox_; }
    QLineEdit* totalBox() const { return totalBox_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QLabel* providerLabel() const { return providerLabel_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showDatabaseValues();

    const DatabaseState& db_;
    Form form_;
    QLineEdit* nameBox_ = nullptr;
    QLineEdit* totalBox_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* providerLabel_ = nullptr;
};

// Opens the box modally over `parent` in the given form; returns when it is closed.
void openAboutBox(const DatabaseState& db, AboutBox::Form form, QWidget* parent);

}  // namespace zorvik
