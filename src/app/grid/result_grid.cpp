#include "app/grid/result_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <cstdio>
#include <vector>

#include "app/customer/call_commands.h"
#include "app/qt/qt_text.h"
#include "crm/phone_call.h"
#include "db/database_state.h"
#include "db/record_columns.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"

namespace zorvik {
namespace {

static_assert(kGridColumns == kGridColumnCount);

// GBK titles in 20-byte slots, converted once.
struct Titles {
    char slot[kGridColumns][20] = {};
    Titles() {
        for (int c = 0; c < kGridColumns; ++c) {
            const std::string g = platform::toGbk(gridRecordColumn(c)->captions[0]);
            setField(slot[c], g);
        }
    }
};
const Titles& titles() {
    static const Titles t;
    return t;
}

std::string shortened(const char* field, std::size_t width) {
    const std::size_t limit = width < kGridCellCut ? width : kGridCellCut;
    const void* nul = std::memchr(field, 0, limit);
    if (nul != nullptr) return std::string(field, static_cast<const char*>(nul) - field);
    return std::string(field, limit) + "...";
}

const QColor kNormalBackground(255, 255, 224);
const QColor kGridLines(192, 192, 192);
constexpr int kBorderGrip =
    3;  // pixels either side of the number column's border that start a resize
constexpr int kDataRows = kGridRows - 1;
constexpr int kDataColumns = kGridColumns - 1;

// The header row of titles, or the number column. The table asks for a header's size hint
// after every change of a column's width or the number column's, and the grid for each
// title's width at every fill; QHeaderView lays out every section's text for either. The
// titles, the font and the style rarely change, and the number column's width is set by
// the grid, so both are kept until the header's texts, font or style change.
class MeasuredHeader : public QHeaderView {
  public:
    MeasuredHeader(Qt::Orientation orientation, QWidget* parent)
        : QHeaderView(orientation, parent) {}

    QSize sizeHint() const override {
        if (!hint_.isValid()) hint_ = QHeaderView::sizeHint();
        return hint_;
    }
    // The size `section`'s text asks for along the header (QHeaderView::sectionSizeHint).
    int sectionHint(int section) const {
        if (sectionHints_.empty())
            for (int c = 0; c < count(); ++c) sectionHints_.push_back(sectionSizeHint(c));
        return section >= 0 && section < static_cast<int>(sectionHints_.size())
                   ? sectionHints_[section]
                   : sectionSizeHint(section);
    }
    void forgetMeasurements() {
        hint_ = QSize();
        sectionHints_.clear();
    }

  protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            forgetMeasurements();
        QHeaderView::changeEvent(event);
    }

  private:
    mutable QSize hint_;
    mutable std::vector<int> sectionHints_;
};

// Paints one line of text per cell, clipped, on the cell's background or the selection
// colour, with a dotted frame on the focus cell. Cheaper than the style's item painting,
// which lays out every cell's text in full.
class CellPainter : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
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
            QColor pen =
                selected ? option.palette.color(QPalette::HighlightedText)
                         : (foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                            : option.palette.color(QPalette::Text));
            p->setPen(pen);
            const int margin = option.widget
                                   ? option.widget->style()->pixelMetric(
                                         QStyle::PM_FocusFrameHMargin, nullptr, option.widget) +
                                         1
                                   : 3;
            p->drawText(option.rect.adjusted(margin, 0, -margin, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        if (option.state & QStyle::State_HasFocus) {
            QPen dotted(option.palette.color(QPalette::WindowText), 1, Qt::DotLine);
            p->setPen(dotted);
            p->setBrush(Qt::NoBrush);
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
    }
};

}  // namespace

const char* gridColumnTitle(int column) {
    return column >= 0 && column < kGridColumns ? titles().slot[column] : "";
}

std::string gridCellText(const CompanyRecord& r, int column) {
    if (r.recordNo == 0) return column == 0 ? std::string("0") : std::string();
    if (column == 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(r.recordNo));
        return buf;
    }
    const RecordColumn* c = gridRecordColumn(column);
    if (c == nullptr) return std::string();
    const char* field = reinterpret_cast<const char*>(&r) + c->offset;
    return c->gridCut ? shortened(field, c->width) : fieldText(field, c->width);
}

