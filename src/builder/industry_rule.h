#pragma once
// Which industry a company record belongs to, read from its `mainIndustry` (GBK): the
// major category name, optionally followed by "/" and a minor category name, e.g.
// "五金工具/电动工具". Names are compared exactly, byte for byte.
//  - the text before the first "/" (all of it when there is none) must be a major name
//    of the catalogue; otherwise the record belongs to no industry;
//  - the text after the "/" names the minor when it is one of that major's minors other
//    than "其他未分类"; anything else (nothing, "其他未分类", an unknown name) leaves the
//    record unclassified within its major: it is filed under major + "其他未分类".
// Built once from a catalogue, then read-only: any thread may classify.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/catalogue_file_writer.h"

namespace zorvik {

struct RecordIndustry {
    int major = -1;  // index in the catalogue; -1 when no major is found
    int minor = -1;  // index among the major's minors; -1 when unclassified
};

class IndustryRule {
  public:
    explicit IndustryRule(const std::vector<MajorCategory>& catalogue);
    RecordIndustry classify(std::string_view mainIndustryGbk) const;
    RecordIndustry classifyRecord(const unsigned char* record) const;

  private:
    std::unordered_map<std::string, int> majors_;
    std::vector<std::unordered_map<std::string, int>> minors_;
};

// The GBK name of the minor that files a major's unclassified companies, "其他未分类".
const std::string& unclassifiedMinorName();

// The pieces of a minor name joined with "、" (bytes A1 A2, found byte-wise), in order;
// a name without it is its own single piece. Empty pieces are left out.
std::vector<std::string> minorNamePieces(const std::string& minorGbk);

}  // namespace zorvik
