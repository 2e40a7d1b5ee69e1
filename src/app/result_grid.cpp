/*
 * Shows one page of company records in a table whose own row 0 and column 0 serve as headers, and
 * turns the mouse and keys into selection, copying, resizing, opening links and choosing the
 * current record. Three overlay views keep the header row and column in place during scrolling;
 * they share the grid's model and selection. fillGrid writes the texts, sizes the cells and then
 * aligns the overlays. Presses and double clicks store the slot, which is the row minus 1, in the
 * database state, and a double click on a filled slot also emits recordDoubleClicked.
 */
#include "app/result_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include <cstdio>

#include "app/qt_text.h"
#include "db/database_state.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {
namespace {

// The order must match the cases in gridCellText, since the column number indexes both.
const char* const kTitlesUtf8[kGridColumns] = {
    "公司编号", "公司名称", "姓名",   "性别",     "部门",     "职位",
    "固定电话1", "移动电话1", "传真1", "公司地址", "邮编",     "公司网址1",
    "主营产品或服务", "主营行业", "注册资本", "公司注册地", "公司成立时间", "主要客户"};

// GBK titles in 20-byte slots, converted once.
struct Titles {
    // The longest title has 7 Chinese characters, which take 14 bytes in GBK.
    char slot[kGridColumns][20] = {};
    Titles() {
        for (int c = 0; c < kGridColumns; ++c) {
            const std::string g = platform::toGbk(kTitlesUtf8[c]);
            setField(slot[c], g);
        }
    }
};
const Titles& titles() {
    // Built at the first call and kept until the program ends, so pointers into the slots stay
    // valid.
    static const Titles t;
    return t;
}

// Looks at no more than the first 30 bytes of a fixed-width field, which need not end in a NUL. A
// NUL at byte 12 gives the 12 bytes before it; 30 bytes without a NUL give those 30 and "...".
std::string shortened(const char* field, std::size_t width) {
    const std::size_t limit = width < 30 ? width : 30;
    const void* nul = std::memchr(field, 0, limit);
    if (nul != nullptr) return std::string(field, static_cast<const char*>(nul) - field);
    return std::string(field, limit) + "...";
}

const QColor kNormalBackground(255, 255, 224);
const QColor kGridLines(192, 192, 192);
constexpr int kBorderGrip = 3;  // pixels either side of a border that start a resize

// Paints one line of text per cell, clipped, on the cell's background or the selection
// colour, with a dotted frame on the focus cell. Cheaper than the style's item painting,
// which lays out every cell's text in full.
class CellPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        // The selection colour wins over the cell's own background, and its text colour over the
        // link colour.
        const QVariant background = index.data(Qt::BackgroundRole);
        if (selected)
            p->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
        else if (background.canConvert<QBrush>())
            p->fillRect(option.rect, background.value<QBrush>());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const QVariant font = index.data(Qt::FontRole);
            p->setFont(font.isValid() ? font.value<QFont>() : option.font);
            const QVariant foreground = index.data(Qt::ForegroundRole);
            QColor pen = selected ? option.palette.color(QPalette::HighlightedText)
                                  : (foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                                     : option.palette.color(QPalette::Text));
            p->setPen(pen);
            // The same margin is used in sizeToContents, linkWordAt and the tool tip test. If it
            // changes here alone, texts are cut off and the pointer hits the wrong word.
            const int margin = option.widget ? option.widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr,
                                                                                 option.widget) + 1
                                             : 3;
            p->drawText(option.rect.adjusted(margin, 0, -margin, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        if (option.state & QStyle::State_HasFocus) {
            QPen dotted(option.palette.color(QPalette::WindowText), 1, Qt::DotLine);
            p->setPen(dotted);
            p->setBrush(Qt::NoBrush);
            // drawRect with a pen one pixel wide paints one pixel beyond the rectangle's width and
            // height, hence the shrinking by 1.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }
};

}  // namespace

const char* gridColumnTitle(int column) {
    return column >= 0 && column < kGridColumns ? titles().slot[column] : "";
}

std::string gridCellText(const CompanyRecord& r, int column) {
    // A slot without a record shows "0" as its number and leaves the other columns empty.
    if (r.recordNo == 0) return column == 0 ? std::string("0") : std::string();
    switch (column) {
        case 0: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%d", static_cast<int>(r.recordNo));
            return buf;
        }
        case 1: return fieldText(r.companyName);
        case 2: return fieldText(r.contactName);
        case 3: return fieldText(r.sex);
        case 4: return fieldText(r.department);
        case 5: return fieldText(r.position);
        case 6: return fieldText(r.phone1);
        case 7: return fieldText(r.mobile1);
        case 8: return fieldText(r.fax1);
        case 9: return fieldText(r.address);
        case 10: return fieldText(r.postcode);
        case 11: return fieldText(r.website1);
        // sizeof gives the field's width because the field is an array in the record; a pointer
        // would give the wrong limit.
        case 12: return shortened(r.mainProducts, sizeof r.mainProducts);
        case 13: return shortened(r.mainIndustry, sizeof r.mainIndustry);
        case 14: return fieldText(r.registeredCapital);
        case 15: return fieldText(r.registrationPlace);
        case 16: return fieldText(r.foundingDate);
        case 17: return shortened(r.mainCustomers, sizeof r.mainCustomers);
        default: return std::string();
    }
}

