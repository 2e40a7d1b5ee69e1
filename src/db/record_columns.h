#pragma once
// The company record's columns, defined once: each field's name (as docs/formats.md and the
// record layout write it, e.g. "companyName", "phone2"), the captions it carries (the first is
// its title in the result grid and the export), its offset and width in CompanyRecord, how an
// import stores it, the result grid's and the export's column it fills, how the grid cuts it,
// and the keyword range it belongs to. The grid, the export, the keyword matcher and the import
// all read this table. Any thread; everything here is constant.
#include <cstddef>
#include <string_view>

#include "db/company_record.h"

namespace zorvik {

enum class ColumnKind {
    text,     // GBK text, NUL-terminated within `width`
    yesNo,    // i32: 1 for "是", "1", "Y", "yes", "true"; otherwise 0
    number,   // i32 decimal
    ignored,  // recognised but not stored by an import (the company number: records are
              // numbered anew)
};

// The result grid's columns (the number column first) and the export's record columns.
inline constexpr int kGridColumnCount = 18;
inline constexpr int kExportRecordColumnCount = 18;
// A grid cell of a cut column shows at most this many bytes, then "...".
inline constexpr std::size_t kGridCellCut = 30;

struct RecordColumn {
    const char* name;         // the field name
    const char* captions[3];  // UTF-8 captions it may carry (null-terminated list)
    std::size_t offset;       // in CompanyRecord
    std::size_t width;
    ColumnKind kind;
    int gridColumn = -1;    // 0..17 in the result grid, or -1
    bool gridCut = false;   // the grid shows its first kGridCellCut bytes only
    int exportColumn = -1;  // 0..17 of an export's columns, or -1
    int keywordRange = -1;  // 0..5: the keyword range (keyword_matcher.h) it is searched in
    int keywordOrder = 0;   // its place among that range's fields
};

namespace record_columns_detail {

#define ZORVIK_TEXT(field, ...)                                                               \
    RecordColumn {                                                                            \
#field, {__VA_ARGS__ }, offsetof(CompanyRecord, field), sizeof(CompanyRecord::field), \
                 ColumnKind::text                                                             \
    }
#define ZORVIK_INT(field, kind, ...) \
    RecordColumn { #field, {__VA_ARGS__ }, offsetof(CompanyRecord, field), 4, kind }

// A column with its place in the grid and the export (the same place in both), the grid's cut
// and its keyword range.
constexpr RecordColumn placed(RecordColumn c, int grid, bool cut = false, int range = -1,
                              int order = 0) {
    c.gridColumn = grid;
    c.gridCut = cut;
    c.exportColumn = grid;
    c.keywordRange = range;
    c.keywordOrder = order;
    return c;
}
constexpr RecordColumn searched(RecordColumn c, int range, int order) {
    c.keywordRange = range;
    c.keywordOrder = order;
    return c;
}

inline constexpr RecordColumn kColumns[] = {
    placed(
        RecordColumn{
            "recordNo", {"公司编号"}, offsetof(CompanyRecord, recordNo), 4, ColumnKind::ignored},
        0),
    placed(ZORVIK_TEXT(companyName, "公司名称"), 1, false, 2, 0),
    placed(ZORVIK_TEXT(contactName, "姓名"), 2),
    placed(ZORVIK_TEXT(sex, "性别"), 3),
    placed(ZORVIK_TEXT(department, "部门"), 4),
    placed(ZORVIK_TEXT(position, "职位"), 5),
    placed(ZORVIK_TEXT(phone1, "固定电话1", "固定电话"), 6, false, 4, 0),
    searched(ZORVIK_TEXT(phone2, "固定电话2"), 4, 1),
    searched(ZORVIK_TEXT(phone3, "固定电话3"), 4, 2),
    placed(ZORVIK_TEXT(mobile1, "移动电话1", "移动电话"), 7, false, 3, 0),
    searched(ZORVIK_TEXT(mobile2, "移动电话2"), 3, 1),
    searched(ZORVIK_TEXT(mobile3, "移动电话3"), 3, 2),
    placed(ZORVIK_TEXT(fax1, "传真1", "传真"), 8, false, 5, 0),
    searched(ZORVIK_TEXT(fax2, "传真2"), 5, 1),
    searched(ZORVIK_TEXT(fax3, "传真3"), 5, 2),
    placed(ZORVIK_TEXT(address, "公司地址"), 9, false, 1, 0),
    placed(ZORVIK_TEXT(postcode, "邮编"), 10),
    placed(ZORVIK_TEXT(website1, "公司网址1", "公司主页"), 11),
    ZORVIK_TEXT(website2, "公司网址2"),
    ZORVIK_TEXT(website3, "公司网址3"),
    placed(ZORVIK_TEXT(mainProducts, "主营产品或服务", "主营产品和服务"), 12, true, 0, 1),
    placed(ZORVIK_TEXT(mainIndustry, "主营行业"), 13, true, 0, 0),
    ZORVIK_TEXT(enterpriseType, "企业类型"),
    ZORVIK_TEXT(businessModel, "经营模式"),
    placed(ZORVIK_TEXT(registeredCapital, "注册资本"), 14),
    placed(ZORVIK_TEXT(registrationPlace, "公司注册地"), 15),
    placed(ZORVIK_TEXT(foundingDate, "公司成立时间"), 16),
    ZORVIK_TEXT(legalRepresentative, "法定代表人/负责人"),
    placed(ZORVIK_TEXT(mainCustomers, "主要客户"), 17, true),
    ZORVIK_TEXT(mainBusinessLocation, "主要经营地点"),
    ZORVIK_TEXT(brands, "经营品牌"),
    ZORVIK_INT(oemFlag, ColumnKind::yesNo, "是否提供OEM代加工"),
    ZORVIK_TEXT(qualityControl, "质量控制"),
    ZORVIK_TEXT(registrationInfo, "工商注册信息"),
    ZORVIK_INT(certificates, ColumnKind::number, "证书及荣誉"),
    ZORVIK_INT(creditReferees, ColumnKind::number, "资信参考人"),
    ZORVIK_TEXT(employeeCount, "员工人数"),
    ZORVIK_TEXT(annualTurnover, "年营业额"),
    ZORVIK_TEXT(bankAccount, "银行帐号"),
    ZORVIK_TEXT(bank, "开户银行"),
    ZORVIK_TEXT(managementCertification, "管理体系认证"),
    ZORVIK_TEXT(annualExport, "年出口额"),
    ZORVIK_TEXT(annualImport, "年入口额"),
    ZORVIK_TEXT(monthlyOutput, "月产量"),
    ZORVIK_TEXT(factoryArea, "厂房面积"),
    ZORVIK_TEXT(rdStaff, "研发部门人数"),
    ZORVIK_TEXT(profile, "公司简介"),
    // The registration captions "公司名称", "注册资本", "企业类型", "公司成立时间" are taken
    // by the fields above: these fields are named by their field names, or by the captions
    // only the registration page shows.
    searched(ZORVIK_TEXT(regCompanyName), 2, 1),
    ZORVIK_TEXT(regNumber, "注册号"),
    ZORVIK_TEXT(regAddress, "注册地址"),
    ZORVIK_TEXT(regLegalRepresentative, "法定代表人"),
    ZORVIK_TEXT(regCapital),
    ZORVIK_TEXT(regEnterpriseType),
    ZORVIK_TEXT(regFoundingDate),
    ZORVIK_TEXT(regBusinessTerm, "营业期限"),
    ZORVIK_TEXT(regBusinessScope, "经营范围"),
    ZORVIK_TEXT(regAuthority, "登记机关"),
    ZORVIK_TEXT(regAnnualInspection, "年检时间"),
    // The personal form of the registration block overlays regCompanyName (CompanyRecord).
    RecordColumn{"idName", {nullptr}, kIdNameOffset, kIdNameWidth, ColumnKind::text},
    RecordColumn{"idSex", {nullptr}, kIdSexOffset, kIdSexWidth, ColumnKind::text},
    RecordColumn{"idNumber", {"身份证号码"}, kIdNumberOffset, kIdNumberWidth, ColumnKind::text},
};

#undef ZORVIK_TEXT
#undef ZORVIK_INT

}  // namespace record_columns_detail

// Every column, in record order.
inline constexpr const RecordColumn* kRecordColumns = record_columns_detail::kColumns;
inline constexpr std::size_t kRecordColumnCount =
    sizeof record_columns_detail::kColumns / sizeof record_columns_detail::kColumns[0];

// The column that fills grid column `column` (0..17), or null.
constexpr const RecordColumn* gridRecordColumn(int column) {
    for (std::size_t i = 0; i < kRecordColumnCount; ++i)
        if (kRecordColumns[i].gridColumn == column) return &kRecordColumns[i];
    return nullptr;
}

// The column that fills export column `column` (0..17), or null.
constexpr const RecordColumn* exportRecordColumn(int column) {
    for (std::size_t i = 0; i < kRecordColumnCount; ++i)
        if (kRecordColumns[i].exportColumn == column) return &kRecordColumns[i];
    return nullptr;
}

// The column for a header text (UTF-8, trimmed), or null when it names no field. Captions are
// matched after a trailing ':' or '：' is taken off; field names ignore ASCII case.
const RecordColumn* findRecordColumn(std::string_view header);

// Every column, in record order.
const RecordColumn* recordColumns(std::size_t& count);

}  // namespace zorvik
