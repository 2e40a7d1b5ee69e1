#pragma once
// The first tab of the record dialog: the company's identity and contact fields and its
// marketing record (status, note, time of the last change) with the call-back date and time
// (回访时间), which is set, changed or cleared when the record is saved. Only the note, the
// status and the call-back are ever stored; the page refills itself from the store whenever it is
// shown or hidden, so edits that were not saved are dropped. Enter in the note box appends a line
// break at the end of the note. GUI thread only.
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

#include "platform/ui_port.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace zorvik {

class Workspace;

class ContactPage : public QWidget {
    Q_OBJECT
  public:
    // `workspace`: its store keeps the notes and call-backs, its folder's dial command makes
    // the calls from the number boxes; it outlives the page. The page shows its messages and
    // opens addresses on `ports`.
    ContactPage(Workspace& workspace, const platform::WindowPorts& ports,
                QWidget* parent = nullptr);

    // Sets every control from the current record and its marketing record.
    void refillPage();
    // A colleague stored a newer marketing record of `recordNo`. When the page shows that
    // company and the user has not edited it, the page shows the new record; with edits
    // not yet saved, they are kept and the user is told a newer version exists.
    void colleagueSaved(std::uint32_t recordNo);

    // The context menu of number box `box` (a mobile, telephone or fax box): the line
    // edit's own entries and, when the record's number there has a digit, "拨打 <number>",
    // which calls the record's number (not an edited text). The caller owns the menu.
    QMenu* numberBoxMenu(QLineEdit* box);

    // The controls, for tests.
    QLineEdit* recordNoBox() const { return recordNo_; }
    QLineEdit* companyNameBox() const { return companyName_; }
    QLineEdit* mobileBox(int i) const { return mobile_[i]; }
    QLineEdit* phoneBox(int i) const { return phone_[i]; }
    QLineEdit* faxBox(int i) const { return fax_[i]; }
    QLineEdit* websiteBox(int i) const { return website_[i]; }
    QPushButton* visitButton(int i) const { return visit_[i]; }
    QPlainTextEdit* noteBox() const { return note_; }
    QComboBox* statusList() const { return status_; }
    QLabel* timeLabel() const { return time_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* historyButton() const { return history_; }
    // The call-back: ticked when the company has one, and its date and time (UTC+8).
    QCheckBox* callbackBox() const { return callbackBox_; }
    QDateTimeEdit* callbackTimeEdit() const { return callbackTime_; }

  signals:
    // A call of one of the page's numbers was started.
    void callStarted();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Saves the note, status and call-back of the company the page shows (shownRecordNo_).
    void onSave();
    void onHistory();
    void onVisit(int i);
    void appendLineBreak();
    // The record's field shown in number box `box`, or "" when `box` is no number box.
    std::string numberFieldOf(const QLineEdit* box) const;
    void callFrom(const QLineEdit* box);

    QLineEdit* recordNo_ = nullptr;
    QLineEdit* postcode_ = nullptr;
    QLineEdit* companyName_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* contactName_ = nullptr;
    QLineEdit* sex_ = nullptr;
    QLineEdit* department_ = nullptr;
    QLineEdit* position_ = nullptr;
    std::array<QLineEdit*, 3> mobile_{};
    std::array<QLineEdit*, 3> phone_{};
    std::array<QLineEdit*, 3> fax_{};
    std::array<QLineEdit*, 3> website_{};
    std::array<QPushButton*, 3> visit_{};
    QPlainTextEdit* note_ = nullptr;
    QComboBox* status_ = nullptr;
    QLabel* time_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* history_ = nullptr;
    QCheckBox* callbackBox_ = nullptr;
    QDateTimeEdit* callbackTime_ = nullptr;
    // What refillPage put in the editable controls (to tell the user's edits apart).
    std::uint32_t shownRecordNo_ = 0;  // the company of the last refill (0: none)
    QString shownNote_;
    int shownStatus_ = -1;
    bool shownHasDue_ = false;
    QDateTime shownDue_;
    bool telling_ = false;  // the message about a newer version is open
    Workspace& workspace_;
    platform::WindowPorts ports_;
    bool edited() const;
};

// The note box's text as the journal stores it: line breaks as CR LF. False, leaving
// `gbk` alone, when the text holds a character GBK cannot store.
bool noteTextForJournal(const QString& shown, std::string& gbk);

}  // namespace zorvik
