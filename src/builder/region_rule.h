#pragma once
// Which region a company record belongs to, read from its `address` (GBK):
//  - the province is the ProvinceTable name (slots 1-34) that the address starts with;
//  - after it, one of "省", "市", "自治区", "壮族自治区", "回族自治区", "维吾尔自治区",
//    "特别行政区" may follow and is skipped;
//  - the city is the listed city of that province's CityTable block (the slots between
//    "所有城市" and the other-cities entry) with which the rest of the address starts;
//  - otherwise the city is the province's other-cities entry ("浙江其它城市"); provinces
//    whose block lists only "所有城市" (北京, 上海, 天津, 重庆, 澳门) have no city.
// Where several names fit, the longest wins. An address that starts with no province
// name belongs to no region. Any thread.
#include <string_view>

#include "db/company_record.h"

namespace zorvik {

struct RecordRegion {
    int province = 0;   // ProvinceTable slot 1-34; 0 when no province is found
    int citySlot = -1;  // CityTable slot in the province's block; -1 for none
};

RecordRegion regionOfAddress(std::string_view addressGbk);
RecordRegion regionOfRecord(const unsigned char* record);

}  // namespace zorvik
