/*
 * Runs the filing and removal commands on the workspace's database, user data and customers, and
 * shows their outcome on the window's ports. Filing first checks that the chosen category still
 * exists, since the choice box can hold a deleted one. That is the work of
 * keepChoiceAfterTeamRefill, which restores a choice after its list was rebuilt.
 */
#include "app/customer/classification_controls.h"

#include <QComboBox>
#include <QPushButton>

#include "app/customer/customer_page.h"
#include "app/grid/result_grid.h"
#include "app/qt/command_result_display.h"
#include "crm/customer_commands.h"
#include "crm/user_data.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"
#include "team/team_store.h"

namespace zorvik {

ClassificationControls::ClassificationControls(Workspace& workspace,
                                               const platform::WindowPorts& ports,
                                               QComboBox* scopeList, QComboBox* categoryChoice,
                                               QPushButton* classifyButton,
                                               QPushButton* removeButton, ResultGrid* grid,
                                               CustomerPage* page, QObject* parent)
    : QObject(parent),
      workspace_(workspace),
      ports_(ports),
      scopeList_(scopeList),
      categoryChoice_(categoryChoice),
      grid_(grid),
      page_(page) {
    connect(classifyButton, &QPushButton::clicked, this, [this] { classify(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeSelected(); });
}

void ClassificationControls::classify() {
    std::string category = CustomerPage::currentGbk(categoryChoice_);
    // Cut to 31 bytes before the lookup, so that findCategory and the command are given the same
    // name.
    if (category.size() > 31) category.resize(31);
    // The choice names a category; one a colleague deleted stays chosen (see
    // keepChoiceAfterTeamRefill) and filing into it is refused, never sent to another one.
    if (!category.empty() && workspace_.userData().findCategory(category) == nullptr) {
        ports_.messages.showMessage(team::categoryGoneText(category));
        return;
    }
    // The command stands first in the condition, so it runs and its result is shown even when
    // there is no page to refill. A result of 0 leaves the list as it is.
    if (showCommandResult(
            classifyCommand(workspace_.database(), workspace_.userData(), workspace_.customers(),
                            CustomerPage::currentGbk(scopeList_), category,
                            grid_ != nullptr && grid_->selectedCellCount() > 0, ports_.messages),
            ports_) != 0 &&
        page_ != nullptr)
        page_->refillCategoryList();
}

void ClassificationControls::removeSelected() {
    if (showCommandResult(
            removeSelectedCommand(workspace_.database(), workspace_.userData(),
                                  workspace_.customers(), workspace_.currentCategory(),
                                  grid_ != nullptr && grid_->selectedCellCount() > 0,
                                  ports_.messages, ports_.fields),
            ports_) != 0 &&
        page_ != nullptr)
        page_->refillCategoryList();
}

// Looks for the earlier choice by item data first and by text only when there is no data or no
// match. An empty text means nothing was chosen, and the box is left alone.
void keepChoiceAfterTeamRefill(QComboBox* choice, const QString& text, const QVariant& data) {
    if (choice == nullptr || text.isEmpty()) return;
    int at = data.isValid() ? choice->findData(data) : -1;
    if (at < 0) at = choice->findText(text);
    if (at < 0) {
        // Appended under its old text and data, so a later refill can look for it the same way. In
        // a list of 3 items it becomes index 3, which is count() - 1 after the addition.
        choice->addItem(text, data);
        at = choice->count() - 1;
    }
    choice->setCurrentIndex(at);
}

}  // namespace zorvik
