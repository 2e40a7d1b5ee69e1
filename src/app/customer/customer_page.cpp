/*
 * Lays out the customer page in dialog units and turns its clicks into calls of the core's
 * commands on the workspace. Each list row carries the GBK bytes it was filled with beside its Qt
 * text, and the handlers read those bytes back through itemGbk and currentGbk. Add and delete
 * refill all three category lists when showCommandResult returns nonzero. The constructor builds
 * the controls first and fills them last, because the refills and refreshDueEntry write straight
 * into them.
 */
#include "app/customer/customer_page.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/customer/customer_layout.h"
#include "app/qt/command_result_display.h"
#include "app/qt/qt_text.h"
#include "crm/callback_commands.h"
#include "crm/customer_commands.h"
#include "crm/user_data.h"
#include "search/keyword_matcher.h"
#include "startup/workspace.h"

namespace zorvik {
namespace {

// One above Qt::UserRole, the role in which QComboBox::addItem stores its data. The tree rows use
// this role and the drop-downs the plain one, so itemGbk and currentGbk each read their own kind
// of list.
constexpr int kGbkRole = Qt::UserRole + 1;

// Copies the bytes with their explicit length, so the array stays valid after the string is gone
// and does not stop at a zero byte.
QByteArray gbkBytes(const std::string& gbk) {
    return QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

void addChoice(QComboBox* list, const std::string& gbk) { list->addItem(toQt(gbk), gbkBytes(gbk)); }

}  // namespace

CustomerPage::CustomerPage(Workspace& workspace, const platform::WindowPorts& ports,
                           QComboBox* categoryChoice, QWidget* parent)
    : QWidget(parent), workspace_(workspace), ports_(ports), categoryChoice_(categoryChoice) {
    setFont(dialogFont());
    const DialogUnits du(dialogFont());
    placeGroup(this, du, "客户管理", 2, 2, 166, 326);
    placeLabel(this, du, "(双击查看)", 9, 13, 80, 9);
    // The zero is only a first caption; refreshDueEntry at the end of the constructor puts in the
    // real count.
    dueButton_ = placeButton(this, du, "待回访(&V) (0)", 95, 11, 66, 12);
    connect(dueButton_, &QPushButton::clicked, this, [this] {
        showCommandResult(showDueCallbacks(workspace_.database(), workspace_.customers(),
                                           workspace_.currentCategory()),
                          ports_);
        // Recounted after every click, so the number on the button agrees with the call-backs as
        // they are now.
        refreshDueEntry();
    });

    categoryList_ = new QTreeWidget(this);
    categoryList_->setGeometry(du.rect(9, 24, 152, 132));
    categoryList_->setColumnCount(2);
    categoryList_->setHeaderLabels({qtLiteral("客户类别"), qtLiteral("公司数量")});
    categoryList_->setRootIsDecorated(false);
    categoryList_->setItemsExpandable(false);
    categoryList_->setUniformRowHeights(true);
    categoryList_->setAllColumnsShowFocus(true);
    categoryList_->setSelectionMode(QAbstractItemView::SingleSelection);
    categoryList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    categoryList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    categoryList_->header()->setStretchLastSection(false);
    categoryList_->header()->setSectionsMovable(false);
    // Needs the geometry set above, since it works from the list's width.
    sizeColumns();
    // The clicked item is not passed on: onShowCategory reads the selection, which the
    // double-click has already moved to that row.
    connect(categoryList_, &QTreeWidget::itemDoubleClicked, this, [this] { onShowCategory(); });

    deleteButton_ = placeButton(this, du, "删除选中的客户类别条目(&D)", 9, 160, 152, 14);
    connect(deleteButton_, &QPushButton::clicked, this, [this] { onDelete(); });

    QGroupBox* addGroup = placeGroup(this, du, "添加客户类别", 9, 180, 152, 34);
    nameBox_ = placeLineEdit(this, du, 15, 194, 96, 13, false);
    nameBox_->setAccessibleName(addGroup->title());  // the box's only caption is its frame's
    addButton_ = placeButton(this, du, "添加(&A)", 116, 193, 40, 14);
    connect(addButton_, &QPushButton::clicked, this, [this] { onAdd(); });

    placeGroup(this, du, "搜索", 9, 220, 152, 102);
    QLabel* rangeLabel = placeLabel(this, du, "范围:", 15, 236, 30, 9);
    rangeList_ = new QComboBox(this);
    rangeLabel->setBuddy(rangeList_);
    rangeList_->setGeometry(du.rect(48, 233, 107, 14));
    QLabel* fieldLabel = placeLabel(this, du, "字段:", 15, 256, 30, 9);
    fieldList_ = new QComboBox(this);
    fieldLabel->setBuddy(fieldList_);
    fieldList_->setGeometry(du.rect(48, 253, 107, 14));
    QLabel* keywordLabel = placeLabel(this, du, "关键字:", 15, 276, 32, 9);
    keywordBox_ = placeLineEdit(this, du, 48, 274, 107, 13, false);
    keywordLabel->setBuddy(keywordBox_);
    searchButton_ = placeButton(this, du, "搜索(&C)", 48, 297, 60, 15);
    connect(searchButton_, &QPushButton::clicked, this, [this] { onSearch(); });

    refillCategoryList();
    refillCategoryChoice(rangeList_);
    refillCategoryChoice(categoryChoice_);
    // The rows must stay in the order of rangeName, because onSearch passes the selected row
    // number on as the range.
    for (int i = 0; i < rangeCount(); ++i) addChoice(fieldList_, std::string(rangeName(i)));
    fieldList_->setCurrentIndex(fieldList_->count() > 0 ? 0 : -1);
    refreshDueEntry();
}

// Asks dueCallbacksKnown first, so that an unavailable store gives -1 and not a misleading 0. The
// caption and the returned value come from the same count.
int CustomerPage::refreshDueEntry() {
    CustomerStore& store = workspace_.customers();
    const int due = dueCallbacksKnown(store)
                        ? static_cast<int>(dueCallbacksToday(workspace_.database(), store).size())
                        : -1;
    dueButton_->setText(toQt(dueEntryCaption(due)));
    return due;
}

// Gives half of the inner width to the name and a third to the count. With 300 pixels inside the
// frame that makes 150 and 100, and the last 50 stay free because the last section does not
// stretch.
void CustomerPage::sizeColumns() {
    const int clientWidth = categoryList_->width() - 2 * categoryList_->frameWidth();
    categoryList_->header()->resizeSection(0, clientWidth / 2);
    categoryList_->header()->resizeSection(1, clientWidth / 3);
}

// Clearing deletes the old items, so no row pointer may be kept across a refill. The selection is
// lost with them.
void CustomerPage::refillCategoryList() {
    categoryList_->clear();
    const UserDataFile& user = workspace_.userData();
    const int n = user.categoryCount();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        const CustomerCategory* category = user.categoryAt(i);
        // A missing category is skipped, so the list can have fewer rows than categoryCount says;
        // a row number is therefore not a category index.
        if (category == nullptr) continue;
        const std::string& name = category->name;
        const std::string count = std::to_string(category->entries.size());
        // Created without a parent; addTopLevelItems below hands the rows to the tree, which then
        // deletes them.
        auto* row = new QTreeWidgetItem({toQt(name), toQt(count)});
        row->setData(0, kGbkRole, gbkBytes(name));
        row->setData(1, kGbkRole, gbkBytes(count));
        rows.append(row);
    }
    categoryList_->addTopLevelItems(rows);
}

// The previous choice is not kept: the first category is selected after each refill, or nothing
// (-1) when there are no categories. A null list is accepted because the main window's choice may
// be absent.
void CustomerPage::refillCategoryChoice(QComboBox* list) {
    if (list == nullptr) return;
    list->clear();
    const UserDataFile& user = workspace_.userData();
    const int n = user.categoryCount();
    for (int i = 0; i < n; ++i)
        if (const CustomerCategory* category = user.categoryAt(i)) addChoice(list, category->name);
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

void CustomerPage::refillAllCategoryLists() {
    refillCategoryList();
    refillCategoryChoice(rangeList_);
    refillCategoryChoice(categoryChoice_);
}

// Prefers the stored bytes, which spares a round trip through Unicode. An item without them is
// converted from its visible text, and a null item gives an empty string, which onDelete and
// onShowCategory rely on when nothing is selected.
std::string CustomerPage::itemGbk(const QTreeWidgetItem* item, int column) {
    if (item == nullptr) return {};
    const QVariant bytes = item->data(column, kGbkRole);
    if (bytes.isValid()) return bytes.toByteArray().toStdString();
    return toGbkFromQt(item->text(column));
}

// Works like itemGbk for a drop-down list; a null list or one without a selection gives an empty
// string.
std::string CustomerPage::currentGbk(const QComboBox* list) {
    if (list == nullptr || list->currentIndex() < 0) return {};
    const QVariant bytes = list->currentData();
    if (bytes.isValid()) return bytes.toByteArray().toStdString();
    return toGbkFromQt(list->currentText());
}

void CustomerPage::onAdd() {
    if (showCommandResult(addCategoryCommand(workspace_.userData(), workspace_.customers(),
                                             toGbkFromQt(nameBox_->text()), ports_.messages),
                          ports_) != 0)
        refillAllCategoryLists();
}

void CustomerPage::onDelete() {
    // Null when no row is selected. The command is still called then, with false and two empty
    // strings, so the answer to an empty selection is left to it.
    QTreeWidgetItem* row =
        categoryList_->selectedItems().isEmpty() ? nullptr : categoryList_->selectedItems().first();
    platform::MessageSink& messages = ports_.messages;
    // Hands the command a way to ask yes or no without knowing the window. The captured reference
    // belongs to the page's ports, which outlive this call.
    const YesNoQuestion ask = [&messages](const std::string& text, const std::string& caption) {
        return messages.askYesNo(text, caption);
    };
    if (showCommandResult(
            deleteCategoryCommand(workspace_.database(), workspace_.userData(),
                                  workspace_.customers(), row != nullptr, itemGbk(row, 0),
                                  itemGbk(row, 1), ask, ports_.messages, ports_.fields),
            ports_) != 0)
        refillAllCategoryLists();
}

void CustomerPage::onShowCategory() {
    QTreeWidgetItem* row =
        categoryList_->selectedItems().isEmpty() ? nullptr : categoryList_->selectedItems().first();
    std::string name = itemGbk(row, 0);
    // The limit counts bytes, not characters: a name of fifteen two-byte characters takes 30 and
    // passes whole, while one of 40 bytes is cut to 31.
    if (name.size() > 31) name.resize(31);
    showCategoryCommand(workspace_.database(), workspace_.userData(), workspace_.currentCategory(),
                        name, ports_.fields);
}

void CustomerPage::onSearch() {
    // Is -1 when the field list is empty. The command gets both this number and the field's name.
    const int range = fieldList_->currentIndex();
    showCommandResult(
        categorySearchCommand(workspace_.database(), workspace_.userData(),
                              workspace_.searchIndex(), workspace_.searchProgress(),
                              currentGbk(rangeList_), range, currentGbk(fieldList_),
                              toGbkFromQt(keywordBox_->text()), ports_.messages, ports_.fields),
        ports_);
}

// Keys that a focused child leaves unhandled arrive here too. Accepting Enter and Esc stops them
// from travelling on to the parent window; other keys take the normal way.
void CustomerPage::keyPressEvent(QKeyEvent* event) {
    if (isEnterOrEscape(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zorvik
