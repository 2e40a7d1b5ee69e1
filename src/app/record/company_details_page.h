#pragma once
// The second tab of the record dialog: the company's business data, display only, in two
// columns of boxes and three multi-line boxes. Refilled by the dialog after every move.
// GUI thread only.
#include <QWidget>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace zorvik {

class DatabaseState;

class CompanyDetailsPage : public QWidget {
    Q_OBJECT
  public:
    // `db`: the database whose current record the page shows; it must outlive the page.
    explicit CompanyDetailsPage(const DatabaseState& db, QWidget* parent = nullptr);

    void refillPage();

    // The single-line boxes in caption order (left column first, row by row), for tests.
    const std::vector<QLineEdit*>& boxes() const { return boxes_; }
    QPlainTextEdit* mainProductsBox() const { return mainProducts_; }
    QPlainTextEdit* mainIndustryBox() const { return mainIndustry_; }
    QPlainTextEdit* profileBox() const { return profile_; }

  private:
    const DatabaseState& db_;
    std::vector<QLineEdit*> boxes_;
    QPlainTextEdit* mainProducts_ = nullptr;
    QPlainTextEdit* mainIndustry_ = nullptr;
    QPlainTextEdit* profile_ = nullptr;
};

}  // namespace zorvik
