#pragma once
// "加入团队": the dialog of 文件 > "加入团队(&W)...". One box for the team database's libpq
// connection string or service name; "加入(&J)" checks it, has the server checked (membership,
// schema, company database) on a thread of its own, asks about the local data, and has the team
// store's worker start and bring that data in; each result comes back to the dialog by a queued
// call, so the window paints and takes input meanwhile, the dialog says what it waits for, and
// closing it ("取消(&C)", Esc) gives the join up at once. After the outcome's message the dialog
// closes when the team was joined and stays open for another try otherwise. GUI thread only.
#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/ui_port.h"
#include "team/team_join.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Workspace;

class TeamJoinDialog : public QDialog {
    Q_OBJECT
  public:
    // `workspace`: the one that joins (its folder's company database and user folder, its
    // categories and the slot the team store goes into); it outlives the dialog. The dialog
    // asks and shows on `ports.messages`; the team store it starts shows on `ports.messages`
    // and writes `ports.fields` for as long as it lives.
    TeamJoinDialog(Workspace& workspace, const platform::WindowPorts& ports,
                   QWidget* parent = nullptr);
    // Waits for the server checks' thread, if one still runs (at most their connect time).
    ~TeamJoinDialog() override;
    QLineEdit* conninfoBox() const { return conninfo_; }
    QPushButton* joinButton() const { return join_; }
    QLabel* progressLabel() const { return progress_; }
    // True while the server is asked or the team store brings the local data in.
    bool joining() const { return step_ != Step::idle; }
    // Deletes the dialog now, or once the server checks' thread has ended.
    void deleteWhenIdle();

    // Closing while joining gives the join up (nothing is kept).
    void reject() override;

    // Where the other threads leave their results (queued to the dialog while it lives).
    struct Mailbox;

  private:
    enum class Step { idle, checking, bringing };
    void onJoin();
    void checked(std::optional<team::JoinOutcome> refused);
    void broughtIn();
    void setStep(Step step);
    void endChecker();

    QLineEdit* conninfo_ = nullptr;
    QPushButton* join_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* progress_ = nullptr;
    Step step_ = Step::idle;
    std::shared_ptr<Mailbox> mailbox_;
    std::thread checker_;          // the server checks
    bool checkerRunning_ = false;  // its result has not come yet
    bool deleteWhenIdle_ = false;
    std::optional<team::JoinRequest> request_;
    std::unique_ptr<team::PendingJoin> pending_;
    Workspace& workspace_;
    platform::WindowPorts ports_;
};

// Opens the dialog for `workspace` modally over `owner`; after a join the window's category
// lists show the team's categories and the team store is polled for colleagues' changes.
void openTeamJoinDialog(Workspace& workspace, const platform::WindowPorts& ports, QWidget* owner);

}  // namespace zorvik
