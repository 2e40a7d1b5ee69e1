#include "exchange/export_columns.h"

#include <cstdio>
#include <cstring>

namespace zorvik {
namespace {

const char* const kTitles[kExportColumnCount] = {
    "公司编号",       "公司名称",  "姓名",         "性别",       "部门",         "职位",
    "固定电话1",      "移动电话1", "传真1",        "公司地址",   "邮编",         "公司网址1",
    "主营产品或服务", "主营行业",  "注册资本",     "公司注册地", "公司成立时间", "主要客户",
    "营销状态",       "备注",      "最后修改时间",
};

std::string cellText(const char* field, std::size_t width) {
    const void* nul = std::memchr(field, '\0', width);
    return std::string(field, nul ? static_cast<const char*>(nul) - field : width);
}

#define FIELD(f) cellText(record.f, sizeof record.f)

}  // namespace

const char* exportColumnTitle(int i) { return i >= 0 && i < kExportColumnCount ? kTitles[i] : ""; }

void exportCells(const CompanyRecord& record, const MarketingRecord* marketing,
                 std::array<std::string, kExportColumnCount>& cells) {
    cells[0] = std::to_string(static_cast<std::int32_t>(record.recordNo));
    cells[1] = FIELD(companyName);
    cells[2] = FIELD(contactName);
    cells[3] = FIELD(sex);
    cells[4] = FIELD(department);
    cells[5] = FIELD(position);
    cells[6] = FIELD(phone1);
    cells[7] = FIELD(mobile1);
    cells[8] = FIELD(fax1);
    cells[9] = FIELD(address);
    cells[10] = FIELD(postcode);
    cells[11] = FIELD(website1);
    cells[12] = FIELD(mainProducts);
    cells[13] = FIELD(mainIndustry);
    cells[14] = FIELD(registeredCapital);
    cells[15] = FIELD(registrationPlace);
    cells[16] = FIELD(foundingDate);
    cells[17] = FIELD(mainCustomers);
    if (marketing == nullptr) {
        cells[18].clear();
        cells[19].clear();
        cells[20].clear();
        return;
    }
    const MarketingEntryHeader& h = marketing->header;
    cells[18] = marketingStatusName(h.status);
    cells[19] = marketing->note;
    char time[40];
    std::snprintf(time, sizeof time, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(h.year),
                  static_cast<int>(h.month), static_cast<int>(h.day), static_cast<int>(h.hour),
                  static_cast<int>(h.minute), static_cast<int>(h.second));
    cells[20] = time;
}

}  // namespace zorvik
