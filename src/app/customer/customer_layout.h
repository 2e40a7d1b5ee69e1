#pragma once
// Placement helpers for the customer pages and dialogs: controls are placed in dialog
// units of the dialog font, so the layouts scale the way the main window's do. GUI thread only.
#include <QWidget>

#include "app/qt/dialog_units.h"

class QLabel;
class QLineEdit;
class QGroupBox;
class QPushButton;

namespace zorvik {

// Creates a child of `parent` placed at the rectangle (dialog units); captions are the
// program's UTF-8 literals.
QLabel* placeLabel(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x, int y,
                   int w, int h);
QGroupBox* placeGroup(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x, int y,
                      int w, int h);
QLineEdit* placeLineEdit(QWidget* parent, const DialogUnits& du, int x, int y, int w, int h,
                         bool readOnly);
// A push button that Enter never presses (neither default nor auto-default).
QPushButton* placeButton(QWidget* parent, const DialogUnits& du, const char* utf8Caption, int x,
                         int y, int w, int h);

// Whether the key is Enter (either key) or Esc.
bool isEnterOrEscape(int key);

}  // namespace zorvik
