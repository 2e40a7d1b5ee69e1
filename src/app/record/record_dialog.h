#pragma once
// The modal dialog "当前记录": every field of the record at currentRecordIndex of the
// current page on three tabs, and four buttons that move through the records of the page
// without closing the dialog. Each move sets currentRecordIndex (which the main window's
// classification controls act on afterwards) and refills all three pages. Enter and Esc
// close nothing; "关闭(&C)" or the close box ends it. GUI thread only.
#include <QDialog>
#include <functional>
#include <string>

#include "platform/ui_port.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace zorvik {

class CompanyDetailsPage;
class ContactPage;
class RegistrationPage;
class Workspace;
struct PageMove;

// The slot a move button goes to from `current` on a page of `recordsOnPage` records, or
// -1 when it would leave the page (the caller shows the matching message).
enum class RecordMove { first, previous, next, last };
int recordMoveTarget(RecordMove move, int current, int recordsOnPage);

class RecordDialog : public QDialog {
    Q_OBJECT
  public:
    // `workspace`: the one the window works in (the contact page's store and calls); it
    // outlives the dialog. The dialog shows its messages, writes the window's fields and
    // opens addresses on `ports`.
    RecordDialog(Workspace& workspace, const platform::WindowPorts& ports,
                 QWidget* parent = nullptr);

    void move(RecordMove move);
    void refillPages();

    // "下一家(&X)" (in a category, the due list or a search result; disabled on the whole
    // database): saves nothing and shows the next company of the set that has no marketing
    // version of today, moving the page engine to its page when it lies on another one
    // (`showPage` then shows that page in the main window). Past the last such company it
    // says so and nothing moves.
    void nextCompany();
    void setPageShower(std::function<void(const PageMove&)> showPage) {
        showPage_ = std::move(showPage);
    }
    // After a call of this company was started: its marketing page with the status list
    // focused, and the time of the call beside the buttons.
    void showCallStarted();

    QTabWidget* tabs() const { return tabs_; }
    ContactPage* contactPage() const { return contact_; }
    CompanyDetailsPage* detailsPage() const { return details_; }
    RegistrationPage* registrationPage() const { return registration_; }
    QPushButton* firstButton() const { return first_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* lastButton() const { return last_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* nextCompanyButton() const { return nextCompany_; }
    QLabel* callTimeLabel() const { return callTime_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    Workspace& workspace_;
    platform::WindowPorts ports_;
    QTabWidget* tabs_ = nullptr;
    ContactPage* contact_ = nullptr;
    CompanyDetailsPage* details_ = nullptr;
    RegistrationPage* registration_ = nullptr;
    QPushButton* first_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* last_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* nextCompany_ = nullptr;
    QLabel* callTime_ = nullptr;
    std::function<void(const PageMove&)> showPage_;
    bool focusStatusOnShow_ = false;
};

}  // namespace zorvik
