/*
 * Prints a table with a title, a page number and the date on every sheet, scaled to the width of
 * the paper. printCurrentPage sets up the printer and asks for consent; printGrid then measures
 * all cells, splits the rows into sheets and draws them. Two units are in use: the table is
 * measured, paginated and drawn in grid pixels, while title, rules and foot use printer pixels.
 * The painter's scale joins the two.
 */
#include "app/grid/grid_printer.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <algorithm>
#include <vector>

#include "app/grid/result_grid.h"
#include "app/shell/main_window.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// Inner margins of a cell, in the grid's own (screen) pixels.
constexpr qreal kCellPadX = 4;
constexpr qreal kCellPadY = 2;

// Holds the replacement for the print dialog; while it is empty, runPrintDialog is used.
PrinterChooser& installedChooser() {
    static PrinterChooser chooser;
    return chooser;
}

// Cell fonts are measured and drawn in the grid's own pixels, the unit the grid shows them
// in; the painter's scale then maps the whole table onto the paper. A font given in points
// would otherwise be taken at the printer's resolution and no longer match its neighbours.
QFont inGridPixels(const QFont& font) {
    QFont f = font;
    // A font set in points reports a pixel size of -1, so its size is taken from QFontInfo as the
    // screen resolves it: 9 points at 96 dpi become 12 pixels. The lower bound of 1 is there
    // because setPixelSize refuses zero.
    if (f.pixelSize() <= 0) f.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return f;
}

struct Cell {
    QString text;
    QFont font;
    Qt::Alignment alignment;
};

// The grid's texts and fonts and the natural sizes of its columns and rows.
struct TableLayout {
    // Both counts include the header row and column when the headers are printed.
    int rows = 0, columns = 0;
    std::vector<Cell> cells;  // row-major
    std::vector<qreal> columnWidth;
    std::vector<qreal> rowHeight;
    qreal totalWidth = 0;

    // Depends on measureGrid appending the cells row by row: with 5 columns, row 2 and column 3 is
    // cell 13.
    const Cell& at(int r, int c) const { return cells[static_cast<std::size_t>(r * columns + c)]; }
};

// The text, font and alignment of one table item or header item (null: empty text).
Cell cellOf(const QTableWidgetItem* item, const QFont& font) {
    Cell cell{QString(), font, Qt::AlignLeft | Qt::AlignVCenter};
    if (item != nullptr) {
        cell.text = item->text();
        const QVariant fontData = item->data(Qt::FontRole);
        if (fontData.isValid()) cell.font = inGridPixels(fontData.value<QFont>());
        const QVariant alignData = item->data(Qt::TextAlignmentRole);
        if (alignData.isValid()) cell.alignment = Qt::Alignment(alignData.toInt());
    }
    return cell;
}

// A table that shows its headers prints them as its first row and column, the corner
// button's text in the top-left cell; one without prints its items only.
TableLayout measureGrid(const QTableWidget& grid, QPaintDevice* device) {
    TableLayout t;
    // Both headers must be visible; with just one of them shown, neither is printed.
    const bool headed = !grid.horizontalHeader()->isHidden() && !grid.verticalHeader()->isHidden();
    const int shift = headed ? 1 : 0;
    t.rows = grid.rowCount() + shift;
    t.columns = grid.columnCount() + shift;
    // Starts at the padding alone, 8 pixels, so a column without text still has a width.
    t.columnWidth.assign(static_cast<std::size_t>(t.columns), 2 * kCellPadX);
    t.rowHeight.assign(static_cast<std::size_t>(t.rows), 0);
    const QFont gridFont = inGridPixels(grid.font());
    const QFont titleFont = inGridPixels(grid.horizontalHeader()->font());
    const QFont numberFont = inGridPixels(grid.verticalHeader()->font());
    // Finds the table's corner button, the first button among its children; without one the corner
    // cell stays empty.
    const auto* corner = grid.findChild<const QAbstractButton*>();
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.columns; ++c) {
            Cell cell;
            if (headed && r == 0 && c == 0)
                cell = Cell{corner != nullptr ? corner->text() : QString(), numberFont,
                            Qt::AlignLeft | Qt::AlignVCenter};
            else if (headed && r == 0)
                cell = cellOf(grid.horizontalHeaderItem(c - 1), titleFont);
            else if (headed && c == 0)
                cell = cellOf(grid.verticalHeaderItem(r - 1), numberFont);
            else
                cell = cellOf(grid.item(r - shift, c - shift), gridFont);
            // Measured for the printer, but the font is in pixels by now, so the printer's
            // resolution does not change its size.
            const QFontMetricsF metrics(cell.font, device);
            auto& w = t.columnWidth[static_cast<std::size_t>(c)];
            w = std::max(w, metrics.horizontalAdvance(cell.text) + 2 * kCellPadX);
            auto& h = t.rowHeight[static_cast<std::size_t>(r)];
            // Taken from the font and not from the text, so a row of empty cells keeps a normal
            // height.
            h = std::max(h, metrics.height() + 2 * kCellPadY);
            t.cells.push_back(std::move(cell));
        }
    }
    for (qreal w : t.columnWidth) t.totalWidth += w;
    return t;
}

