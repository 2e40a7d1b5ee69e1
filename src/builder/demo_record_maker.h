#pragma once
// Makes the synthetic company records of the demo database: realistic GBK text in every
// field, regions weighted like the economy, industries from the given catalogue, and
// `address` / `mainIndustry` written so that the builder's field rules (region_rule.h,
// industry_rule.h) place each record. A few records are left without a recognisable
// province or major, and so belong to no key. Records are not numbered here.
#include <cstdint>
#include <string>
#include <vector>

#include "builder/catalogue_file_writer.h"
#include "db/company_record.h"

namespace zorvik {

class DemoRecordMaker {
  public:
    DemoRecordMaker(const std::vector<MajorCategory>& catalogue, std::uint64_t seed);
    // Overwrites `record` with company `ordinal` of the seed. Depends only on the seed,
    // the ordinal and the catalogue. Const: any number of threads may call it at once.
    void make(std::uint64_t ordinal, CompanyRecord& record) const;

  private:
    struct Major {
        std::string name;
        std::vector<std::string> minors;  // without "其他未分类"
        std::vector<std::string> words;   // every piece of every minor
    };
    std::vector<Major> majors_;
    std::vector<double> majorCumulative_;
    std::uint64_t seed_;
};

// Copies GBK `text` into a fixed field, cut at a character boundary to width - 1 bytes.
void setGbkField(char* field, std::size_t width, const std::string& text);

}  // namespace zorvik
