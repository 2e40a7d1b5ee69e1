/*
 * Walks the widget tree below a window and reports the input boxes whose accessible name is blank.
 * Boxes are gathered kind by kind, so the result is grouped that way rather than by position on
 * screen, and each one is then put through accessibleName.
 */
#include "support/accessible_names.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace zorvik::testing {

QString accessibleName(QWidget* widget) {
    // Null when Qt has no accessibility interface for the widget; the empty string returned then
    // makes unnamedBoxes list it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    return a != nullptr ? a->text(QAccessible::Name) : QString();
}

QStringList unnamedBoxes(QWidget* root) {
    QStringList unnamed;
    QList<QWidget*> boxes;
    for (QLineEdit* e : root->findChildren<QLineEdit*>())
        if (qobject_cast<QComboBox*>(e->parentWidget()) == nullptr &&
            qobject_cast<QAbstractSpinBox*>(e->parentWidget()) == nullptr)
            boxes.append(e);  // not the own editor of a list or a date box
    for (QPlainTextEdit* e : root->findChildren<QPlainTextEdit*>()) boxes.append(e);
    for (QComboBox* c : root->findChildren<QComboBox*>()) boxes.append(c);
    for (QAbstractSpinBox* b : root->findChildren<QAbstractSpinBox*>()) boxes.append(b);
    for (QWidget* box : boxes) {
        if (accessibleName(box).trimmed().isEmpty()) {
            const QPoint at = box->mapTo(root, QPoint(0, 0));
            unnamed.append(QStringLiteral("%1 at %2,%3")
                               .arg(box->metaObject()->className())
                               .arg(at.x())
                               .arg(at.y()));
        }
    }
    return unnamed;
}

}  // namespace zorvik::testing