bool isLinkWord(const QString& word) {
    static const char* const prefixes[] = {"www.",  "http:",   "mailto:", "ftp:", "https:", "news:",
                                           "gopher:", "telnet:", "url:",    "file:", "ftp."};
    // The marks count anywhere in the word, not just at its start, and upper and lower case are
    // told apart.
    for (const char* p : prefixes)
        if (word.contains(QLatin1String(p))) return true;
    return false;
}

ResultGrid::ResultGrid(QWidget* parent) : QTableWidget(parent) { configure(); }

void ResultGrid::configure() {
    setRowCount(kGridRows);
    setColumnCount(kGridColumns);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    // Texts can be dragged out of the grid as copies, but nothing can be dropped on it.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Without tracking, mouseMoveEvent would come just while a button is down, and the pointer
    // shape would not follow borders and links.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setItemDelegate(new CellPainter(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    QPalette pal = palette();
    pal.setColor(QPalette::Mid, kGridLines);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(192,192,192); }"));

    const QFont messageFont = QApplication::font();
    QFont headerFont = messageFont;
    headerFont.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                            QStringLiteral("Nimbus Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    headerFont.setItalic(false);
    QFont numberFont = messageFont;
    numberFont.setItalic(true);
    const QBrush buttonFace = QApplication::palette().brush(QPalette::Button);

    // Every cell gets an item here, so the other methods use item(r, c) without a null check.
    for (int r = 0; r < kGridRows; ++r) {
        for (int c = 0; c < kGridColumns; ++c) {
            auto* item = new QTableWidgetItem();
            if (r == 0 || c == 0) {
                // Header cells are not selectable, so a selection, and with it the copied text,
                // leaves them out.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(buttonFace);
                // Row 0 has the header font from column 1 on; column 0, corner included, has the
                // italic one. sizeToContents relies on this when it takes its fonts from cells (0,
                // 1) and (0, 0).
                item->setFont(r == 0 && c > 0 ? headerFont : numberFont);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
                item->setBackground(kNormalBackground);
                if (c == kLinkColumn) item->setForeground(QColor(0, 0, 192));
            }
            setItem(r, c, item);
        }
    }
    // Comes last, because the overlays copy the palette and the style sheet set above and hide
    // rows and columns that must exist by then.
    makeFrozenBands();
}

void ResultGrid::writeGridHeaders() {
    // Sets the texts alone; the column widths follow with the next fillGrid.
    for (int c = 0; c < kGridColumns; ++c) item(0, c)->setText(toQt(gridColumnTitle(c)));
}

void ResultGrid::fillGrid(const CompanyRecord* page) {
    // With no page the grid keeps what it shows.
    if (page == nullptr) return;
    // Holds back repainting while every cell changes its text and the columns change their width.
    setUpdatesEnabled(false);
    for (int r = 1; r < kGridRows; ++r) {
        // Row 0 is the header, so row r shows slot r - 1. The page must have kGridRows - 1 slots,
        // filled or not.
        const CompanyRecord& rec = page[r - 1];
        for (int c = 0; c < kGridColumns; ++c) item(r, c)->setText(toQt(gridCellText(rec, c)));
    }
    sizeToContents();
    setUpdatesEnabled(true);
    viewport()->update();
}

