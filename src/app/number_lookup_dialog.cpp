/*
 * Turns the number typed into the box into one lookup command and lets its result decide whether
 * the dialog ends. openNumberLookupDialog keeps the dialog on its stack and blocks in exec until
 * it is accepted or rejected.
 */
#include "app/number_lookup_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"
#include "app/qt_text.h"
#include "search/search_commands.h"

namespace zorvik {

NumberLookupDialog::NumberLookupDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(qtLiteral("按号码查找"));
    setFont(dialogFont());
    auto* label = new QLabel(qtLiteral("电话、手机或传真号码(&N):"), this);
    number_ = new QLineEdit(this);
    // The width is measured with the dialog's own font, so setFont has to come first.
    number_->setMinimumWidth(DialogUnits(font()).x(120));
    label->setBuddy(number_);
    find_ = new QPushButton(qtLiteral("查找(&F)"), this);
    // As the default button it is also pressed by Enter in the number box.
    find_->setDefault(true);
    close_ = new QPushButton(qtLiteral("关闭(&C)"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(find_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(number_);
    layout->addLayout(buttons);
    connect(find_, &QPushButton::clicked, this, [this] { runLookup(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

// Only a result above zero closes the dialog; otherwise the focus returns to the box for another
// try.
void NumberLookupDialog::runLookup() {
    if (numberLookupCommand(toGbkFromQt(number_->text())) > 0)
        accept();
    else
        number_->setFocus();
}

void openNumberLookupDialog(QWidget* parent) {
    NumberLookupDialog dialog(parent);
    dialog.exec();
}

}  // namespace zorvik
