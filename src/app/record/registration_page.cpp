/*
 * Lays out the personal and the enterprise group from two tables and fills them from the current
 * record. Each table row gives a caption, a function that reads the text from a record, and a
 * position. The boxes are appended in table order, so box i of a group is refilled by row i of its
 * table. The business scope stands outside the tables, because it needs a multi-line box.
 */
#include "app/record/registration_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "app/customer/customer_layout.h"
#include "app/record/record_view.h"

namespace zorvik {
namespace {

using BoxText = std::string (*)(const CompanyRecord&);

struct RegistrationRow {
    const char* caption;
    BoxText text;
    // The box starts at x + labelW + 2; boxW does not include the label.
    int x, y, labelW, boxW;  // dialog units, in the page
};

// The personal texts are read at offsets within the record rather than from named fields.
const RegistrationRow kPersonal[] = {
    {"姓名:", [](const CompanyRecord& r) { return recordTextAt(r, kIdNameOffset, kIdNameWidth); },
     8, 14, 44, 80},
    {"性别:", [](const CompanyRecord& r) { return recordTextAt(r, kIdSexOffset, kIdSexWidth); },
     190, 14, 44, 60},
    {"身份证号码:",
     [](const CompanyRecord& r) { return recordTextAt(r, kIdNumberOffset, kIdNumberWidth); }, 8, 29,
     44, 180},
};

// The order of the rows is the order of enterpriseBoxes(), not that on screen: the fourth row
// stands beside the second, at y 83.
const RegistrationRow kEnterprise[] = {
    {"公司名称:", [](const CompanyRecord& r) { return fieldText(r.regCompanyName); }, 8, 68, 56,
     304},
    {"注册号:", [](const CompanyRecord& r) { return fieldText(r.regNumber); }, 8, 83, 56, 118},
    {"注册地址:", [](const CompanyRecord& r) { return fieldText(r.regAddress); }, 8, 98, 56, 304},
    {"法定代表人:", [](const CompanyRecord& r) { return fieldText(r.regLegalRepresentative); }, 190,
     83, 56, 122},
    {"注册资本:", [](const CompanyRecord& r) { return fieldText(r.regCapital); }, 8, 113, 56, 118},
    {"企业类型:", [](const CompanyRecord& r) { return fieldText(r.regEnterpriseType); }, 190, 113,
     56, 122},
    {"公司成立时间:", [](const CompanyRecord& r) { return fieldText(r.regFoundingDate); }, 8, 128,
     56, 118},
    {"营业期限:", [](const CompanyRecord& r) { return fieldText(r.regBusinessTerm); }, 190, 128, 56,
     122},
    {"登记机关:", [](const CompanyRecord& r) { return fieldText(r.regAuthority); }, 8, 143, 56,
     118},
    {"年检时间:", [](const CompanyRecord& r) { return fieldText(r.regAnnualInspection); }, 190, 143,
     56, 122},
};

QLineEdit* placeRow(QWidget* page, const DialogUnits& du, const RegistrationRow& row) {
    // The label sits 2 units lower than its box, so that its 9 units of height lie near the middle
    // of the box's 12.
    QLabel* label = placeLabel(page, du, row.caption, row.x, row.y + 2, row.labelW, 9);
    QLineEdit* box = placeLineEdit(page, du, row.x + row.labelW + 2, row.y, row.boxW, 12, true);
    label->setBuddy(box);
    return box;
}

}  // namespace

RegistrationPage::RegistrationPage(const DatabaseState& db, QWidget* parent)
    : QWidget(parent), db_(db) {
    setFont(dialogFont());
    const DialogUnits du(dialogFont());
    placeGroup(this, du, "个人身份", 3, 2, 374, 46);
    for (const RegistrationRow& row : kPersonal) personal_.push_back(placeRow(this, du, row));
    placeGroup(this, du, "企业身份", 3, 54, 374, 206);
    for (const RegistrationRow& row : kEnterprise) enterprise_.push_back(placeRow(this, du, row));
    QLabel* scopeLabel = placeLabel(this, du, "经营范围:", 8, 160, 56, 9);
    scope_ = new QPlainTextEdit(this);
    scopeLabel->setBuddy(scope_);
    // Starts at 66 like the boxes of the left column above it: 8 + 56 + 2.
    scope_->setGeometry(du.rect(66, 158, 304, 96));
    scope_->setReadOnly(true);
    // Has to come last, as it writes to the boxes of both groups and to the scope box.
    refillPage();
}

void RegistrationPage::refillPage() {
    const CompanyRecord* record = currentDialogRecord(db_);
    const bool enterprise = record != nullptr && hasEnterpriseRegistration(*record);
    // At most one of the two flags is true. Without a current record both are false, and every box
    // is emptied.
    const bool personal = record != nullptr && !enterprise;
    for (std::size_t i = 0; i < personal_.size(); ++i)
        showText(personal_[i], personal ? kPersonal[i].text(*record) : std::string());
    for (std::size_t i = 0; i < enterprise_.size(); ++i)
        showText(enterprise_[i], enterprise ? kEnterprise[i].text(*record) : std::string());
    showText(scope_, enterprise ? fieldText(record->regBusinessScope) : std::string());
}

}  // namespace zorvik
