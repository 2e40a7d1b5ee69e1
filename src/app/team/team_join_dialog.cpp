#include "app/team/team_join_dialog.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <thread>

#include "app/customer/customer_layout.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "app/team/team_link.h"
#include "team/team_join.h"

namespace zorvik {

TeamJoinDialog::TeamJoinDialog(std::string databaseFolder, QWidget* parent)
    : QDialog(parent), databaseFolder_(std::move(databaseFolder)) {
    setFont(dialogFont());
    setWindowTitle(qtLiteral("加入团队"));
    const DialogUnits du(dialogFont());
    setFixedSize(du.x(260), du.y(84));
    QLabel* caption = placeLabel(this, du, "连接字符串或服务名称(&N):", 7, 7, 246, 9);
    conninfo_ = new QLineEdit(this);
    conninfo_->setGeometry(du.rect(7, 18, 246, 12));
    caption->setBuddy(conninfo_);
    placeLabel(this, du,
               "例如 host=服务器 dbname=zorvik user=张三，或 ~/.pg_service.conf 中的服务名称。", 7,
               34, 246, 9);
    placeLabel(this, du, "密码请写在 ~/.pgpass 或服务文件中；Zorvik 不保存密码。", 7, 45, 246, 9);
    join_ = placeButton(this, du, "加入(&J)", 149, 63, 50, 14);
    cancel_ = placeButton(this, du, "取消(&C)", 203, 63, 50, 14);
    join_->setDefault(true);
    connect(join_, &QPushButton::clicked, this, [this] { onJoin(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TeamJoinDialog::runOffTheWindowThread(const std::function<void()>& work) {
    // The box and buttons take nothing meanwhile; closing the dialog waits too.
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    QEventLoop loop;
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    setEnabled(wasEnabled);
}

void TeamJoinDialog::onJoin() {
    // Connection strings are plain text (libpq reads them as UTF-8).
    const auto offTheWindowThread = [this](const std::function<void()>& work) {
        runOffTheWindowThread(work);
    };
    if (team::joinTeamCommand(databaseFolder_, conninfo_->text().toStdString(),
                              platform::messages(), platform::fields(),
                              offTheWindowThread) == team::JoinResult::joined)
        accept();
}

void openTeamJoinDialog(const std::string& databaseFolder, QWidget* owner) {
    TeamJoinDialog dialog(databaseFolder, owner);
    if (dialog.exec() == QDialog::Accepted)
        if (auto* window = qobject_cast<MainWindow*>(owner)) teamJoined(*window);
}

}  // namespace zorvik
