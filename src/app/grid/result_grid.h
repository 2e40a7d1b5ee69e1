#pragma once
// The table in the middle of the main window: one header row of 18 titles and 30 rows,
// one record slot each, the first column holding the company number. The header row is
// the table's horizontal header, the number column its vertical header and the top-left
// cell its corner button, so they stay in place while the grid scrolls and assistive
// tools read them as the column and row names. The 30 x 17 data cells are the table's
// items. Cells are never editable. GUI thread only.
//
// Grid coordinates (cellText, cellSpot) count the way the screen shows the grid: row 0 is
// the header row, column 0 the number column, rows 1..30 and columns 1..17 the data
// cells, which are the items (row - 1, column - 1) of the table.
#include <QTableWidget>
#include <string>

#include "app/qt/widest_text.h"
#include "db/company_record.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

class QAbstractButton;
class QMenu;

namespace zorvik {

class DatabaseState;

inline constexpr int kGridRows = 31;
inline constexpr int kGridColumns = 18;
inline constexpr int kLinkColumn = 11;  // grid column of the web site

// The 18 column titles, GBK, each within a 20-byte slot.
const char* gridColumnTitle(int column);

// The cell text of `column` for one record, GBK (the three long columns shortened to
// 30 bytes followed by "..."). An empty slot (recordNo 0) gives "0" in column 0 and "" elsewhere.
std::string gridCellText(const CompanyRecord& record, int column);

// The number field a number column of the grid shows (6 固定电话1, 7 移动电话1, 8 传真1), as
// GBK text; "" for any other column.
std::string gridNumberField(const CompanyRecord& record, int column);

// True when `word` contains one of the address prefixes of link cells ("www.", "http:", ...).
bool isLinkWord(const QString& word);

class ResultGrid : public QTableWidget {
    Q_OBJECT
  public:
    // The grid shows the current page of `db` and sets its current record on a click (`db`
    // must outlive the grid), writes the status line on `fields` and opens web addresses
    // with `urls`.
    ResultGrid(DatabaseState& db, platform::WindowFields& fields, platform::UrlOpener& urls,
               QWidget* parent = nullptr);

    // Writes the titles into the header row and the corner (once, at start-up).
    void writeGridHeaders();
    // Fills rows 1..30 from the 30 slots of `page` and sizes rows and columns to their contents.
    void fillGrid(const CompanyRecord* page);

    // The text of grid cell (row, column), header row and number column included.
    QString cellText(int row, int column) const;
    // Where grid cell (row, column) is shown: the widget (the corner button, a header's
    // viewport or the table's viewport) and the cell's centre in its coordinates.
    struct CellSpot {
        QWidget* widget = nullptr;
        QPoint centre;
    };
    CellSpot cellSpot(int row, int column) const;
    QAbstractButton* cornerButton() const { return corner_; }

    // The selection as text: its bounding rectangle row by row, a tab between columns
    // (unselected cells empty), CR LF between rows, nothing after the last.
    QString selectionAsText() const;
    // Copies selectionAsText() to the clipboard.
    void copySelection();
    // Number of selected cells.
    int selectedCellCount() const;
    // Selects every data cell.
    void selectAllCells();

    // The link word of the web site column under `viewportPos`, empty when none.
    QString linkWordAt(const QPoint& viewportPos) const;

    // The context menu at `viewportPos`: "拨打 <number>" on a number cell of a row that holds
    // a record whose number there has a digit; null on every other cell (a right-click there
    // does nothing). Choosing the entry sets the current record index to the row's slot and
    // emits callRequested. The caller owns the menu.
    QMenu* callMenuAt(const QPoint& viewportPos);

  signals:
    // A double-click on a row that holds a record, or Return or Space on a selected one,
    // after the current record index is set.
    void recordDoubleClicked();
    // A call of the number in grid column `column` (6, 7 or 8) of the record at the current
    // record index: from the context menu, or Ctrl+Return on a selected number cell.
    void callRequested(int column);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyboardSearch(const QString&) override {}
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

  private:
    DatabaseState& db_;
    void configure();
    void configureHeaders();
    void sizeToContents();
    int numberColumnFit();
    void setNumberColumnWidth(int width);
    // A click (press) or double-click on a slot of the page: slot -1 for the header row.
    void pressSlot(int slot);
    void openSlot(int slot);
    // The number field of data cell (slot, gridColumn) when it is a number cell of a record
    // with a digit in it; "" otherwise.
    std::string callableNumber(int slot, int gridColumn) const;
    bool showHeaderTip(QHeaderView* header, QHelpEvent* help);
    bool handleNumberColumnBorder(QObject* watched, QEvent* event);

    platform::WindowFields& fields_;
    platform::UrlOpener& urls_;
    QString pressedLink_;
    QAbstractButton* corner_ = nullptr;
    int rowHeight_ = 0;                 // measured once
    WidestText cellWidths_{QFont()};    // in the cells' font
    WidestText numberWidths_{QFont()};  // in the number column's font
    // The right border of the number column being dragged: where it started and its width then.
    int numberDragOrigin_ = -1;
    int numberDragStartWidth_ = 0;
};

}  // namespace zorvik
