#pragma once
// The third tab of the record dialog: the registration block in its personal form
// ("个人身份") or its enterprise form ("企业身份"), display only. The enterprise boxes are
// filled when the record has a registration number or a legal representative; otherwise
// the personal boxes, the other group's boxes being emptied. GUI thread only.
#include <QWidget>
#include <vector>

class QLineEdit;
class QPlainTextEdit;

namespace zorvik {

class DatabaseState;

class RegistrationPage : public QWidget {
    Q_OBJECT
  public:
    // `db`: the database whose current record the page shows; it must outlive the page.
    explicit RegistrationPage(const DatabaseState& db, QWidget* parent = nullptr);

    void refillPage();

    // "姓名:", "性别:", "身份证号码:".
    const std::vector<QLineEdit*>& personalBoxes() const { return personal_; }
    // The ten one-line boxes of "企业身份" in caption order, then the business scope.
    const std::vector<QLineEdit*>& enterpriseBoxes() const { return enterprise_; }
    QPlainTextEdit* businessScopeBox() const { return scope_; }

  private:
    const DatabaseState& db_;
    std::vector<QLineEdit*> personal_;
    std::vector<QLineEdit*> enterprise_;
    QPlainTextEdit* scope_ = nullptr;
};

}  // namespace zorvik
