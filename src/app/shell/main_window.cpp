#include "app/shell/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include "ads/ad_rotation.h"
#include "app/builder/builder_page.h"
#include "app/customer/customer_management.h"
#include "app/grid/local_search_page.h"
#include "app/grid/result_grid.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_platform.h"
#include "app/qt/qt_text.h"
#include "app/shell/main_menu.h"
#include "app/shell/program_icon.h"
#include "app/shell/splash_window.h"
#include "app/shell/window_mnemonics.h"
#include "app/team/team_link.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/gbk.h"
#include "platform/settings.h"
#include "search/column_files.h"
#include "search/search_index.h"
#include "startup/startup_loader.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// The client area in dialog units.
constexpr int kClientWidthDlu = 602;
constexpr int kClientHeightDlu = 397;

}  // namespace

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

MainWindow::MainWindow(Workspace& workspace, platform::MessageSink& messages,
                       QtWindowFields& fields, platform::UrlOpener& urls, QWidget* parent)
    : QMainWindow(parent),
      workspace_(workspace),
      messages_(messages),
      fields_(fields),
      urls_(urls) {
    setWindowTitle(QStringLiteral("Zorvik(Kestrow) 2.2.1"));
    setFont(dialogFont());
    buildControls();
    fields_.attach(this);
}

MainWindow::~MainWindow() {
    workspace_.columns().stop();
    fields_.attach(nullptr);
}

