#pragma once
// The program's one top-level window: the two tab pages on the left, the total and the
// classification group at the top, the status band, the result grid, the paging band and
// the bottom line with the status line and the advertisement line. Controls are placed in
// dialog units of the dialog font; on a size change only the grid grows and the bands
// below it move (minimising is ignored). Enter and Esc never close it.
//
// Everything here runs on the GUI thread; other threads reach the labels only through the
// window's fields (QtWindowFields, handed to them as platform::WindowFields), which queue
// their texts.
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QSize>
#include <functional>
#include <vector>

#include "app/qt/qt_platform.h"
#include "db/company_record.h"
#include "platform/ui_port.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zorvik {

class ResultGrid;
struct PageMove;
class LocalSearchPage;
class BuilderPage;
class Workspace;

// A label that reports left clicks (the advertisement line).
class ClickableLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The values exchanged with the page box, the page count box and the total field.
struct PageValues {
    int page = 0;           // 0 .. 9999999
    int pageCount = 0;      // 0 .. 9999999
    int databaseTotal = 0;  // 0 .. 99999999
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The window of `workspace`, showing its messages on `messages`, its labels written
    // through `fields` (which the window attaches to itself for its life) and addresses
    // opened with `urls`. All four outlive the window, and the three ports outlive the
    // workspace too, whose stores and threads write to them.
    MainWindow(Workspace& workspace, platform::MessageSink& messages, QtWindowFields& fields,
               platform::UrlOpener& urls, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up steps that run while the window initialises: the splash (when
    // `showSplash`), the icon, the grid headers, the start-up loaders, the tab pages, the
    // wait for the database, the first page and the fonts. 0 when the window is ready to
    // be shown; -1 when the process must end (the numbered message has been shown).
    int initialise(bool showSplash);

    // The database folder the window shows, its database and its customer store.
    Workspace& workspace() const { return workspace_; }
    // Where the window's commands show messages, write its labels and open addresses.
    platform::MessageSink& messages() const { return messages_; }
    platform::WindowFields& fields() const { return fields_; }
    platform::UrlOpener& urls() const { return urls_; }
    platform::WindowPorts ports() const { return {messages_, fields_, urls_}; }
    // For the other parts of the shell.
    ResultGrid* resultGrid() const { return grid_; }
    QTabWidget* tabs() const { return tabs_; }
    // Places `page` (the customer page) as the page of tab 1, in the page rectangle.
    void setCustomerPage(QWidget* page);
    QWidget* customerPage() const { return customerPage_; }
    LocalSearchPage* localSearchPage() const { return searchPage_; }
    QComboBox* scopeList() const { return scopeList_; }
    QComboBox* categoryChoice() const { return categoryChoice_; }
    QPushButton* classifyButton() const { return classifyButton_; }
    QPushButton* removeButton() const { return removeButton_; }
    using QMainWindow::menuBar;

    // Page count value := pageCount, page value := 1, show values, first page in the grid.
    void showFirstResultPage();
    // Fills the grid with one page of 30 slots (no-op for null).
    void fillGrid(const CompanyRecord* page);

    // The paging commands of the buttons (db/paging_commands.h); after a move the grid shows
    // its page and the page box its number.
    void showPageMove(const PageMove& move);
    void firstPageCommand();
    void previousPageCommand();
    void nextPageCommand();
    void lastPageCommand();
    void jumpToPageCommand();
    void browseWholeDatabaseCommand();

    // Show values: the three values into their boxes as decimal text. Read values: the
    // boxes into the values, page box first; false when a box stopped the reading (after
    // the standard integer or range prompt).
    void showValues();
    bool readValues();
    PageValues& values() { return values_; }

    // The labels and boxes, for the platform fields and for tests.
    QLabel* fieldLabel(platform::Field field) const;
    // Replaces a field's text; `repaintNow` paints the label at once unless it was painted
    // at once less than kImmediateRepaintMs ago with no event loop run since (then the
    // event loop paints the new text).
    void setFieldText(platform::Field field, const QString& text, bool repaintNow);
    QLineEdit* pageBox() const { return pageBox_; }
    QLineEdit* pageCountBox() const { return pageCountBox_; }
    QLineEdit* databaseTotalField() const { return totalField_; }
    QPushButton* firstButton() const { return firstButton_; }
    QPushButton* previousButton() const { return previousButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QPushButton* lastButton() const { return lastButton_; }
    QPushButton* jumpButton() const { return jumpButton_; }
    QPushButton* browseAllButton() const { return browseAllButton_; }
    QWidget* clientArea() const { return client_; }
    // The scroll area around the client area (scrolls only when the screen is too small).
    QScrollArea* clientScroller() const { return scroller_; }
    // The client size at the last applied size change.
    QSize lastClientSize() const { return lastClientSize_; }

    // Called when the window closes, before the stores go (the parts that must stop
    // background work add themselves here).
    void addCloseHook(std::function<void()> hook) { closeHooks_.push_back(std::move(hook)); }

  signals:
    // A double-click on a grid row holding a record, after the current record index is set.
    void recordDoubleClicked();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Workspace& workspace_;
    platform::MessageSink& messages_;
    QtWindowFields& fields_;  // attached to this window for its life
    platform::UrlOpener& urls_;
    void buildControls();
    QSize fittedWindowSize(const QSize& wanted) const;
    void placePage(QWidget* page);
    void showTab(int index);
    void applyClientSize(const QSize& size);
    void applyFonts();
    bool readBox(QLineEdit* box, int& member, int low, int high);

    QScrollArea* scroller_ = nullptr;  // holds client_
    QWidget* client_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    LocalSearchPage* searchPage_ = nullptr;
    BuilderPage* builderPage_ = nullptr;  // constructed, never shown
    QWidget* customerPage_ = nullptr;
    ResultGrid* grid_ = nullptr;
    QLineEdit* totalField_ = nullptr;
    QLineEdit* pageBox_ = nullptr;
    QLineEdit* pageCountBox_ = nullptr;
    QPushButton* browseAllButton_ = nullptr;
    QComboBox* scopeList_ = nullptr;
    QComboBox* categoryChoice_ = nullptr;
    QPushButton* classifyButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* firstButton_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QPushButton* lastButton_ = nullptr;
    QPushButton* jumpButton_ = nullptr;
    static constexpr int kImmediateRepaintMs = 50;
    QElapsedTimer lastImmediatePaint_[5];  // per platform::Field
    QLabel* statusLine_ = nullptr;
    QLabel* resultCountField_ = nullptr;
    QLabel* elapsedField_ = nullptr;
    QLabel* conditionField_ = nullptr;
    ClickableLabel* advertLine_ = nullptr;

    // Controls moved on a size change.
    std::vector<QWidget*> movesDown_;        // the paging band
    std::vector<QWidget*> movesDownWidens_;  // the bottom frame and the status line

    PageValues values_;
    QSize lastClientSize_;
    QSize normalWindowSize_;
    int sizeRestores_ = 0;  // attempts to undo a size change in the normal state
    bool closed_ = false;
    std::vector<std::function<void()>> closeHooks_;
};

}  // namespace zorvik
