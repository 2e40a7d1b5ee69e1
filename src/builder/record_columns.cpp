/*
 * Maps import header texts to places in the company record. A static table pairs each field name
 * and its captions with an offset, a width and a kind. findRecordColumn searches it from top to
 * bottom, so when a text could fit two entries the earlier one is returned. Both public functions
 * hand out pointers into this table, which lives as long as the program and must not be freed.
 */
#include "builder/record_columns.h"

#include <cstddef>
#include <cstring>

#include "db/company_record.h"

namespace zorvik {
namespace {

// Takes the name, offset and width from the same member, so a table entry cannot drift from the
// record layout when a field is resized or moved. With no captions given, all three caption slots
// are null and the field is found by name only.
#define TEXT(field, ...)                                                                      \
    RecordColumn {                                                                            \
#field, {__VA_ARGS__ }, offsetof(CompanyRecord, field), sizeof(CompanyRecord::field), \
                 ColumnKind::text                                                             \
    }
// The width is fixed at 4 because these fields are 32-bit integers; the kind decides how the text
// is read.
#define INT(field, kind, ...) \
    RecordColumn { #field, {__VA_ARGS__ }, offsetof(CompanyRecord, field), 4, kind }

// The personal form of the registration block overlays regCompanyName (see CompanyRecord).
constexpr std::size_t kIdName = offsetof(CompanyRecord, regCompanyName);

// Keep captions unique over the whole table, or the later field can no longer be reached by that
// caption. The last three entries split one overlaid area by hand: bytes 0-11 for idName, 12-19
// for idSex and 20-95 for idNumber, 96 bytes in all, so a change to one width moves the entries
// after it.
const RecordColumn kColumns[] = {
    RecordColumn{
        "recordNo", {"公司编号"}, offsetof(CompanyRecord, recordNo), 4, ColumnKind::ignored},
    TEXT(companyName, "公司名称"),
    TEXT(contactName, "姓名"),
    TEXT(sex, "性别"),
    TEXT(department, "部门"),
    TEXT(position, "职位"),
    TEXT(phone1, "固定电话1", "固定电话"),
    TEXT(phone2, "固定电话2"),
    TEXT(phone3, "固定电话3"),
    TEXT(mobile1, "移动电话1", "移动电话"),
    TEXT(mobile2, "移动电话2"),
    TEXT(mobile3, "移动电话3"),
    TEXT(fax1, "传真1", "传真"),
    TEXT(fax2, "传真2"),
    TEXT(fax3, "传真3"),
    TEXT(address, "公司地址"),
    TEXT(postcode, "邮编"),
    TEXT(website1, "公司网址1", "公司主页"),
    TEXT(website2, "公司网址2"),
    TEXT(website3, "公司网址3"),
    TEXT(mainProducts, "主营产品或服务", "主营产品和服务"),
    TEXT(mainIndustry, "主营行业"),
    TEXT(enterpriseType, "企业类型"),
    TEXT(businessModel, "经营模式"),
    TEXT(registeredCapital, "注册资本"),
    TEXT(registrationPlace, "公司注册地"),
    TEXT(foundingDate, "公司成立时间"),
    TEXT(legalRepresentative, "法定代表人/负责人"),
    TEXT(mainCustomers, "主要客户"),
    TEXT(mainBusinessLocation, "主要经营地点"),
    TEXT(brands, "经营品牌"),
    INT(oemFlag, ColumnKind::yesNo, "是否提供OEM代加工"),
    TEXT(qualityControl, "质量控制"),
    TEXT(registrationInfo, "工商注册信息"),
    INT(certificates, ColumnKind::number, "证书及荣誉"),
    INT(creditReferees, ColumnKind::number, "资信参考人"),
    TEXT(employeeCount, "员工人数"),
    TEXT(annualTurnover, "年营业额"),
    TEXT(bankAccount, "银行帐号"),
    TEXT(bank, "开户银行"),
    TEXT(managementCertification, "管理体系认证"),
    TEXT(annualExport, "年出口额"),
    TEXT(annualImport, "年入口额"),
    TEXT(monthlyOutput, "月产量"),
    TEXT(factoryArea, "厂房面积"),
    TEXT(rdStaff, "研发部门人数"),
    TEXT(profile, "公司简介"),
    // The registration captions "公司名称", "注册资本", "企业类型", "公司成立时间" are taken
    // by the fields above: these fields are named by their field names, or by the captions
    // only the registration page shows.
    TEXT(regCompanyName),
    TEXT(regNumber, "注册号"),
    TEXT(regAddress, "注册地址"),
    TEXT(regLegalRepresentative, "法定代表人"),
    TEXT(regCapital),
    TEXT(regEnterpriseType),
    TEXT(regFoundingDate),
    TEXT(regBusinessTerm, "营业期限"),
    TEXT(regBusinessScope, "经营范围"),
    TEXT(regAuthority, "登记机关"),
    TEXT(regAnnualInspection, "年检时间"),
    RecordColumn{"idName", {nullptr}, kIdName, 12, ColumnKind::text},
    RecordColumn{"idSex", {nullptr}, kIdName + 12, 8, ColumnKind::text},
    RecordColumn{"idNumber", {"身份证号码"}, kIdName + 20, 76, ColumnKind::text},
};

#undef TEXT
#undef INT

// Folds A-Z only and compares all other bytes as they are, so the bytes of multi-byte UTF-8
// characters are never altered and the locale plays no part.
bool equalsIgnoringAsciiCase(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The count comes from the array itself, so a new table entry needs no change here.
const RecordColumn* recordColumns(std::size_t& count) {
    count = sizeof kColumns / sizeof kColumns[0];
    return kColumns;
}

// Captions must match whole, so "法定代表人" finds regLegalRepresentative and not the longer
// "法定代表人/负责人" of legalRepresentative.
const RecordColumn* findRecordColumn(std::string_view header) {
    // Takes off at most one colon of each form, the ASCII one first: "固定电话：" becomes "固定电话" and
    // finds phone1. A header that is nothing but a colon keeps it, because the size must exceed
    // the colon's.
    for (const std::string_view colon : {std::string_view(":"), std::string_view("：")})
        if (header.size() > colon.size() && header.substr(header.size() - colon.size()) == colon)
            header.remove_suffix(colon.size());
    for (const RecordColumn& c : kColumns) {
        if (equalsIgnoringAsciiCase(header, c.name)) return &c;
        for (const char* caption : c.captions)
            if (caption != nullptr && header == caption) return &c;
    }
    return nullptr;
}

}  // namespace zorvik
