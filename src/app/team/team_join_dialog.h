#pragma once
// "加入团队": the dialog of 文件 > "加入团队(&W)...". One box for the team database's libpq
// connection string or service name; "加入(&J)" runs joinTeamCommand (which checks,
// connects, compares the company databases, asks about the local data and shows the
// outcome) and closes the dialog when the team was joined; "取消(&C)" closes it. While the
// server is asked, on a thread of its own, the window goes on painting and the dialog's
// controls wait. GUI thread only.
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace zorvik {

class TeamJoinDialog : public QDialog {
    Q_OBJECT
  public:
    // `databaseFolder`: the folder that joins (its company database and user folder).
    explicit TeamJoinDialog(std::string databaseFolder, QWidget* parent = nullptr);
    QLineEdit* conninfoBox() const { return conninfo_; }
    QPushButton* joinButton() const { return join_; }

  private:
    void onJoin();
    // Runs `work` on a thread of its own; the event loop runs until it ends.
    void runOffTheWindowThread(const std::function<void()>& work);
    QLineEdit* conninfo_ = nullptr;
    QPushButton* join_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::string databaseFolder_;
};

// Opens the dialog for `databaseFolder` modally over `owner`; after a join the window's category
// lists show the team's categories and the team store is polled for colleagues' changes.
void openTeamJoinDialog(const std::string& databaseFolder, QWidget* owner);

}  // namespace zorvik