// Splits the data rows (1 .. rows-1) into sheets: each sheet takes as many rows as fit
// under the header row in `space` (grid pixels), at least one. Returns the first row of
// every sheet, plus rows as the end.
std::vector<int> paginate(const TableLayout& t, qreal space) {
    std::vector<int> starts;
    const qreal header = t.rows > 0 ? t.rowHeight[0] : 0;
    int r = 1;
    // Runs at least once, so a table without data rows still gives one sheet with title, header
    // row and foot.
    do {
        starts.push_back(r);
        qreal used = header;
        int taken = 0;
        // The first row is taken even if it is too tall, otherwise r would never advance. With a
        // header of 20, five rows of 20 and a space of 70, a sheet holds two rows (20 + 40 = 60),
        // and the starts are 1, 3, 5 and the end 6.
        while (r < t.rows &&
               (taken == 0 || used + t.rowHeight[static_cast<std::size_t>(r)] <= space)) {
            used += t.rowHeight[static_cast<std::size_t>(r)];
            ++r;
            ++taken;
        }
    } while (r < t.rows);
    starts.push_back(std::max(r, 1));
    return starts;
}

// Draws in grid pixels and relies on the caller having moved and scaled the painter.
void drawRow(QPainter& p, const TableLayout& t, int r, qreal y) {
    static const QColor fixedBackground(240, 240, 240);
    static const QColor gridLine(160, 160, 160);
    const qreal h = t.rowHeight[static_cast<std::size_t>(r)];
    qreal x = 0;
    for (int c = 0; c < t.columns; ++c) {
        const qreal w = t.columnWidth[static_cast<std::size_t>(c)];
        const QRectF box(x, y, w, h);
        if (r == 0 || c == 0) p.fillRect(box, fixedBackground);
        p.setPen(gridLine);
        // Drawn after the fill, which would otherwise cover the border. Neighbouring cells share
        // an edge, so their lines fall on each other.
        p.drawRect(box);
        const Cell& cell = t.at(r, c);
        if (!cell.text.isEmpty()) {
            p.setPen(Qt::black);
            p.setFont(cell.font);
            // Uses the same padding that measureGrid added, so the text has the room it was
            // measured for.
            p.drawText(box.adjusted(kCellPadX, kCellPadY, -kCellPadX, -kCellPadY),
                       static_cast<int>(cell.alignment) | Qt::TextSingleLine, cell.text);
        }
        x += w;
    }
}

// Now, in local time, from the program's clock (which tests and the screenshots set).
QDateTime printTime() {
    const platform::SystemTime t = platform::utcNow();
    return QDateTime(QDate(t.year, t.month, t.day),
                     QTime(t.hour, t.minute, t.second, t.millisecond), Qt::UTC)
        .toLocalTime();
}

}  // namespace

QString printedDateText(const QDateTime& when) {
    return QLocale::system().toString(when, QLocale::LongFormat);
}