// Sizes the columns to their widest text and the rows to the tallest line, measuring the
// texts directly (the fonts are fixed per row and column; the delegate's own size hints
// cost a text layout per cell).
void ResultGrid::sizeToContents() {
    // The text margin on both sides. With a style margin of 2 this is 2 * (2 + 1) = 6, so a text
    // 80 pixels wide makes a column of 80 + 6 + 1 = 87 with the grid line.
    const int hMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int vMargin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
    const int gridLine = showGrid() ? 1 : 0;
    const QFontMetrics normal(font());
    const QFontMetrics header(item(0, 1)->font());
    const QFontMetrics number(item(0, 0)->font());
    for (int c = 0; c < kGridColumns; ++c) {
        int widest = 0;
        for (int r = 0; r < kGridRows; ++r) {
            const QFontMetrics& fm = c == 0 ? number : (r == 0 ? header : normal);
            const QString& text = item(r, c)->text();
            if (!text.isEmpty()) widest = qMax(widest, fm.horizontalAdvance(text));
        }
        setColumnWidth(c, widest + hMargin + gridLine);
    }
    if (rowHeight_ == 0) {
        // Every row holds one line in fixed fonts: measure the header row (Chinese titles)
        // once the way the view would, and use that height for every row.
        rowHeight_ = qMax(QTableWidget::sizeHintForRow(0), normal.height() + vMargin + gridLine);
    }
    for (int r = 0; r < kGridRows; ++r) setRowHeight(r, rowHeight_);
    // Needed even though resizing a section also calls it: when no size changes, no signal
    // arrives.
    placeFrozenBands();
}

// The text covers the smallest rectangle around the selection, with tabs between columns and CR LF
// between rows. Unselected cells inside it stay empty but keep their tab: with A at (2, 3) and B
// at (3, 4) selected, the result is A, tab, CR LF, tab, B.
QString ResultGrid::selectionAsText() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return QString();
    int top = kGridRows, bottom = -1, left = kGridColumns, right = -1;
    for (const QModelIndex& i : selected) {
        top = qMin(top, i.row());
        bottom = qMax(bottom, i.row());
        left = qMin(left, i.column());
        right = qMax(right, i.column());
    }
    QString out;
    for (int r = top; r <= bottom; ++r) {
        if (r > top) out += QStringLiteral("\r\n");
        for (int c = left; c <= right; ++c) {
            if (c > left) out += QLatin1Char('\t');
            const QModelIndex i = model()->index(r, c);
            if (selectionModel()->isSelected(i)) out += item(r, c)->text();
        }
    }
    return out;
}

