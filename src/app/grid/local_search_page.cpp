/*
 * Lays out the search controls in dialog units and turns their state into calls of the search
 * commands. The constructor creates the controls, fills the lists, and then connects the signals
 * and installs the key filter, which need the finished controls. From then on a change of province
 * refills the cities and a change of major refills the minors. List items show converted text but
 * carry their GBK bytes, and both searches read those bytes back through selectedGbk.
 */
#include "app/grid/local_search_page.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/command_result_display.h"
#include "app/qt/dialog_units.h"
#include "app/qt/qt_text.h"
#include "platform/gbk.h"
#include "search/industry_catalogue.h"
#include "search/keyword_matcher.h"
#include "search/region_catalogue.h"
#include "search/search_commands.h"
#include "search/search_index.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// Appends a GBK name; the exact bytes ride along as the item's data.
void addName(QComboBox* list, const std::string& gbk) {
    // QByteArray copies the bytes here, so the item does not depend on the caller's string, which
    // is often a temporary.
    list->addItem(toQt(gbk), QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

// dropHeight is the height of the open list in dialog units; it becomes a number of rows, at least
// 3. If it converts to 188 pixels and the font is 16 high, the list shows 188 / 18 = 10 rows
// before it scrolls.
QComboBox* makeList(QWidget* parent, const DialogUnits& du, int x, int y, int w, int dropHeight) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    const int height = qMax(du.y(12), list->sizeHint().height());
    // The width is the difference of two converted edges, so the right edge lands exactly where
    // du.x puts x + w.
    list->setGeometry(du.x(x), du.y(y), du.x(x + w) - du.x(x), height);
    list->setMaxVisibleItems(qMax(3, du.y(dropHeight) / qMax(1, list->fontMetrics().height() + 2)));
    list->setInsertPolicy(QComboBox::NoInsert);
    return list;
}

QLabel* makeLabel(QWidget* parent, const DialogUnits& du, const char* utf8, int x, int y, int w,
                  int h) {
    auto* label = new QLabel(QString::fromUtf8(utf8), parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(du.rect(x, y, w, h));
    return label;
}

}  // namespace

LocalSearchPage::LocalSearchPage(Workspace& workspace, const platform::WindowPorts& ports,
                                 QWidget* parent)
    : QWidget(parent), workspace_(workspace), ports_(ports) {
    // The font comes first: the dialog units are measured from it, and the child controls inherit
    // it.
    setFont(dialogFont());
    const DialogUnits du(font());
    auto* quickGroup = new QGroupBox(QStringLiteral("快速搜索"), this);
    quickGroup->setGeometry(du.rect(7, 9, 158, 119));
    QLabel* provinceLabel = makeLabel(this, du, "省份:", 15, 29, 20, 8);
    province_ = makeList(this, du, 43, 25, 117, 94);
    QLabel* cityLabel = makeLabel(this, du, "城市:", 15, 49, 20, 8);
    city_ = makeList(this, du, 43, 45, 117, 106);
    QLabel* majorLabel = makeLabel(this, du, "大类:", 16, 71, 20, 8);
    major_ = makeList(this, du, 43, 67, 117, 101);
    QLabel* minorLabel = makeLabel(this, du, "小类:", 16, 91, 20, 8);
    minor_ = makeList(this, du, 43, 87, 117, 109);
    quickButton_ = new QPushButton(QStringLiteral("搜索(&S)"), this);
    quickButton_->setGeometry(du.rect(110, 108, 50, 14));

    auto* keywordGroup = new QGroupBox(QStringLiteral("在当前搜索结果中搜索"), this);
    keywordGroup->setGeometry(du.rect(7, 138, 158, 78));
    QLabel* rangeLabel = makeLabel(this, du, "范围:", 14, 159, 20, 8);
    range_ = makeList(this, du, 43, 155, 117, 85);
    QLabel* keywordLabel = makeLabel(this, du, "关键字:", 13, 181, 27, 8);
    keyword_ = new QLineEdit(this);
    // Each box is read by the label before it.
    provinceLabel->setBuddy(province_);
    cityLabel->setBuddy(city_);
    majorLabel->setBuddy(major_);
    minorLabel->setBuddy(minor_);
    rangeLabel->setBuddy(range_);
    keywordLabel->setBuddy(keyword_);
    keyword_->setGeometry(du.rect(43, 175, 117, 14));
    keyword_->setMaxLength(32767);
    keywordButton_ = new QPushButton(QStringLiteral("搜索(&C)"), this);
    keywordButton_->setGeometry(du.rect(110, 195, 50, 14));
    // In a dialog, push buttons become auto-default and Enter could press one; switching this off
    // leaves Enter to eventFilter.
    for (QPushButton* b : {quickButton_, keywordButton_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    fillLists();
    connect(province_, &QComboBox::currentIndexChanged, this, [this](int) { refillCities(); });
    connect(major_, &QComboBox::currentIndexChanged, this, [this](int) { refillMinors(); });
    connect(quickButton_, &QPushButton::clicked, this, [this] { runQuickSearch(); });
    connect(keywordButton_, &QPushButton::clicked, this, [this] { runKeywordSearch(); });

    // Keys are seen before the controls see them.
    installEventFilter(this);
    // The search for children is recursive and sees just the widgets that exist now, so a control
    // created after this loop would keep its own Enter and Esc handling.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
}

// Takes the bytes stored by addName instead of converting the shown text back, so the search gets
// the catalogue's name unchanged.
std::string LocalSearchPage::selectedGbk(const QComboBox* list) {
    if (list == nullptr || list->currentIndex() < 0) return std::string();
    const QByteArray bytes = list->currentData().toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Fills the lists once. Adding the first item to an empty combo box selects it and would emit
// currentIndexChanged, hence the blockers, which release the signals on return.
void LocalSearchPage::fillLists() {
    const QSignalBlocker b1(province_), b2(city_), b3(major_), b4(minor_), b5(range_);
    for (int p = 0; p < provinceCount(); ++p) {
        const std::string name = provinceName(p);
        // Stopping at an empty name, not skipping it, keeps each item's index equal to its
        // province number; refillCities relies on that.
        if (name.empty()) break;
        addName(province_, name);
    }
    province_->setCurrentIndex(province_->count() > 0 ? 0 : -1);
    addName(city_, platform::toGbk("所有城市"));
    city_->setCurrentIndex(0);
    // This extra first entry shifts the majors by one: catalogue major k is item k + 1.
    addName(major_, platform::toGbk("所有行业大类"));
    const IndustryCatalogue& catalogue = workspace_.searchIndex().catalogue();
    for (int k = 0; k < catalogue.majorCount(); ++k) {
        const std::string name = catalogue.majorName(k);
        if (name.empty()) break;
        addName(major_, name);
    }
    major_->setCurrentIndex(0);
    addName(minor_, platform::toGbk("所有行业小类"));
    minor_->setCurrentIndex(0);
    // No extra entry here: the item index is the range number that runKeywordSearch passes on.
    for (int i = 0; i < rangeCount(); ++i) {
        const std::string name = rangeName(i);
        if (name.empty()) break;
        addName(range_, name);
    }
    range_->setCurrentIndex(range_->count() > 0 ? 0 : -1);
}

// Rebuilds the cities of the selected province. Unlike refillMinors it adds no entry of its own,
// so the first item is whatever cityName gives for slot 0. Without a province the list stays empty
// and selectedGbk returns an empty text for it.
void LocalSearchPage::refillCities() {
    const QSignalBlocker block(city_);
    city_->clear();
    const int p = province_->currentIndex();
    for (int slot = 0; p >= 0 && slot < citySlotCount(); ++slot) {
        const std::string name = cityName(p, slot);
        if (name.empty()) break;
        addName(city_, name);
    }
    city_->setCurrentIndex(city_->count() > 0 ? 0 : -1);
}

void LocalSearchPage::refillMinors() {
    const QSignalBlocker block(minor_);
    minor_->clear();
    addName(minor_, platform::toGbk("所有行业小类"));
    const int k = major_->currentIndex();
    const IndustryCatalogue& catalogue = workspace_.searchIndex().catalogue();
    // Undoes the shift made in fillLists: item 3 is catalogue major 2, and the "all" entry asks
    // for major -1. A count of 0 or less leaves the minor list with its "all" entry alone.
    const int count = catalogue.minorCount(k - 1);
    for (int j = 0; j < count; ++j) {
        const std::string name = catalogue.minorName(k - 1, j);
        if (name.empty()) break;
        addName(minor_, name);
    }
    minor_->setCurrentIndex(0);
}

// The flag tells the command whether a minor entry is selected; fillLists and refillMinors both
// select item 0, so it is true after either of them.
void LocalSearchPage::runQuickSearch() {
    showCommandResult(
        quickSearchCommand(workspace_.database(), workspace_.searchIndex(),
                           workspace_.searchProgress(), minor_->currentIndex() >= 0,
                           selectedGbk(province_), selectedGbk(city_), selectedGbk(major_),
                           selectedGbk(minor_), ports_.messages, ports_.fields),
        ports_);
}

// Passes the range as an index but the region and industry as GBK texts, and converts the typed
// keyword to GBK to match them.
void LocalSearchPage::runKeywordSearch() {
    showCommandResult(keywordSearchCommand(
                          workspace_.database(), workspace_.searchIndex(), workspace_.columns(),
                          workspace_.searchProgress(), range_->currentIndex(),
                          toGbkFromQt(keyword_->text()), selectedGbk(province_), selectedGbk(city_),
                          selectedGbk(major_), selectedGbk(minor_), ports_.messages, ports_.fields),
                      ports_);
}

// Qt offers a key first as ShortcutOverride and, once that is accepted, sends it as KeyPress. Both
// are caught here, for Enter and Esc alone; other keys and events pass through.
bool LocalSearchPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if (!enter && !escape) return QWidget::eventFilter(watched, event);
    // An open drop-down keeps its own Enter and Esc (they choose or close the list).
    if (auto* list = qobject_cast<QComboBox*>(watched); list == nullptr) {
        QWidget* w = qobject_cast<QWidget*>(watched);
        // A combo box's drop-down is a window of its own below the page, so meeting a window on
        // the way up means the key belongs to an open list. The walk stops before the page itself,
        // which may be a window too.
        for (QWidget* p = w; p != nullptr && p != this; p = p->parentWidget())
            if (p->isWindow()) return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // keep the key away from shortcuts
        return true;
    }
    // ShortcutOverride has already returned above, so one press of Enter runs one search.
    if (enter && watched == keyword_) runKeywordSearch();
    return true;
}

}  // namespace zorvik