bool isLinkWord(const QString& word) {
    static const char* const prefixes[] = {
        "www.",    "http:",   "mailto:", "ftp:",  "https:", "news:",
        "gopher:", "telnet:", "url:",    "file:", "ftp."};
    for (const char* p : prefixes)
        if (word.contains(QLatin1String(p))) return true;
    return false;
}

ResultGrid::ResultGrid(DatabaseState& db, platform::WindowFields& fields, platform::UrlOpener& urls,
                       QWidget* parent)
    : QTableWidget(parent), db_(db), fields_(fields), urls_(urls) {
    configure();
}

void ResultGrid::configure() {
    setRowCount(kDataRows);
    setColumnCount(kDataColumns);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSortingEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setShowGrid(true);
    setGridStyle(Qt::SolidLine);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setItemDelegate(new CellPainter(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAccessibleName(QString::fromUtf8("搜索结果"));

    QPalette pal = palette();
    pal.setColor(QPalette::Mid, kGridLines);
    setPalette(pal);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(192,192,192); }"));

    for (int r = 0; r < kDataRows; ++r) {
        for (int c = 0; c < kDataColumns; ++c) {
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            item->setBackground(kNormalBackground);
            if (c + 1 == kLinkColumn) item->setForeground(QColor(0, 0, 192));
            setItem(r, c, item);
        }
    }
    configureHeaders();
}

// The header row (upright Arial of the message font's size), the number column and the
// corner (the message font in italics), all on the button face. Their borders resize
// columns and rows; a double-click on a border fits it (the table's own connection).
void ResultGrid::configureHeaders() {
    const QFont messageFont = QApplication::font();
    QFont headerFont = messageFont;
    headerFont.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                            QStringLiteral("Nimbus Sans"), QStringLiteral("WenQuanYi Micro Hei")});
    headerFont.setItalic(false);
    QFont numberFont = messageFont;
    numberFont.setItalic(true);

    auto* top = new MeasuredHeader(Qt::Horizontal, this);
    auto* left = new MeasuredHeader(Qt::Vertical, this);
    setHorizontalHeader(top);
    setVerticalHeader(left);
    // New titles (writeGridHeaders) are new measurements.
    connect(model(), &QAbstractItemModel::headerDataChanged, this,
            [top, left](Qt::Orientation o, int, int) {
                (o == Qt::Horizontal ? top : left)->forgetMeasurements();
            });
    for (QHeaderView* h : {top, left}) {
        h->setSectionResizeMode(QHeaderView::Interactive);
        h->setSectionsClickable(true);
        h->setSectionsMovable(false);
        h->setHighlightSections(true);
        h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        h->setMinimumSectionSize(0);
        h->setMouseTracking(true);
        h->viewport()->setMouseTracking(true);
        h->viewport()->installEventFilter(this);
    }
    top->setFont(headerFont);
    left->setFont(numberFont);
    for (int c = 0; c < kDataColumns; ++c) setHorizontalHeaderItem(c, new QTableWidgetItem());
    for (int r = 0; r < kDataRows; ++r)
        setVerticalHeaderItem(r, new QTableWidgetItem(QStringLiteral("0")));

    setCornerButtonEnabled(true);
    corner_ = findChild<QAbstractButton*>();
    if (corner_ != nullptr) {
        corner_->setFont(numberFont);
        corner_->setMouseTracking(true);
        corner_->installEventFilter(this);
        connect(corner_, &QAbstractButton::pressed, this, [this] { pressSlot(-1); });
    }

    // A press on a title or a row number selects its column or row (the table's own
    // behaviour) and is a click on that row of the grid.
    connect(top, &QHeaderView::sectionPressed, this, [this](int) { pressSlot(-1); });
    connect(left, &QHeaderView::sectionPressed, this, [this](int row) { pressSlot(row); });
    connect(top, &QHeaderView::sectionDoubleClicked, this, [this](int) { openSlot(-1); });
    connect(left, &QHeaderView::sectionDoubleClicked, this, [this](int row) { openSlot(row); });
}

void ResultGrid::writeGridHeaders() {
    if (corner_ != nullptr) {
        corner_->setText(toQt(gridColumnTitle(0)));
        corner_->setAccessibleName(corner_->text());
    }
    for (int c = 1; c < kGridColumns; ++c)
        horizontalHeaderItem(c - 1)->setText(toQt(gridColumnTitle(c)));
}

