/*
 * Shows one company record in boxes driven by the table kRows, which pairs each caption with a
 * function that takes its text from the record. The constructor walks the table and appends one
 * line edit per row to boxes_, so boxes_[i] belongs to kRows[i]; refillPage() relies on that
 * pairing and runs once the boxes exist. No record is kept between refills: each one asks the
 * database for its current record again, and without one the boxes are emptied.
 */
#include "app/record/company_details_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

#include "app/customer/customer_layout.h"
#include "app/record/record_view.h"
#include "platform/gbk.h"

namespace zorvik {
namespace {

// The text of one box of the page for a record.
using BoxText = std::string (*)(const CompanyRecord&);

// The lambdas in the table capture nothing, so they convert to the plain function pointer; a row
// sees the record only through its argument.
struct DetailRow {
    const char* caption;
    BoxText text;
};

std::string number(std::int32_t n) { return std::to_string(n); }

// Left column first, row by row.
const DetailRow kRows[] = {
    {"企业类型:", [](const CompanyRecord& r) { return fieldText(r.enterpriseType); }},
    {"经营模式:", [](const CompanyRecord& r) { return fieldText(r.businessModel); }},
    {"注册资本:", [](const CompanyRecord& r) { return fieldText(r.registeredCapital); }},
    {"公司注册地:", [](const CompanyRecord& r) { return fieldText(r.registrationPlace); }},
    {"公司成立时间:", [](const CompanyRecord& r) { return fieldText(r.foundingDate); }},
    {"法定代表人/负责人:", [](const CompanyRecord& r) { return fieldText(r.legalRepresentative); }},
    {"主要客户:", [](const CompanyRecord& r) { return fieldText(r.mainCustomers); }},
    {"主要经营地点:", [](const CompanyRecord& r) { return fieldText(r.mainBusinessLocation); }},
    {"经营品牌:", [](const CompanyRecord& r) { return fieldText(r.brands); }},
    {"是否提供OEM代加工:",
     [](const CompanyRecord& r) { return platform::toGbk(r.oemFlag == 1 ? "是" : "否"); }},
    {"工商注册信息:", [](const CompanyRecord& r) { return fieldText(r.registrationInfo); }},
    {"证书及荣誉:", [](const CompanyRecord& r) { return number(r.certificates); }},
    {"质量控制:", [](const CompanyRecord& r) { return fieldText(r.qualityControl); }},
    {"资信参考人:", [](const CompanyRecord& r) { return number(r.creditReferees); }},
    {"管理体系认证:", [](const CompanyRecord& r) { return fieldText(r.managementCertification); }},
    {"开户银行:", [](const CompanyRecord& r) { return fieldText(r.bank); }},
    {"年营业额:", [](const CompanyRecord& r) { return fieldText(r.annualTurnover); }},
    {"银行帐号:", [](const CompanyRecord& r) { return fieldText(r.bankAccount); }},
    {"年入口额:", [](const CompanyRecord& r) { return fieldText(r.annualImport); }},
    {"年出口额:", [](const CompanyRecord& r) { return fieldText(r.annualExport); }},
    {"月产量:", [](const CompanyRecord& r) { return fieldText(r.monthlyOutput); }},
    {"厂房面积:", [](const CompanyRecord& r) { return fieldText(r.factoryArea); }},
    {"员工人数:", [](const CompanyRecord& r) { return fieldText(r.employeeCount); }},
    {"研发部门人数:", [](const CompanyRecord& r) { return fieldText(r.rdStaff); }},
};

QPlainTextEdit* placeNote(QWidget* parent, const DialogUnits& du, int x, int y, int w, int h) {
    auto* box = new QPlainTextEdit(parent);
    box->setGeometry(du.rect(x, y, w, h));
    box->setReadOnly(true);
    return box;
}

}  // namespace

CompanyDetailsPage::CompanyDetailsPage(const DatabaseState& db, QWidget* parent)
    : QWidget(parent), db_(db) {
    setFont(dialogFont());
    const DialogUnits du(dialogFont());
    placeGroup(this, du, "公司详细信息", 3, 2, 374, 258);
    constexpr int kTop = 13, kStep = 13;
    int i = 0;
    // Even rows go left and odd ones right, two to a line. Row 5 is on the right at y = 13 + 13 *
    // 2 = 39, its box reaching from 190 + 80 + 2 = 272 to 370.
    for (const DetailRow& row : kRows) {
        const bool left = i % 2 == 0;
        const int y = kTop + kStep * (i / 2);
        const int labelX = left ? 8 : 190, labelW = 80;
        QLabel* label = placeLabel(this, du, row.caption, labelX, y + 2, labelW, 9);
        boxes_.push_back(placeLineEdit(this, du, labelX + labelW + 2, y, 98, 12, true));
        label->setBuddy(boxes_.back());
        ++i;
    }
    // The 12 is the number of lines the 24 table rows fill: the last line ends at 13 + 13 * 11 +
    // 12 = 168 and the notes start at 171. Another row in kRows would run into the notes unless
    // this number grows too.
    const int notesTop = kTop + kStep * 12 + 2;
    QLabel* productsLabel = placeLabel(this, du, "主营产品和服务:", 8, notesTop, 90, 9);
    mainProducts_ = placeNote(this, du, 8, notesTop + 10, 180, 32);
    productsLabel->setBuddy(mainProducts_);
    QLabel* industryLabel = placeLabel(this, du, "主营行业:", 190, notesTop, 90, 9);
    mainIndustry_ = placeNote(this, du, 190, notesTop + 10, 180, 32);
    industryLabel->setBuddy(mainIndustry_);
    QLabel* profileLabel = placeLabel(this, du, "公司简介:", 8, notesTop + 45, 90, 9);
    // The height is what remains down to y = 256: the box starts at 171 + 55 = 226 and is 30 high.
    profile_ = placeNote(this, du, 8, notesTop + 55, 362, 256 - (notesTop + 55));
    profileLabel->setBuddy(profile_);
    refillPage();
}

void CompanyDetailsPage::refillPage() {
    static const CompanyRecord blank{};
    const CompanyRecord* record = currentDialogRecord(db_);
    const CompanyRecord& r = record != nullptr ? *record : blank;
    // Without a record the table's functions are not called: on the blank record the counts would
    // show as 0 and the OEM box as "否".
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        showText(boxes_[i], record != nullptr ? kRows[i].text(r) : std::string());
    showText(mainProducts_, fieldText(r.mainProducts));
    showText(mainIndustry_, fieldText(r.mainIndustry));
    showText(profile_, fieldText(r.profile));
}

}  // namespace zorvik
