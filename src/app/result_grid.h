#pragma once
// The table in the middle of the main window: one header row of 18 titles and 30 rows,
// one record slot each, the first column holding the company number. Row 0 and column 0
// are the fixed header row and column, kept as real cells so the grid holds exactly
// 31 x 18 cells (and prints as such). Cells are never editable. GUI thread only.
#include <QTableWidget>
#include <string>

#include "db/company_record.h"

namespace zorvik {

inline constexpr int kGridRows = 31;
inline constexpr int kGridColumns = 18;
inline constexpr int kLinkColumn = 11;

// The 18 column titles, GBK, each within a 20-byte slot.
const char* gridColumnTitle(int column);

// The cell text of `column` for one record, GBK (the three long columns shortened to
// 30 bytes followed by "..."). An empty slot (recordNo 0) gives "0" in column 0 and "" elsewhere.
std::string gridCellText(const CompanyRecord& record, int column);

// True when `word` contains one of the address prefixes of link cells ("www.", "http:", ...).
bool isLinkWord(const QString& word);

class ResultGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit ResultGrid(QWidget* parent = nullptr);

    // Writes the titles into row 0 (once, at start-up).
    void writeGridHeaders();
    // Fills rows 1..30 from the 30 slots of `page` and sizes rows and columns to their contents.
    void fillGrid(const CompanyRecord* page);

    // The selection as text: its bounding rectangle row by row, a tab between columns
    // (unselected cells empty), CR LF between rows, nothing after the last.
    QString selectionAsText() const;
    // Copies selectionAsText() to the clipboard.
    void copySelection();
    // Number of selected cells.
    int selectedCellCount() const;
    // Selects every data cell (rows 1..30, columns 1..17).
    void selectAllCells();

    // The link word of column 11 under `viewportPos`, empty when none.
    QString linkWordAt(const QPoint& viewportPos) const;

    // Row 0 and column 0 stay where they are while the grid scrolls: a point in their bands
    // gives their cells, and their cells' rectangles are the bands' ones.
    QModelIndex indexAt(const QPoint& viewportPos) const override;
    QRect visualRect(const QModelIndex& index) const override;

signals:
    // A double-click on a row that holds a record, after the current record index is set.
    void recordDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;

private:
    void configure();
    void makeFrozenBands();
    void placeFrozenBands();
    void sizeToContents();
    QString pressedLink_;
    int rowHeight_ = 0;  // measured once
    QTableView* topBand_ = nullptr;     // row 0
    QTableView* leftBand_ = nullptr;    // column 0
    QTableView* cornerBand_ = nullptr;  // cell 0,0
    // A border of a fixed cell being dragged: the column or row it resizes.
    struct BorderDrag {
        int column = -1, row = -1, origin = 0, startSize = 0;
    };
    BorderDrag drag_;
};

}  // namespace zorvik