void ResultGrid::fillGrid(const CompanyRecord* page) {
    if (page == nullptr) return;
    setUpdatesEnabled(false);
    // The 540 texts are set with the model's signals held back and announced afterwards as
    // one change of every cell: the views (and the accessibility bridge) then take the
    // change once instead of once per cell. The number column is only repainted: its width
    // is set here, and announcing its new texts would have the table measure all 30 of
    // them again for a width it does not use.
    QAbstractItemModel* cells = model();
    {
        const QSignalBlocker quiet(cells);
        for (int r = 0; r < kDataRows; ++r) {
            const CompanyRecord& rec = page[r];
            verticalHeaderItem(r)->setText(toQt(gridCellText(rec, 0)));
            for (int c = 1; c < kGridColumns; ++c)
                item(r, c - 1)->setText(toQt(gridCellText(rec, c)));
        }
    }
    emit cells->dataChanged(cells->index(0, 0), cells->index(kDataRows - 1, kDataColumns - 1),
                            {Qt::DisplayRole, Qt::EditRole});
    sizeToContents();
    setUpdatesEnabled(true);
    viewport()->update();
    verticalHeader()->viewport()->update();
}

QString ResultGrid::cellText(int row, int column) const {
    if (row < 0 || row >= kGridRows || column < 0 || column >= kGridColumns) return QString();
    if (row == 0 && column == 0) return corner_ != nullptr ? corner_->text() : QString();
    if (row == 0) return horizontalHeaderItem(column - 1)->text();
    if (column == 0) return verticalHeaderItem(row - 1)->text();
    return item(row - 1, column - 1)->text();
}

ResultGrid::CellSpot ResultGrid::cellSpot(int row, int column) const {
    // The centre of the part of the cell that is in view (the whole cell when none is).
    auto spot = [](QWidget* widget, const QRect& cell) {
        const QRect seen = cell.intersected(widget->rect());
        return CellSpot{widget, seen.isEmpty() ? cell.center() : seen.center()};
    };
    if (row == 0 && column == 0)
        return {corner_, corner_ != nullptr ? corner_->rect().center() : QPoint()};
    if (row == 0) {
        const QHeaderView* h = horizontalHeader();
        return spot(h->viewport(), QRect(h->sectionViewportPosition(column - 1), 0,
                                         h->sectionSize(column - 1), h->viewport()->height()));
    }
    if (column == 0) {
        const QHeaderView* h = verticalHeader();
        return spot(h->viewport(), QRect(0, h->sectionViewportPosition(row - 1),
                                         h->viewport()->width(), h->sectionSize(row - 1)));
    }
    return spot(viewport(), visualRect(model()->index(row - 1, column - 1)));
}

// The width that shows the corner title and every company number whole.
int ResultGrid::numberColumnFit() {
    numberWidths_.useFont(verticalHeader()->font());
    numberWidths_.clear();
    const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 2;
    if (corner_ != nullptr) numberWidths_.add(corner_->text());
    for (int r = 0; r < kDataRows; ++r) numberWidths_.add(verticalHeaderItem(r)->text());
    return numberWidths_.widest() + margin;
}

// Sizes the columns to their widest text and the rows to the tallest line, measuring the
// texts directly (the fonts are fixed per row and column; the delegate's own size hints
// cost a text layout per cell).
void ResultGrid::sizeToContents() {
    const int hMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int vMargin = 2 * style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
    const int gridLine = showGrid() ? 1 : 0;
    const QFontMetrics normal(font());
    cellWidths_.useFont(font());
    const auto* titles = static_cast<const MeasuredHeader*>(horizontalHeader());
    for (int c = 0; c < kDataColumns; ++c) {
        cellWidths_.clear();
        for (int r = 0; r < kDataRows; ++r) cellWidths_.add(item(r, c)->text());
        setColumnWidth(c, qMax(cellWidths_.widest() + hMargin + gridLine, titles->sectionHint(c)));
    }
    setNumberColumnWidth(numberColumnFit());
    if (rowHeight_ == 0) {
        // Every row holds one line in fixed fonts: measure a line of Chinese once and use
        // that height for every row.
        const QFontMetrics number(verticalHeader()->font());
        const int line = qMax(normal.boundingRect(QString::fromUtf8("公司名称")).height(),
                              qMax(normal.height(), number.height()));
        rowHeight_ = line + vMargin + gridLine;
    }
    for (int r = 0; r < kDataRows; ++r) setRowHeight(r, rowHeight_);
}

