/*
 * Joins two buttons to the classification commands: each press reads the current choices, passes
 * on whether the grid has a selection, and then has the customer page rebuild its category list.
 */
#include "app/classification_controls.h"

#include <QComboBox>
#include <QPushButton>

#include "app/customer_page.h"
#include "app/result_grid.h"
#include "crm/customer_commands.h"

namespace zorvik {

ClassificationControls::ClassificationControls(QComboBox* scopeList, QComboBox* categoryChoice,
                                               QPushButton* classifyButton,
                                               QPushButton* removeButton, ResultGrid* grid,
                                               CustomerPage* page, QObject* parent)
    : QObject(parent),
      scopeList_(scopeList),
      categoryChoice_(categoryChoice),
      grid_(grid),
      page_(page) {
    connect(classifyButton, &QPushButton::clicked, this, [this] { classify(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeSelected(); });
}

void ClassificationControls::classify() {
    std::string category = CustomerPage::currentGbk(categoryChoice_);
    // The limit counts GBK bytes, not characters: a 40-byte name is passed on as its first 31
    // bytes.
    if (category.size() > 31) category.resize(31);
    classifyCommand(CustomerPage::currentGbk(scopeList_), category,
                    grid_ != nullptr && grid_->selectedCellCount() > 0);
    if (page_ != nullptr) page_->refillCategoryList();
}

void ClassificationControls::removeSelected() {
    // Without a grid the command is told that nothing is selected; without a page the refill is
    // skipped.
    removeSelectedCommand(grid_ != nullptr && grid_->selectedCellCount() > 0);
    if (page_ != nullptr) page_->refillCategoryList();
}

}  // namespace zorvik
