#include "app/customer_management.h"

#include <QComboBox>

#include "app/classification_controls.h"
#include "app/customer_page.h"
#include "app/main_window.h"
#include "app/record_dialog.h"

namespace zorvik {

CustomerPage* attachCustomerManagement(MainWindow& window) {
    auto* page = new CustomerPage(window.categoryChoice());
    window.setCustomerPage(page);
    page->refillAllCategoryLists();
    new ClassificationControls(window.scopeList(), window.categoryChoice(), window.classifyButton(),
                               window.removeButton(), window.resultGrid(), page, &window);
    QObject::connect(&window, &MainWindow::recordDoubleClicked, &window, [&window] {
        RecordDialog dialog(&window);
        dialog.exec();
    });
    return page;
}

}  // namespace zorvik