void ResultGrid::copySelection() {
    const QString text = selectionAsText();
    // Copying with nothing selected leaves the clipboard as it was.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

int ResultGrid::selectedCellCount() const { return static_cast<int>(selectionModel()->selectedIndexes().size()); }

void ResultGrid::selectAllCells() {
    clearSelection();
    // Starts at row 1 and column 1, so the header cells stay out.
    setRangeSelected(QTableWidgetSelectionRange(1, 1, kGridRows - 1, kGridColumns - 1), true);
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Ctrl+Insert copies too, whether or not the platform counts it among its copy keys.
    if (event->matches(QKeySequence::Copy) || (ctrl && event->key() == Qt::Key_Insert)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAllCells();
        event->accept();
        return;
    }
    // Swallowed here so that neither the table nor a parent widget acts on them.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Delete)) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

// Resizing by the fixed cells: a border of the header row resizes its column, a border of
// column 0 resizes its row. Returns the column (or row) left of (above) the border, or -1.
// Row 0 and column 0 stay in place while the grid scrolls (frozenBands), so their cells
// and borders are found at fixed positions.
static int columnBorderAt(const ResultGrid* g, const QPoint& p) {
    // Column borders can be gripped just within the height of the header row.
    if (p.y() < 0 || p.y() >= g->rowHeight(0)) return -1;
    for (int c = 0; c < kGridColumns; ++c) {
        // Column 0 does not scroll, so its right border is at its width; for the others the
        // scrolled position counts.
        const int right = c == 0 ? g->columnWidth(0) : g->columnViewportPosition(c) + g->columnWidth(c);
        if (c > 0 && right <= g->columnWidth(0)) continue;  // hidden under column 0
        // A border at x = 120 is hit from 117 to 123. When two borders are that close, the left
        // one is taken.
        if (qAbs(p.x() - right) <= kBorderGrip) return c;
    }
    return -1;
}
static int rowBorderAt(const ResultGrid* g, const QPoint& p) {
    if (p.x() < 0 || p.x() >= g->columnWidth(0)) return -1;
    for (int r = 0; r < kGridRows; ++r) {
        // The same rule turned by 90 degrees: row 0 stays at the top, the other rows scroll.
        const int bottom = r == 0 ? g->rowHeight(0) : g->rowViewportPosition(r) + g->rowHeight(r);
        if (r > 0 && bottom <= g->rowHeight(0)) continue;  // hidden under row 0
        if (qAbs(p.y() - bottom) <= kBorderGrip) return r;
    }
    return -1;
}

// The base class knows nothing of the overlays and would return the cell that has scrolled beneath
// them. Inside a band the row or column is therefore fixed at 0, and the other coordinate is
// looked up with the scroll position as usual.
QModelIndex ResultGrid::indexAt(const QPoint& p) const {
    const bool inTop = p.y() >= 0 && p.y() < rowHeight(0);
    const bool inLeft = p.x() >= 0 && p.x() < columnWidth(0);
    if (!inTop && !inLeft) return QTableWidget::indexAt(p);
    const int row = inTop ? 0 : rowAt(p.y());
    const int column = inLeft ? 0 : columnAt(p.x());
    // Beside the last column or below the last row there is no cell, even within a band.
    if (row < 0 || column < 0) return QModelIndex();
    return model()->index(row, column);
}

QRect ResultGrid::visualRect(const QModelIndex& index) const {
    QRect r = QTableWidget::visualRect(index);
    if (!index.isValid()) return r;
    // The counterpart of indexAt: header cells are reported where they are seen, not where
    // scrolling would have put them. The corner cell is pinned in both directions.
    if (index.row() == 0) r.moveTop(0);
    if (index.column() == 0) r.moveLeft(0);
    return r;
}

// Three views on the same model lie over the viewport: row 0 (scrolling sideways with the
// grid), column 0 (scrolling up and down with it) and the corner cell. They only paint;
// the mouse goes through them to the grid, whose indexAt knows the bands.
void ResultGrid::makeFrozenBands() {
    auto band = [this](bool keepRow0Only, bool keepColumn0Only) {
        auto* v = new QTableView(this);
        v->setModel(model());
        // Must follow setModel, which gives the view a new selection model of its own. Sharing the
        // grid's model makes both show the same selection.
        v->setSelectionModel(selectionModel());
        v->horizontalHeader()->hide();
        v->verticalHeader()->hide();
        v->setFocusPolicy(Qt::NoFocus);
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        v->setFrameShape(QFrame::NoFrame);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll modes must equal the grid's, since the scroll bar values are passed on
        // unchanged and count pixels in this mode.
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->setWordWrap(false);
        v->setTextElideMode(Qt::ElideNone);
        v->setPalette(palette());
        v->setStyleSheet(styleSheet());
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setItemDelegate(new CellPainter(v));
        // A band shows one row or one column of the full model; with both flags set just the
        // corner cell is left.
        if (keepRow0Only)
            for (int r = 1; r < kGridRows; ++r) v->setRowHidden(r, true);
        if (keepColumn0Only)
            for (int c = 1; c < kGridColumns; ++c) v->setColumnHidden(c, true);
        return v;
    };
    topBand_ = band(true, false);
    leftBand_ = band(false, true);
    cornerBand_ = band(true, true);
    // Each band follows the grid in the one direction in which it scrolls. Its own scroll bar is
    // hidden but still carries the position.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, topBand_->horizontalScrollBar(), &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, leftBand_->verticalScrollBar(), &QScrollBar::setValue);
    // Made after all three views exist, because placeFrozenBands uses them all.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeFrozenBands(); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this] { placeFrozenBands(); });
}

void ResultGrid::placeFrozenBands() {
    // A call from resizeEvent can come before the bands are made; topBand_ stands for all three.
    if (topBand_ == nullptr) return;
    for (int c = 0; c < kGridColumns; ++c) {
        topBand_->setColumnWidth(c, columnWidth(c));
        leftBand_->setColumnWidth(c, columnWidth(c));
        cornerBand_->setColumnWidth(c, columnWidth(c));
    }
    for (int r = 0; r < kGridRows; ++r) {
        topBand_->setRowHeight(r, rowHeight(r));
        leftBand_->setRowHeight(r, rowHeight(r));
        cornerBand_->setRowHeight(r, rowHeight(r));
    }
    // The bands are children of the grid, not of its viewport, so they are placed in the grid's
    // coordinates.
    const QRect vp = viewport()->geometry();
    // A header row or column larger than the viewport is cut to it, so that no band covers the
    // scroll bars.
    const int top = qMin(rowHeight(0), vp.height());
    const int left = qMin(columnWidth(0), vp.width());
    topBand_->setGeometry(vp.x(), vp.y(), vp.width(), top);
    leftBand_->setGeometry(vp.x(), vp.y(), left, vp.height());
    cornerBand_->setGeometry(vp.x(), vp.y(), left, top);
    // Comes after the sizes, since the range of the band's scroll bar depends on them.
    topBand_->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
    leftBand_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    topBand_->raise();
    leftBand_->raise();
    // Raised last, because it has to cover the place where the other two cross.
    cornerBand_->raise();
}

void ResultGrid::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so the viewport has its new size when the bands are laid over it.
    QTableWidget::resizeEvent(event);
    placeFrozenBands();
}

void ResultGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();  // right and middle clicks do nothing
        return;
    }
    const QPoint pos = event->position().toPoint();
    drag_ = BorderDrag{};
    // Column borders are tried first, so in the corner cell, where both kinds can be near, the
    // column wins.
    if (int c = columnBorderAt(this, pos); c >= 0) {
        drag_.column = c;
        drag_.origin = pos.x();
        drag_.startSize = columnWidth(c);
    } else if (int r = rowBorderAt(this, pos); r >= 0) {
        drag_.row = r;
        drag_.origin = pos.y();
        drag_.startSize = rowHeight(r);
    }
    const QModelIndex index = indexAt(pos);
    const int row = index.isValid() ? index.row() : 0;
    const int column = index.isValid() ? index.column() : 0;
    if (drag_.column >= 0 || drag_.row >= 0) {
        // A press on a border starts a resize and leaves the selection alone.
        event->accept();
    } else if (index.isValid() && row == 0 && column == 0) {
        selectAllCells();
    } else if (index.isValid() && row == 0) {
        clearSelection();
        setRangeSelected(QTableWidgetSelectionRange(1, column, kGridRows - 1, column), true);
        // NoUpdate moves the current cell without reducing the selection just made to that cell.
        setCurrentCell(1, column, QItemSelectionModel::NoUpdate);
    } else if (index.isValid() && column == 0) {
        clearSelection();
        setRangeSelected(QTableWidgetSelectionRange(row, 1, row, kGridColumns - 1), true);
        setCurrentCell(row, 1, QItemSelectionModel::NoUpdate);
    } else {
        QTableWidget::mousePressEvent(event);
    }
    // Remembered at the press; mouseReleaseEvent opens the word if the release finds the same one.
    pressedLink_ = index.isValid() && index.column() == kLinkColumn ? linkWordAt(pos) : QString();
    // Row 5 gives slot 4. A press on the header row or beside the cells gives -1, no current
    // record. This runs after a border press as well.
    database().setCurrentRecordIndex(row >= 1 ? row - 1 : -1);
    platform::fields().setText(platform::Field::statusLine, platform::toGbk("双击显示记录详细信息."));
}

