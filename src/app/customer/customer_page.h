#pragma once
// The customer management page, the second tab of the main window: the categories with
// their company counts, adding and deleting categories, and the keyword search within one
// category, and above the categories the entry "待回访(&V) (N)" that shows the companies whose
// call-back is due today or overdue. The page holds no data: its buttons call the customer commands
// of the core and then refill the lists. It keeps three category lists current: its own list, its
// range list and the main window's category choice. Enter and Esc pressed on it are swallowed. GUI
// thread only.
#include <QWidget>
#include <string>

#include "platform/ui_port.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zorvik {

class Workspace;

class CustomerPage : public QWidget {
    Q_OBJECT
  public:
    // The categories, call-backs, store and searches are those of `workspace`. `categoryChoice`
    // is the main window's category list (may be null); the page refills it together with its
    // own lists. Both must outlive the page (or the list be null). The commands show their
    // messages and write the window's fields on `ports`.
    CustomerPage(Workspace& workspace, const platform::WindowPorts& ports,
                 QComboBox* categoryChoice, QWidget* parent = nullptr);

    Workspace& workspace() const { return workspace_; }
    // Where the page's commands show and write.
    const platform::WindowPorts& ports() const { return ports_; }

    // One row per category of the user data, in order: the name and its company count.
    void refillCategoryList();
    // Empties `list`, inserts every category name in order and selects the first.
    void refillCategoryChoice(QComboBox* list);
    // Refills the category list, the range list and the main window's category choice.
    void refillAllCategoryLists();

    // The controls, for the main window's glue and for tests.
    QTreeWidget* categoryList() const { return categoryList_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QLineEdit* nameBox() const { return nameBox_; }
    QPushButton* addButton() const { return addButton_; }
    QComboBox* rangeList() const { return rangeList_; }
    QComboBox* fieldList() const { return fieldList_; }
    QLineEdit* keywordBox() const { return keywordBox_; }
    QPushButton* searchButton() const { return searchButton_; }
    // "待回访(&V) (N)" above the categories: shows the companies due today or overdue.
    QPushButton* dueButton() const { return dueButton_; }

    // Recounts the companies due and writes the count into the entry ("(?)" when the
    // call-backs cannot be had); returns it, -1 for not known.
    int refreshDueEntry();

    // The GBK text a list row or drop-down item stands for (the bytes it was filled with).
    static std::string itemGbk(const QTreeWidgetItem* item, int column);
    static std::string currentGbk(const QComboBox* list);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void onAdd();
    void onDelete();
    void onShowCategory();
    void onSearch();
    void sizeColumns();

    Workspace& workspace_;
    platform::WindowPorts ports_;
    QComboBox* categoryChoice_;
    QTreeWidget* categoryList_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QComboBox* rangeList_ = nullptr;
    QComboBox* fieldList_ = nullptr;
    QLineEdit* keywordBox_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    QPushButton* dueButton_ = nullptr;
};

}  // namespace zorvik
