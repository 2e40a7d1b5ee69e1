#include "app/team/team_join_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <functional>
#include <mutex>
#include <utility>
#include <variant>

#include "app/customer/customer_layout.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_window.h"
#include "app/team/team_link.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"

namespace zorvik {

// Posts to the dialog as long as it lives: the dialog's destructor clears `dialog` under the
// lock, so a post never races with its end (Qt drops what is still queued to a deleted object).
struct TeamJoinDialog::Mailbox {
    std::mutex m;
    TeamJoinDialog* dialog = nullptr;  // guarded by m

    void post(std::function<void(TeamJoinDialog&)> call) {
        const std::lock_guard<std::mutex> hold(m);
        if (dialog == nullptr) return;
        TeamJoinDialog* d = dialog;
        QMetaObject::invokeMethod(
            d, [d, call = std::move(call)] { call(*d); }, Qt::QueuedConnection);
    }
};

TeamJoinDialog::TeamJoinDialog(Workspace& workspace, const platform::WindowPorts& ports,
                               QWidget* parent)
    : QDialog(parent), mailbox_(std::make_shared<Mailbox>()), workspace_(workspace), ports_(ports) {
    mailbox_->dialog = this;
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
    progress_ = new QLabel(this);
    progress_->setGeometry(du.rect(7, 66, 138, 9));
    join_ = placeButton(this, du, "加入(&J)", 149, 63, 50, 14);
    cancel_ = placeButton(this, du, "取消(&C)", 203, 63, 50, 14);
    join_->setDefault(true);
    connect(join_, &QPushButton::clicked, this, [this] { onJoin(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TeamJoinDialog::~TeamJoinDialog() {
    {
        const std::lock_guard<std::mutex> hold(mailbox_->m);
        mailbox_->dialog = nullptr;
    }
    if (checker_.joinable()) checker_.join();
}

void TeamJoinDialog::setStep(Step step) {
    step_ = step;
    const bool idle = step == Step::idle;
    conninfo_->setEnabled(idle);
    join_->setEnabled(idle);
    if (idle) {
        progress_->clear();
        unsetCursor();
    } else {
        progress_->setText(
            qtLiteral(step == Step::checking ? "正在连接团队数据库……" : "正在加入团队……"));
        setCursor(Qt::BusyCursor);  // busy, yet taking input (取消)
    }
}

void TeamJoinDialog::onJoin() {
    if (step_ != Step::idle) return;
    // Connection strings are plain text (libpq reads them as UTF-8).
    auto prepared = team::prepareJoin(workspace_.folder(), conninfo_->text().toStdString());
    if (const auto* refused = std::get_if<team::JoinOutcome>(&prepared)) {
        ports_.messages.showMessage(refused->message);
        return;
    }
    request_ = std::get<team::JoinRequest>(std::move(prepared));
    setStep(Step::checking);
    endChecker();  // the previous one has handed its result in already
    checkerRunning_ = true;
    checker_ = std::thread([mailbox = mailbox_, request = *request_] {
        std::optional<team::JoinOutcome> refused = team::checkJoinOnTheServer(request);
        mailbox->post([refused = std::move(refused)](TeamJoinDialog& d) { d.checked(refused); });
    });
}

void TeamJoinDialog::endChecker() {
    if (checker_.joinable()) checker_.join();
}

void TeamJoinDialog::checked(std::optional<team::JoinOutcome> refused) {
    checkerRunning_ = false;
    endChecker();  // it has posted this: its end is near
    if (deleteWhenIdle_) {
        deleteLater();
        return;
    }
    if (step_ != Step::checking) return;  // given up meanwhile
    if (refused) {
        setStep(Step::idle);
        ports_.messages.showMessage(refused->message);
        return;
    }
    const bool bring =
        ports_.messages.askYesNo(team::bringLocalDataQuestion(), team::joinCaption());
    if (step_ != Step::checking) return;  // closed while the question was open
    auto begun = team::PendingJoin::begin(
        *request_, bring, workspace_.userData(), workspace_.marketing(), workspace_.callbacks(),
        ports_.messages, ports_.fields,
        [mailbox = mailbox_] { mailbox->post([](TeamJoinDialog& d) { d.broughtIn(); }); });
    if (const auto* notSaved = std::get_if<team::JoinOutcome>(&begun)) {
        setStep(Step::idle);
        ports_.messages.showMessage(notSaved->message);
        return;
    }
    pending_ = std::get<std::unique_ptr<team::PendingJoin>>(std::move(begun));
    setStep(Step::bringing);
}

void TeamJoinDialog::broughtIn() {
    if (!pending_) return;  // given up meanwhile
    const team::JoinOutcome outcome = pending_->complete(workspace_.customerStores());
    pending_.reset();
    setStep(Step::idle);
    ports_.messages.showMessage(outcome.message);
    accept();
}

void TeamJoinDialog::reject() {
    // Given up: the checks' result is dropped when it comes; a store that was bringing the
    // local data in stops, and the connection string kept before is back.
    pending_.reset();
    if (step_ != Step::idle) setStep(Step::idle);
    QDialog::reject();
}

void TeamJoinDialog::deleteWhenIdle() {
    if (checkerRunning_)
        deleteWhenIdle_ = true;
    else
        deleteLater();
}

void openTeamJoinDialog(Workspace& workspace, const platform::WindowPorts& ports, QWidget* owner) {
    auto* dialog = new TeamJoinDialog(workspace, ports, owner);
    const bool joined = dialog->exec() == QDialog::Accepted;
    dialog->deleteWhenIdle();
    if (joined)
        if (auto* window = qobject_cast<MainWindow*>(owner)) teamJoined(*window);
}

}  // namespace zorvik