void ResultGrid::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the next line clears the drag.
    const bool wasDragging = drag_.column >= 0 || drag_.row >= 0;
    drag_ = BorderDrag{};
    if (wasDragging) {
        event->accept();
        // The base class did not see the press of a resize, so it does not get the release either.
        return;
    }
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !pressedLink_.isEmpty()) {
        const QString word = linkWordAt(event->position().toPoint());
        // Moving off the word before letting go, or ending a drag on another word, opens nothing.
        if (word == pressedLink_) platform::urlOpener().openUrl(toGbkFromQt(word));
    }
    pressedLink_.clear();
}

void ResultGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (drag_.column >= 0) {
        // Reckoned from the start of the drag, not from the last move, so no rounding or clamping
        // adds up. Pressed at 100 with a width of 80, the pointer at 130 gives 110; at 10 it gives
        // -10, held at 0.
        setColumnWidth(drag_.column, qMax(0, drag_.startSize + pos.x() - drag_.origin));
        return;
    }
    if (drag_.row >= 0) {
        setRowHeight(drag_.row, qMax(0, drag_.startSize + pos.y() - drag_.origin));
        return;
    }
    // The order matches mousePressEvent: where a border and a link meet, the pointer announces the
    // resize.
    if (columnBorderAt(this, pos) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else if (rowBorderAt(this, pos) >= 0)
        viewport()->setCursor(Qt::SplitVCursor);
    else if (!linkWordAt(pos).isEmpty())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    // The base class needs moves with a button down to extend the selection or start a drag; plain
    // hovering ends here.
    if (event->buttons() != Qt::NoButton) QTableWidget::mouseMoveEvent(event);
}

void ResultGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    if (int c = columnBorderAt(this, pos); c >= 0) {
        // A double click on a column border fits the column to its contents and leaves the current
        // record alone.
        resizeColumnToContents(c);
        return;
    }
    const QModelIndex index = indexAt(pos);
    const int slot = index.isValid() ? index.row() - 1 : -1;
    // Set before the signal goes out, so its receivers find the new index; the header row gives -1
    // and ends here.
    database().setCurrentRecordIndex(slot);
    if (slot < 0) return;
    const CompanyRecord* page = database().currentPageRecords();
    // An empty slot becomes current but emits nothing.
    if (page == nullptr || page[slot].recordNo == 0) return;
    emit recordDoubleClicked();
}

// Returns the link word under `pos`, or an empty string for the header row, other columns, blanks
// and ordinary words. mousePressEvent, mouseReleaseEvent and mouseMoveEvent all use it, so the
// pointer shape and the click agree.
QString ResultGrid::linkWordAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.row() == 0 || index.column() != kLinkColumn) return QString();
    const QString text = item(index.row(), index.column())->text();
    if (text.isEmpty()) return QString();
    const QRect cell = visualRect(index);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QFontMetrics fm(item(index.row(), index.column())->font());
    int x = cell.left() + margin;
    // Walk the words (runs without blanks) and find the one under the pointer.
    int i = 0;
    while (i < text.size()) {
        int j = i;
        // Blank and non-blank runs alternate and both are measured, so x stays in step with the
        // drawn text.
        const bool blank = text.at(i).isSpace();
        while (j < text.size() && text.at(j).isSpace() == blank) ++j;
        const QString part = text.mid(i, j - i);
        const int w = fm.horizontalAdvance(part);
        // The right end is excluded, so neighbouring runs do not overlap. From x = 10, runs of 30,
        // 5 and 60 pixels cover 10-39, 40-44 and 45-104; a pointer at 50 is in the third.
        if (pos.x() >= x && pos.x() < x + w) return !blank && isLinkWord(part) ? part : QString();
        x += w;
        i = j;
    }
    return QString();
}

bool ResultGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            const QTableWidgetItem* it = item(index.row(), index.column());
            const QRect cell = visualRect(index);
            const QFontMetrics fm(it->font());
            const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
            // The tip appears just for text that does not fit its cell: 88 pixels of text and a
            // margin of 6 make 94, too much for a column of 90.
            if (!it->text().isEmpty() &&
                (fm.horizontalAdvance(it->text()) + margin > cell.width() || fm.height() > cell.height())) {
                QToolTip::showText(help->globalPos(), it->text(), viewport(), cell);
                // The event counts as handled, so the base class does not show a tip of its own.
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

// Plain text is the one format offered for a drag.
QStringList ResultGrid::mimeTypes() const { return {QStringLiteral("text/plain")}; }

// The items passed in are ignored in favour of the selection, so a drag carries the same text,
// tabs and line breaks as a copy.
QMimeData* ResultGrid::mimeData(const QList<QTableWidgetItem*>&) const {
    auto* data = new QMimeData;
    data->setText(selectionAsText());
    return data;
}

}  // namespace zorvik