int printGrid(const QTableWidget& grid, QPrinter& printer, const QString& title) {
    // Has to be set before the painter begins, since that starts the print job.
    printer.setDocName(title);
    // Read once, so every sheet carries the same time even when a long job runs on.
    const QString dateText = printedDateText(printTime());

    QPainter p;
    if (!p.begin(&printer)) return -1;
    // The painter's origin is already the corner of the printable area, so only the size of that
    // area is needed.
    const QRectF paper(QPointF(0, 0),
                       printer.pageLayout().paintRectPixels(printer.resolution()).size());

    // Title and foot keep point sizes because they are drawn outside the table's scale; they come
    // out at 12 and 9 points however wide the table is.
    QFont titleFont = grid.font();
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    QFont footFont = grid.font();
    footFont.setPointSizeF(9);
    footFont.setBold(true);
    const QFontMetricsF titleMetrics(titleFont, &printer);
    const QFontMetricsF footMetrics(footFont, &printer);
    const qreal gap = printer.resolution() / 12.0;             // about 2 mm
    const QPen rule(Qt::black, printer.resolution() / 144.0);  // half a point

    // From here the sheet is divided from both ends: title, rule and a gap from the top, foot
    // text, rule and a gap from the bottom. What lies between gridTop and gridBottom is left for
    // the table.
    const qreal titleLineY = titleMetrics.height() + gap / 2;
    const qreal gridTop = titleLineY + gap;
    const qreal footTextTop = paper.height() - footMetrics.height();
    const qreal footLineY = footTextTop - gap / 2;
    const qreal gridBottom = footLineY - gap;

    const TableLayout table = measureGrid(grid, &printer);
    // Fits the table exactly to the paper's width, enlarging a narrow one as well: 800 grid pixels
    // on 4800 printer pixels give 6. An empty table has no width to divide by and gets 1.
    const qreal scale = table.totalWidth > 0 ? paper.width() / table.totalWidth : 1;
    const std::vector<int> starts =
        paginate(table, std::max<qreal>(1, (gridBottom - gridTop) / scale));
    const int sheets = static_cast<int>(starts.size()) - 1;

    for (int sheet = 0; sheet < sheets; ++sheet) {
        // The painter's begin has already opened the first sheet.
        if (sheet > 0) printer.newPage();

        p.setPen(rule);
        p.setFont(titleFont);
        p.drawText(QRectF(0, 0, paper.width(), titleMetrics.height()),
                   Qt::AlignHCenter | Qt::AlignTop, title);
        p.drawLine(QPointF(0, titleLineY), QPointF(paper.width(), titleLineY));

        if (table.rows > 0 && table.columns > 0) {
            // The scale must not reach the rule and foot drawn below, hence the save and restore
            // around the table.
            p.save();
            p.translate(0, gridTop);
            p.scale(scale, scale);
            // Row 0 is repeated on each sheet, which is why paginate counts its height every time.
            drawRow(p, table, 0, 0);
            qreal y = table.rowHeight[0];
            // Ends before the next sheet's first row, so no row is printed twice or left out.
            for (int r = starts[static_cast<std::size_t>(sheet)];
                 r < starts[static_cast<std::size_t>(sheet) + 1]; ++r) {
                drawRow(p, table, r, y);
                y += table.rowHeight[static_cast<std::size_t>(r)];
            }
            p.restore();
        }

        p.setPen(rule);
        p.drawLine(QPointF(0, footLineY), QPointF(paper.width(), footLineY));
        p.setFont(footFont);
        const QRectF foot(0, footTextTop, paper.width(), footMetrics.height());
        p.drawText(foot, Qt::AlignLeft | Qt::AlignTop,
                   QString::asprintf("Page %d of %d", sheet + 1, sheets));
        p.drawText(foot, Qt::AlignRight | Qt::AlignTop, dateText);
    }
    p.end();
    return 0;
}

// The choices of a range, a selection, the current page and a file are switched off, because
// printGrid prints every sheet and reads none of them.
bool runPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted;
}

void setPrinterChooser(PrinterChooser chooser) { installedChooser() = std::move(chooser); }

void printCurrentPage(QWidget& window, const QTableWidget& grid,
                      const std::string& databaseFolder) {
    {
        // The inner block destroys the printer before the current directory is set. That last step
        // also runs when printing was declined.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(window.windowTitle());
        const PrinterChooser& chooser = installedChooser();
        const bool go = chooser ? chooser(printer, &window) : runPrintDialog(printer, &window);
        if (go) printGrid(grid, printer, window.windowTitle());
    }
    if (!databaseFolder.empty()) platform::setCurrentDirectory(databaseFolder);
}

void printCurrentPage(MainWindow& window) {
    printCurrentPage(window, *window.resultGrid(), window.workspace().folder());
}

}  // namespace zorvik
