// The record's columns, defined once: each lies inside the record without overlapping
// another (the personal registration form apart, which overlays the enterprise form), and
// the captions the grid and the export write name the same columns again in an import.
#include "db/record_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik {
namespace {

TEST(RecordColumns, LieInsideTheRecordWithoutOverlapping) {
    std::vector<int> owner(kRecordSize, -1);
    for (std::size_t i = 0; i < kRecordColumnCount; ++i) {
        const RecordColumn& c = kRecordColumns[i];
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.width, 0u);
        ASSERT_LE(c.offset + c.width, static_cast<std::size_t>(kRecordSize));
        const bool personalForm = c.offset >= static_cast<std::size_t>(kIdNameOffset) &&
                                  std::string(c.name).rfind("id", 0) == 0;
        if (personalForm) continue;
        for (std::size_t b = c.offset; b < c.offset + c.width; ++b) {
            EXPECT_EQ(owner[b], -1)
                << "byte " << b << " also belongs to " << kRecordColumns[owner[b]].name;
            owner[b] = static_cast<int>(i);
        }
    }
}

// A grid or export title, written as a CSV header, is read back into the column it came from.
TEST(RecordColumns, GridAndExportTitlesNameTheirColumnsInAnImport) {
    for (int g = 0; g < kGridColumnCount; ++g) {
        const RecordColumn* c = gridRecordColumn(g);
        ASSERT_NE(c, nullptr) << g;
        EXPECT_EQ(findRecordColumn(c->captions[0]), c) << c->captions[0];
        EXPECT_EQ(findRecordColumn(std::string(c->captions[0]) + "："), c);
    }
    for (int e = 0; e < kExportRecordColumnCount; ++e) {
        const RecordColumn* c = exportRecordColumn(e);
        ASSERT_NE(c, nullptr) << e;
        EXPECT_EQ(findRecordColumn(c->captions[0]), c) << c->captions[0];
    }
    EXPECT_EQ(findRecordColumn("PHONE2"), findRecordColumn("固定电话2"));
    EXPECT_EQ(findRecordColumn("无此列"), nullptr);
}

// The grid shows the company's name, contact, numbers and address in full and cuts only the
// long texts; which field fills a grid column follows the record layout.
TEST(RecordColumns, GridColumnsAreTheFieldsTheyShow) {
    const struct {
        int column;
        std::size_t offset;
        bool cut;
    } kCases[] = {
        {0, offsetof(CompanyRecord, recordNo), false},
        {1, offsetof(CompanyRecord, companyName), false},
        {6, offsetof(CompanyRecord, phone1), false},
        {7, offsetof(CompanyRecord, mobile1), false},
        {8, offsetof(CompanyRecord, fax1), false},
        {12, offsetof(CompanyRecord, mainProducts), true},
        {13, offsetof(CompanyRecord, mainIndustry), true},
        {17, offsetof(CompanyRecord, mainCustomers), true},
    };
    for (const auto& k : kCases) {
        const RecordColumn* c = gridRecordColumn(k.column);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->offset, k.offset) << k.column;
        EXPECT_EQ(c->gridCut, k.cut) << k.column;
    }
    EXPECT_EQ(gridRecordColumn(kGridColumnCount), nullptr);
}

}  // namespace
}  // namespace zorvik
