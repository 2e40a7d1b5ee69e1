/*
 * Creates child controls and sets their geometry from dialog units, which DialogUnits::rect turns
 * into the widget rectangle. The parent owns each control, so callers need not delete the returned
 * pointer.
 */
#include "app/customer/customer_layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/qt/qt_text.h"

namespace zorvik {

QLabel* placeLabel(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x, int y,
                   int w, int h) {
    auto* label = new QLabel(qtLiteral(utf8Caption), parent);
    label->setGeometry(du.rect(x, y, w, h));
    return label;
}

QGroupBox* placeGroup(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x, int y,
                      int w, int h) {
    auto* group = new QGroupBox(qtLiteral(utf8Caption), parent);
    group->setGeometry(du.rect(x, y, w, h));
    return group;
}

QLineEdit* placeLineEdit(QWidget* parent, const DialogUnits& du, int x, int y, int w, int h,
                         bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(du.rect(x, y, w, h));
    edit->setReadOnly(readOnly);
    return edit;
}

QPushButton* placeButton(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x,
                         int y, int w, int h) {
    auto* button = new QPushButton(qtLiteral(utf8Caption), parent);
    button->setGeometry(du.rect(x, y, w, h));
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter would then
    // press it when it has the focus; both flags are cleared to rule that out.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

bool isEnterOrEscape(int key) {
    // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter, so both are
    // tested.
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace zorvik
