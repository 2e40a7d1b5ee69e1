#pragma once
// The first tab's page: the quick search by region and industry and the keyword search
// within the current results. The page fills and refills its lists from the catalogue and
// hands the selected GBK texts to the search commands; it holds no search logic. Enter in
// the keyword box runs the keyword search; Enter and Esc anywhere else on the page are
// swallowed. GUI thread only.
#include <QWidget>
#include <string>

#include "platform/ui_port.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zorvik {

class Workspace;

class LocalSearchPage : public QWidget {
    Q_OBJECT
  public:
    // The page of `workspace` (its catalogue fills the lists, its searches run there), which
    // outlives it. The searches show their messages and write the window's fields on `ports`.
    LocalSearchPage(Workspace& workspace, const platform::WindowPorts& ports,
                    QWidget* parent = nullptr);

    // The selected item's GBK text of a list (empty when nothing is selected).
    static std::string selectedGbk(const QComboBox* list);

    QComboBox* provinceList() const { return province_; }
    QComboBox* cityList() const { return city_; }
    QComboBox* majorList() const { return major_; }
    QComboBox* minorList() const { return minor_; }
    QComboBox* rangeList() const { return range_; }
    QLineEdit* keywordBox() const { return keyword_; }
    QPushButton* quickSearchButton() const { return quickButton_; }
    QPushButton* keywordSearchButton() const { return keywordButton_; }

    // The two commands, as the buttons run them.
    void runQuickSearch();
    void runKeywordSearch();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void fillLists();
    void refillCities();
    void refillMinors();

    Workspace& workspace_;
    platform::WindowPorts ports_;
    QComboBox* province_ = nullptr;
    QComboBox* city_ = nullptr;
    QComboBox* major_ = nullptr;
    QComboBox* minor_ = nullptr;
    QComboBox* range_ = nullptr;
    QLineEdit* keyword_ = nullptr;
    QPushButton* quickButton_ = nullptr;
    QPushButton* keywordButton_ = nullptr;
};

}  // namespace zorvik