void ResultGrid::setNumberColumnWidth(int width) {
    verticalHeader()->setFixedWidth(width);
    // Moves the cells and the corner beside the new width, and sets the scroll ranges to
    // the new column widths, at once.
    updateGeometries();
}

std::string gridNumberField(const CompanyRecord& record, int column) {
    switch (column) {
        case 6:
            return fieldText(record.phone1);
        case 7:
            return fieldText(record.mobile1);
        case 8:
            return fieldText(record.fax1);
        default:
            return {};
    }
}

std::string ResultGrid::callableNumber(int slot, int gridColumn) const {
    const CompanyRecord* page = db_.currentPageRecords();
    if (slot < 0 || slot >= kGridRows - 1 || page == nullptr || page[slot].recordNo == 0) return {};
    const std::string field = gridNumberField(page[slot], gridColumn);
    return dialledNumber(field).empty() ? std::string() : field;
}

QMenu* ResultGrid::callMenuAt(const QPoint& viewportPos) {
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid()) return nullptr;
    const int slot = index.row(), column = index.column() + 1;
    const std::string field = callableNumber(slot, column);
    if (field.empty()) return nullptr;
    auto* menu = new QMenu(this);
    addCallEntry(*menu, field, this, [this, slot, column] {
        db_.setCurrentRecordIndex(slot);
        emit callRequested(column);
    });
    return menu;
}

void ResultGrid::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();  // no other right-click of the grid has an effect
    QMenu* menu = callMenuAt(event->pos());
    if (menu == nullptr) return;
    menu->exec(event->globalPos());
    menu->deleteLater();
}

void ResultGrid::pressSlot(int slot) {
    db_.setCurrentRecordIndex(slot);
    fields_.setText(platform::Field::statusLine, platform::toGbk("双击显示记录详细信息."));
}

void ResultGrid::openSlot(int slot) {
    db_.setCurrentRecordIndex(slot);
    if (slot < 0) return;
    const CompanyRecord* page = db_.currentPageRecords();
    if (page == nullptr || page[slot].recordNo == 0) return;
    emit recordDoubleClicked();
}

QString ResultGrid::selectionAsText() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return QString();
    int top = kDataRows, bottom = -1, left = kDataColumns, right = -1;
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
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

int ResultGrid::selectedCellCount() const {
    return static_cast<int>(selectionModel()->selectedIndexes().size());
}

void ResultGrid::selectAllCells() { selectAll(); }

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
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
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Delete)) {
        event->accept();
        return;
    }
    // Ctrl+Return on a selected number cell calls its number.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const QModelIndex at = currentIndex();
        if (at.isValid() && selectionModel()->isSelected(at) &&
            !callableNumber(at.row(), at.column() + 1).empty()) {
            db_.setCurrentRecordIndex(at.row());
            emit callRequested(at.column() + 1);
        }
        event->accept();
        return;
    }
    // Return or Space on a selected row opens its record, as a double-click does. The key
    // stays with the grid either way, so it never reaches the window.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                  event->key() == Qt::Key_Space)) {
        QModelIndex at = currentIndex();
        if (!at.isValid() || !selectionModel()->isSelected(at)) {
            const QModelIndexList selected = selectionModel()->selectedIndexes();
            at = selected.isEmpty() ? QModelIndex() : selected.first();
        }
        if (at.isValid()) openSlot(at.row());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void ResultGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();  // right and middle clicks do nothing
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    QTableWidget::mousePressEvent(event);
    pressedLink_ =
        index.isValid() && index.column() + 1 == kLinkColumn ? linkWordAt(pos) : QString();
    pressSlot(index.isValid() ? index.row() : -1);
}

void ResultGrid::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && !pressedLink_.isEmpty()) {
        const QString word = linkWordAt(event->position().toPoint());
        if (word == pressedLink_) urls_.openUrl(toGbkFromQt(word));
    }
    pressedLink_.clear();
}

void ResultGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!linkWordAt(pos).isEmpty())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    if (event->buttons() != Qt::NoButton) QTableWidget::mouseMoveEvent(event);
}

void ResultGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    openSlot(index.isValid() ? index.row() : -1);
}

