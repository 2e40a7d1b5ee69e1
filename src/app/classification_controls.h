#pragma once
// The main window's group "公司记录归类与移除": files the selected company or every
// search result into the chosen category, and removes the selected company from the
// category being shown. The buttons call the core's classification commands and then
// refill the customer page's category list so the counts are current. GUI thread only.
#include <QObject>

class QComboBox;
class QPushButton;

namespace zorvik {

class CustomerPage;
class ResultGrid;

class ClassificationControls : public QObject {
    Q_OBJECT
  public:
    // Connects the two buttons. Every pointer must outlive this object (make it a child
    // of the window that owns them).
    ClassificationControls(QComboBox* scopeList, QComboBox* categoryChoice,
                           QPushButton* classifyButton, QPushButton* removeButton, ResultGrid* grid,
                           CustomerPage* page, QObject* parent = nullptr);

    void classify();
    void removeSelected();

  private:
    QComboBox* scopeList_;
    QComboBox* categoryChoice_;
    ResultGrid* grid_;
    CustomerPage* page_;
};

}  // namespace zorvik