void MainWindow::buildControls() {
    const DialogUnits du(font());
    // The client area sits in a scroll area, which shows it whole (no scroll bars) whenever
    // the window is at least its size, and scrolls it where a large text size makes it
    // larger than the screen.
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    client_ = new QWidget;
    scroller_->setWidget(client_);
    setCentralWidget(scroller_);
    client_->installEventFilter(this);

    auto label = [&](const char* utf8, int x, int y, int w, int h) {
        auto* l = new QLabel(QString::fromUtf8(utf8), client_);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(du.rect(x, y, w, h));
        return l;
    };
    auto field = [&](int x, int y, int w, int h) {
        auto* l = new QLabel(client_);
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(du.rect(x, y, w, h));
        return l;
    };
    auto frame = [&](const char* utf8, int x, int y, int w, int h) {
        auto* g = new QGroupBox(QString::fromUtf8(utf8), client_);
        g->setGeometry(du.rect(x, y, w, h));
        return g;
    };
    auto button = [&](const char* utf8, int x, int y, int w, int h) {
        auto* b = new QPushButton(QString::fromUtf8(utf8), client_);
        b->setGeometry(du.rect(x, y, w, h));
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    auto list = [&](int x, int y, int w, int dropHeight) {
        auto* c = new QComboBox(client_);
        c->setEditable(false);
        const int height = qMax(du.y(12), c->sizeHint().height());
        c->setGeometry(du.x(x), du.y(y), du.x(x + w) - du.x(x), height);
        c->setMaxVisibleItems(qMax(3, du.y(dropHeight) / qMax(1, c->fontMetrics().height() + 2)));
        return c;
    };
    auto edit = [&](int x, int y, int w, int h) {
        auto* e = new QLineEdit(client_);
        e->setGeometry(du.rect(x, y, w, h));
        return e;
    };

    // Left: the tabs. The pages are children of the tab control, placed by placePage().
    tabs_ = new QTabWidget(client_);
    tabs_->setGeometry(du.rect(3, 6, 177, 364));
    tabs_->addTab(new QWidget, QStringLiteral("本地搜索"));
    tabs_->addTab(new QWidget, QStringLiteral("客户管理"));
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { showTab(index); });

    // Top: the total and the browse button.
    frame("", 190, 5, 150, 45);
    QLabel* totalLabel = label("数据库记录总数：", 197, 14, 64, 8);
    totalField_ = edit(264, 13, 67, 12);
    totalLabel->setBuddy(totalField_);
    browseAllButton_ = button("浏览全库数据(&A)", 197, 30, 135, 14);

    // Top: the classification group (its handlers are connected by the customer part).
    frame("公司记录归类与移除", 345, 5, 249, 45);
    QLabel* scopeLabel = label("把", 351, 19, 8, 8);
    scopeList_ = list(363, 17, 67, 50);
    scopeLabel->setBuddy(scopeList_);
    for (const char* s : {"单条选中记录", "全部搜索结果"}) {
        const std::string g = platform::toGbk(s);
        scopeList_->addItem(toQt(g), QByteArray(g.data(), static_cast<qsizetype>(g.size())));
    }
    QLabel* categoryLabel = label("归类到", 435, 20, 26, 8);
    categoryChoice_ = list(461, 17, 69, 85);
    categoryLabel->setBuddy(categoryChoice_);
    classifyButton_ = button("记录归类(&T)", 538, 17, 50, 14);
    removeButton_ = button("移除选中的记录(&M)", 355, 33, 85, 14);
    label("(注：不会删除实际记录数据)", 445, 35, 115, 8);

    // Status band.
    frame("", 190, 50, 405, 25);
    label("搜索结果:", 195, 61, 42, 8);
    resultCountField_ = field(235, 61, 45, 8);
    label("用时(秒):", 285, 61, 40, 8);
    elapsedField_ = field(323, 61, 34, 8);
    label("条件:", 361, 61, 20, 8);
    conditionField_ = field(385, 61, 205, 8);

    // Centre: the grid.
    grid_ = new ResultGrid(workspace_.database(), fields_, urls_, client_);
    grid_->setGeometry(du.rect(190, 80, 405, 255));
    connect(grid_, &ResultGrid::recordDoubleClicked, this, &MainWindow::recordDoubleClicked);

    // Paging band.
    movesDown_.push_back(frame("", 190, 340, 405, 31));
    firstButton_ = button("首页(&F)", 197, 351, 43, 14);
    previousButton_ = button("上一页(&P)", 247, 351, 43, 14);
    nextButton_ = button("下一页(&N)", 297, 351, 43, 14);
    lastButton_ = button("尾页(&L)", 347, 351, 43, 14);
    QLabel* di = label("第", 400, 354, 8, 8);
    pageBox_ = edit(410, 353, 31, 12);
    QLabel* ye1 = label("页", 442, 354, 8, 8);
    QLabel* slash = label("/", 452, 354, 8, 8);
    QLabel* zong = label("总", 460, 354, 8, 8);
    pageCountBox_ = edit(472, 353, 28, 12);
    pageCountBox_->setReadOnly(true);
    QLabel* ye2 = label("页", 505, 354, 8, 8);
    // The two boxes are read by the words around them: "第 … 页" and "总 … 页".
    pageBox_->setAccessibleName(di->text() + ye1->text());
    pageCountBox_->setAccessibleName(zong->text() + ye2->text());
    jumpButton_ = button("跳转(&J)", 525, 350, 43, 14);
    for (QWidget* w : std::initializer_list<QWidget*>{firstButton_, previousButton_, nextButton_,
                                                      lastButton_, di, pageBox_, ye1, slash, zong,
                                                      pageCountBox_, ye2, jumpButton_})
        movesDown_.push_back(w);

    // Bottom line.
    movesDownWidens_.push_back(frame("", 0, 374, 600, 24));
    statusLine_ = field(6, 381, 199, 15);
    movesDownWidens_.push_back(statusLine_);
    advertLine_ = new ClickableLabel(client_);
    advertLine_->setTextFormat(Qt::PlainText);
    advertLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    advertLine_->setGeometry(du.rect(205, 382, 385, 11));
    advertLine_->setCursor(Qt::PointingHandCursor);
    connect(advertLine_, &ClickableLabel::clicked, this,
            [this] { workspace_.adverts().openCurrent(urls_); });

    statusLine_->setText(toQt(platform::settings().makerSite));

    // Colours: red on black for the total.
    QPalette pal = totalField_->palette();
    pal.setColor(QPalette::Base, QColor(0, 0, 0));
    pal.setColor(QPalette::Text, QColor(255, 0, 0));
    totalField_->setPalette(pal);

    connect(firstButton_, &QPushButton::clicked, this, [this] { firstPageCommand(); });
    connect(previousButton_, &QPushButton::clicked, this, [this] { previousPageCommand(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { nextPageCommand(); });
    connect(lastButton_, &QPushButton::clicked, this, [this] { lastPageCommand(); });
    connect(jumpButton_, &QPushButton::clicked, this, [this] { jumpToPageCommand(); });
    connect(browseAllButton_, &QPushButton::clicked, this,
            [this] { browseWholeDatabaseCommand(); });

    const QSize clientSize(du.x(kClientWidthDlu), du.y(kClientHeightDlu));
    client_->setMinimumSize(clientSize);
    lastClientSize_ = clientSize;
    client_->resize(clientSize);
}

int MainWindow::initialise(bool showSplash) {
    if (showSplash) SplashWindow::showSplash(this);
    installMainMenu(*this);
    WindowMnemonics::install(*this);
    setWindowIcon(programIcon());
    lastClientSize_ = client_->minimumSize();
    grid_->writeGridHeaders();

    if (runStartupLoaders(workspace_, messages_, fields_) != 0) {
        messages_.showMessage(startupFailureMessage(workspace_.errors()));
        return -1;
    }

    searchPage_ = new LocalSearchPage(workspace_, ports(), tabs_);
    placePage(searchPage_);
    attachCustomerManagement(*this);
    // The maker's builder page is part of the window but never shown here; the maker
    // uses it through zorvik-builder.
    builderPage_ =
        new BuilderPage(workspace_.folder(), workspace_.adverts().image(), messages_, this);
    builderPage_->hide();
    showTab(0);
    tabs_->setCurrentIndex(0);
    scopeList_->setCurrentIndex(0);

    // Wait for the database: the open thread has either finished or failed after this.
    workspace_.joinDatabaseOpen();
    int status;
    while ((status = checkDatabaseOpen(workspace_, messages_)) == 1) QThread::msleep(1);
    if (status == -1) return -1;

    DatabaseState& db = workspace_.database();
    values_.page = 1;
    values_.pageCount = db.pageCount();
    values_.databaseTotal = static_cast<int>(db.recordTotal());
    showValues();
    fillGrid(db.goFirstPage());
    applyFonts();
    attachTeam(*this);  // nothing without user/team.conninfo
    // The keyword searches' column files: mapped, or made in the background; on the same
    // thread first, the quick search's block files mapped and read ahead, so the first quick
    // search does not map them.
    const SearchIndex& index = workspace_.searchIndex();
    workspace_.columns().start(workspace_.database(), workspace_.searchProgress(),
                               workspace_.folder(), fields_, kColumnSetBuildFrom,
                               [&index] { index.mapBlockFilesAhead(); });

    resize(
        fittedWindowSize(QSize(client_->minimumSize().width(),
                               client_->minimumSize().height() + menuBar()->sizeHint().height())));
    normalWindowSize_ = size();
    setMinimumSize(normalWindowSize_);
    return 0;
}

// The window's size for a client area of `wanted`: that size, or the screen's work area
// less the window frame where it is smaller (the client area then scrolls). The offscreen
// platform's screen stands for no real one and bounds nothing.
QSize MainWindow::fittedWindowSize(const QSize& wanted) const {
    const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (where == nullptr || QGuiApplication::platformName() == QStringLiteral("offscreen"))
        return wanted;
    QSize frame = frameGeometry().size() - geometry().size();
    if (!isVisible() || frame.isEmpty())  // before the window manager framed it: a typical frame
        frame = QSize(2 * 4, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * 4);
    return wanted.boundedTo(where->availableGeometry().size() - frame);
}

void MainWindow::applyFonts() {
    totalField_->setFont(arialLogicalFont(18, 12, true));
    advertLine_->setFont(arialLogicalFont(16, 8, false, true));
    resultCountField_->setFont(arialLogicalFont(15, 8, true));
}

void MainWindow::placePage(QWidget* page) {
    page->setParent(tabs_);
    page->setGeometry(tabs_->rect().adjusted(0, 20, -10, -20));
    page->raise();
    tabs_->tabBar()->raise();
}

void MainWindow::setCustomerPage(QWidget* page) {
    customerPage_ = page;
    placePage(page);
    showTab(tabs_->currentIndex());
}

void MainWindow::showTab(int index) {
    if (searchPage_ != nullptr) searchPage_->setVisible(index == 0);
    if (customerPage_ != nullptr) customerPage_->setVisible(index == 1);
}

void MainWindow::fillGrid(const CompanyRecord* page) { grid_->fillGrid(page); }

QLabel* MainWindow::fieldLabel(platform::Field field) const {
    switch (field) {
        case platform::Field::statusLine:
            return statusLine_;
        case platform::Field::resultCount:
            return resultCountField_;
        case platform::Field::elapsed:
            return elapsedField_;
        case platform::Field::condition:
            return conditionField_;
        case platform::Field::advertLine:
            return advertLine_;
    }
    return nullptr;
}

void MainWindow::setFieldText(platform::Field field, const QString& text, bool repaintNow) {
    QLabel* label = fieldLabel(field);
    if (label == nullptr) return;
    label->setText(text);
    if (!repaintNow || !label->isVisible()) return;
    // A search writes up to a hundred progress texts within a few milliseconds; painting
    // each at once cost more than the search. So a text is painted at once when the
    // label's last immediate paint is at least kImmediateRepaintMs old, or when the event
    // loop has run since (a new command): a long search still shows its percentage
    // climbing without the event loop, every text in between is in the label and painted
    // by the event loop afterwards.
    QElapsedTimer& last = lastImmediatePaint_[static_cast<int>(field)];
    if (last.isValid() && last.elapsed() < kImmediateRepaintMs) return;
    label->repaint();
    last.start();
    QTimer::singleShot(
        0, this, [this, field] { lastImmediatePaint_[static_cast<int>(field)].invalidate(); });
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The border is fixed: only maximising and restoring change the size.
    if (normalWindowSize_.isValid() &&
        !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        if (size() == normalWindowSize_) {
            sizeRestores_ = 0;
        } else if (sizeRestores_ < 3) {  // a window manager that insists wins after three tries
            ++sizeRestores_;
            QTimer::singleShot(0, this, [this] {
                if (!(windowState() &
                      (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) &&
                    size() != normalWindowSize_)
                    resize(normalWindowSize_);
            });
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize)
        applyClientSize(static_cast<QResizeEvent*>(event)->size());
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::applyClientSize(const QSize& size) {
    if (size.width() <= 1 || size.height() <= 1) return;  // minimised
    const int dx = size.width() - lastClientSize_.width();
    const int dy = size.height() - lastClientSize_.height();
    if (dx == 0 && dy == 0) return;
    grid_->resize(grid_->width() + dx, grid_->height() + dy);
    advertLine_->move(advertLine_->x() + dx, advertLine_->y() + dy);
    for (QWidget* w : movesDown_) w->move(w->x(), w->y() + dy);
    for (QWidget* w : movesDownWidens_)
        w->setGeometry(w->x(), w->y() + dy, w->width() + dx, w->height());
    update();
    lastClientSize_ = size;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        for (auto& hook : closeHooks_) hook();
        // No background thread may write to the window or the store once they are gone.
        workspace_.shutdown();
    }
    QMainWindow::closeEvent(event);
}

}  // namespace zorvik