QString ResultGrid::linkWordAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.column() + 1 != kLinkColumn) return QString();
    const QString text = item(index.row(), index.column())->text();
    if (text.isEmpty()) return QString();
    const QRect cell = visualRect(index);
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QFontMetrics fm(font());
    int x = cell.left() + margin;
    // Walk the words (runs without blanks) and find the one under the pointer.
    int i = 0;
    while (i < text.size()) {
        int j = i;
        const bool blank = text.at(i).isSpace();
        while (j < text.size() && text.at(j).isSpace() == blank) ++j;
        const QString part = text.mid(i, j - i);
        const int w = fm.horizontalAdvance(part);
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
            const QString text = item(index.row(), index.column())->text();
            const QRect cell = visualRect(index);
            const QFontMetrics fm(font());
            const int margin =
                2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
            if (!text.isEmpty() && (fm.horizontalAdvance(text) + margin > cell.width() ||
                                    fm.height() > cell.height())) {
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTableWidget::viewportEvent(event);
}

// A title or row number that does not fit its section shows whole in a tip.
bool ResultGrid::showHeaderTip(QHeaderView* header, QHelpEvent* help) {
    const bool across = header->orientation() == Qt::Horizontal;
    const int section = header->logicalIndexAt(across ? help->pos().x() : help->pos().y());
    if (section >= 0) {
        const QString text =
            across ? horizontalHeaderItem(section)->text() : verticalHeaderItem(section)->text();
        const QFontMetrics fm(header->font());
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        const int room = across ? header->sectionSize(section) : header->width();
        const int height = across ? header->height() : header->sectionSize(section);
        if (!text.isEmpty() &&
            (fm.horizontalAdvance(text) + margin > room || fm.height() > height)) {
            QToolTip::showText(help->globalPos(), text, header->viewport());
            return true;
        }
    }
    QToolTip::hideText();
    return true;
}

// The number column's right border, on the corner and on the row numbers: dragged, it
// resizes the column; double-clicked on the corner (the header row), it fits it.
bool ResultGrid::handleNumberColumnBorder(QObject* watched, QEvent* event) {
    auto* widget = static_cast<QWidget*>(watched);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const int border = verticalHeader()->width();
    const int x = widget->mapTo(this, mouse->position().toPoint()).x() -
                  verticalHeader()->mapTo(this, QPoint(0, 0)).x();
    const bool onBorder = qAbs(x - border) <= kBorderGrip;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton && onBorder) {
                numberDragOrigin_ = x;
                numberDragStartWidth_ = border;
                return true;
            }
            return false;
        case QEvent::MouseMove:
            if (numberDragOrigin_ >= 0) {
                setNumberColumnWidth(qMax(0, numberDragStartWidth_ + x - numberDragOrigin_));
                return true;
            }
            if (onBorder)
                widget->setCursor(Qt::SplitHCursor);
            else
                widget->unsetCursor();
            return false;
        case QEvent::MouseButtonRelease:
            if (numberDragOrigin_ >= 0) {
                numberDragOrigin_ = -1;
                return true;
            }
            return false;
        case QEvent::MouseButtonDblClick:
            if (onBorder && watched == corner_) {
                setNumberColumnWidth(numberColumnFit());
                return true;
            }
            return onBorder;
        default:
            return false;
    }
}

bool ResultGrid::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    const bool numberBand = watched == corner_ || watched == verticalHeader()->viewport();
    if (numberBand && mouse && handleNumberColumnBorder(watched, event)) return true;
    if (type == QEvent::ToolTip) {
        if (watched == horizontalHeader()->viewport())
            return showHeaderTip(horizontalHeader(), static_cast<QHelpEvent*>(event));
        if (watched == verticalHeader()->viewport())
            return showHeaderTip(verticalHeader(), static_cast<QHelpEvent*>(event));
    }
    if (watched == corner_ && type == QEvent::Paint) {
        // The corner button draws no text of its own: draw it as a header section with the title.
        QStylePainter p(corner_);
        QStyleOptionHeader opt;
        opt.initFrom(corner_);
        opt.state |= corner_->isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.text = corner_->text();
        opt.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        p.drawControl(QStyle::CE_Header, opt);
        return true;
    }
    return QTableWidget::eventFilter(watched, event);
}

QStringList ResultGrid::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData* ResultGrid::mimeData(const QList<QTableWidgetItem*>&) const {
    auto* data = new QMimeData;
    data->setText(selectionAsText());
    return data;
}

}  // namespace zorvik
