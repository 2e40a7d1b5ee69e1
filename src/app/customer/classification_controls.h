#pragma once
// The main window's group "公司记录归类与移除": files the selected company or every
// search result into the chosen category, and removes the selected company from the
// category being shown. The buttons call the core's classification commands and, when the
// categories changed, refill the customer page's category list so the counts are current (a
// refusal changes nothing, not even the list's selected row). GUI thread only.
#include <QObject>
#include <QString>
#include <QVariant>

#include "platform/ui_port.h"

class QComboBox;
class QPushButton;

namespace zorvik {

class CustomerPage;
class ResultGrid;
class Workspace;

// After the category lists were refilled for a colleague's change: the category chosen before
// (`text`, `data` of its item) is chosen again; when a colleague deleted it, it is put back at
// the end of the list and stays chosen, so that "记录归类(&T)" says it is gone instead of filing
// into whatever came first.
void keepChoiceAfterTeamRefill(QComboBox* choice, const QString& text, const QVariant& data);

class ClassificationControls : public QObject {
    Q_OBJECT
  public:
    // Connects the two buttons, which act on the categories and the store of `workspace`.
    // It and every pointer must outlive this object (make it a child of the window that
    // owns them). The commands show and write on `ports`.
    ClassificationControls(Workspace& workspace, const platform::WindowPorts& ports,
                           QComboBox* scopeList, QComboBox* categoryChoice,
                           QPushButton* classifyButton, QPushButton* removeButton, ResultGrid* grid,
                           CustomerPage* page, QObject* parent = nullptr);

    // "记录归类(&T)"; a chosen category that no longer exists is refused with
    // team::categoryGoneText.
    void classify();
    void removeSelected();

  private:
    Workspace& workspace_;
    platform::WindowPorts ports_;
    QComboBox* scopeList_;
    QComboBox* categoryChoice_;
    ResultGrid* grid_;
    CustomerPage* page_;
};

}  // namespace zorvik
