#pragma once
// What an assistive tool reads as the name of each box of a window.
#include <QStringList>

class QWidget;

namespace zorvik::testing {

// The text boxes, note boxes, drop-down lists and spin boxes (dates, times) under `root` that the
// accessibility interface gives no name (each listed by its class and object position), empty when
// all have one.
QStringList unnamedBoxes(QWidget* root);

// The accessible name of `widget`.
QString accessibleName(QWidget* widget);

}  // namespace zorvik::testing
