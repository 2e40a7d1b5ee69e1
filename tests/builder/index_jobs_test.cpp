// The region and industry index jobs on hand-made numbered data files: which records
// each key lists under the field rules, empty keys, records in no key, and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "builder/catalogue_file_writer.h"
#include "builder/catalogue_text.h"
#include "builder/industry_index_job.h"
#include "builder/numbering_job.h"
#include "builder/region_index_job.h"
#include "builder/region_rule.h"
#include "index_contents.h"
#include "platform/gbk.h"
#include "platform/ui_port.h"
#include "search/region_catalogue.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using platform::toGbk;
using testing::ScopedTempDir;

// Runs the region and industry index jobs over small data files and compares the index files they
// write with lists worked out by hand. writeNumbered turns groups of companies into data files and
// numbers them; the paths it returns go to a job, and listsOf reads the job's two output files
// back into a map from key to record and file numbers. The last two tests cover the failure
// returns with their messages, and the parser whose result becomes the industry catalogue. Paths
// are relative to the current directory, and the files must be numbered before a job runs, since
// the expected lists are written in those numbers.
struct Company {
    const char* address;
    const char* industry;
};

// Writes the companies as one numbered plain data file per group.
std::vector<std::string> writeNumbered(const std::vector<std::vector<Company>>& groups) {
    // Numbering gets its own progress, so nothing it counts can reach the one a test later
    // compares with its number of keys.
    JobProgress progress;
    std::vector<std::string> paths;
    // A group's position becomes the file number in its locators, while record numbers run on
    // across groups: with four companies in group 0, the first of group 1 is record 5 in file 1.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string bytes;
        for (const Company& c : groups[g]) {
            CompanyRecord r = testing::makeRecord("公司", c.address);
            setField(r.mainIndustry, toGbk(c.industry));
            // Records lie back to back as raw structs with no header or separator, so each one
            // starts at a multiple of sizeof r.
            bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        paths.push_back("data/f" + std::to_string(g) + ".dat");
        testing::writePlainFile(paths.back(), bytes);
    }
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(runNumberingJob(paths, platform::messages(), progress), 0);
    return paths;
}

// Record numbers under each key (UTF-8), with the file number of each locator.
std::map<std::string, std::vector<std::pair<std::uint32_t, int>>> listsOf(
    const std::string& table, const std::string& blocks) {
    const testing::IndexContents c = testing::readIndexContents(table, blocks);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list of faults.
    EXPECT_TRUE(c.faults.empty()) << c.faults.front();
    std::map<std::string, std::vector<std::pair<std::uint32_t, int>>> lists;
    // Taking off 11000000 leaves the position among the written companies: 11000004 becomes 4.
    for (const auto& [key, locators] : c.blocks)
        for (const RecordLocator& loc : locators)
            lists[platform::fromGbk(key)].emplace_back(loc.recordNo - 11000000, loc.fileNo);
    // The loop above makes an entry only where there is a locator. Touching each key again adds
    // those with an empty block, which the key totals in the tests need.
    for (const auto& [key, locators] : c.blocks) lists[platform::fromGbk(key)];
    return lists;
}

using List = std::vector<std::pair<std::uint32_t, int>>;

TEST(RegionIndexJob, FilesRecordsByProvinceAndCityOfTheAddress) {
    JobProgress progress;
    ScopedTempDir dir;
    const auto files =
        writeNumbered({{
                           {"浙江省杭州市西湖区文三路1号", ""},  // 1
                           {"浙江义乌市稠州北路2号", ""},        // 2 other city
                           {"北京市朝阳区建国路3号", ""},        // 3 no city key
                           {"吉林省吉林市船营区4号", ""},        // 4 city = province name
                       },
                       {
                           {"杭州市西湖区5号", ""},                  // 5 no province: no key
                           {"广西壮族自治区南宁市青秀区6号", ""},    // 6 suffix skipped
                           {"吉林省长春市朝阳区7号", ""},            // 7
                           {"", ""},                                 // 8 empty address
                           {"内蒙古自治区乌兰察布盟集宁区9号", ""},  // 9 longest city name
                       }});
    ASSERT_EQ(runRegionIndexJob(files, ".", platform::messages(), progress), 0);
    EXPECT_EQ(platform::recordingMessages().lastMessage(), "done");
    auto lists = listsOf("10200.pki", "10200.pib");
    EXPECT_EQ(lists["浙江"], (List{{1, 0}, {2, 0}}));
    EXPECT_EQ(lists["杭州"], (List{{1, 0}}));
    EXPECT_EQ(lists["浙江其它城市"], (List{{2, 0}}));
    EXPECT_EQ(lists["北京"], (List{{3, 0}}));
    // Record 4 matches as province and as city yet appears once; record 7 is here through its
    // province alone.
    EXPECT_EQ(lists["吉林"], (List{{4, 0}, {7, 1}}));  // one key for the province and its city
    EXPECT_EQ(lists["长春"], (List{{7, 1}}));
    EXPECT_EQ(lists["广西"], (List{{6, 1}}));
    EXPECT_EQ(lists["南宁"], (List{{6, 1}}));
    EXPECT_EQ(lists["乌兰察布盟"], (List{{9, 1}}));
    // Record 9 found a city of its own, so it must not be in the province's other-city key as
    // well.
    EXPECT_EQ(lists["内蒙古其它城市"], List{});
    EXPECT_EQ(lists["上海"], List{});  // a key for every province, listed or not
    EXPECT_EQ(lists["广东其它城市"], List{});
    // filed adds one for each time record 5 or 8 turns up under a key, so zero proves both are
    // absent from the whole index.
    std::size_t keys = 0, filed = 0;
    for (const auto& [key, list] : lists) {
        ++keys;
        for (const auto& [no, file] : list) filed += (no == 5 || no == 8);
    }
    EXPECT_EQ(filed, 0u);
    EXPECT_EQ(progress.keywords.load(), static_cast<int>(keys));
    std::size_t expectedKeys = 34;  // provinces, plus their city slots, "吉林" counted once
    // Both loops start at 1, and the inner one stops at the first empty name, so a province's
    // slots must be filled without gaps to be counted in full.
    for (int p = 1; p < provinceCount(); ++p)
        for (int s = 1; s < citySlotCount() && !cityName(p, s).empty(); ++s) ++expectedKeys;
    EXPECT_EQ(keys, expectedKeys - 1);
}

TEST(IndustryIndexJob, FilesRecordsByMajorMinorPiecesAndUnclassified) {
    JobProgress progress;
    ScopedTempDir dir;
    std::vector<MajorCategory> catalogue;
    std::string error;
    ASSERT_EQ(parseCatalogueText("五金工具\n  电动工具\n  紧固件、连接件\n  其他未分类\n化工\n  "
                                 "涂料、油漆\n  其他未分类\n",
                                 catalogue, error),
              0)
        << error;
    // The job takes no catalogue argument and fails without cat.dat, so this file must be written
    // before it runs.
    ASSERT_EQ(writeCatalogueFile("cat.dat", catalogue), 0);
    const auto files = writeNumbered({{
        {"", "五金工具/电动工具"},        // 1
        {"", "五金工具/紧固件、连接件"},  // 2 minor and both pieces
        {"", "五金工具"},                 // 3 unclassified
        {"", "五金工具/其他未分类"},      // 4 unclassified
        {"", "五金工具/不存在的小类"},    // 5 unknown minor: unclassified
        {"", "不存在的大类/电动工具"},    // 6 no major: no key
        {"", ""},                         // 7 nothing
        {"", "化工/涂料、油漆"},          // 8
    }});
    ASSERT_EQ(runIndustryIndexJob(files, ".", platform::messages(), progress), 0);
    auto lists = listsOf("10200.cki", "10200.cib");
    // Six keys come from 五金工具 and five from 化工, counting majors, whole minors, their pieces and
    // the unclassified keys. The size is checked before the lookups below, because operator[]
    // would add a missing key.
    EXPECT_EQ(lists.size(), 11u);
    EXPECT_EQ(lists["五金工具"], (List{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(lists["电动工具"], (List{{1, 0}}));
    EXPECT_EQ(lists["紧固件、连接件"], (List{{2, 0}}));
    EXPECT_EQ(lists["紧固件"], (List{{2, 0}}));
    EXPECT_EQ(lists["连接件"], (List{{2, 0}}));
    // The key joins the major's name to 其他未分类, which keeps the unclassified companies of two
    // majors apart.
    EXPECT_EQ(lists["五金工具其他未分类"], (List{{3, 0}, {4, 0}, {5, 0}}));
    EXPECT_EQ(lists["化工"], (List{{8, 0}}));
    EXPECT_EQ(lists["涂料"], (List{{8, 0}}));
    EXPECT_EQ(lists["油漆"], (List{{8, 0}}));
    EXPECT_EQ(lists["化工其他未分类"],
              List{});  // a catalogue name without companies: block of 40 bytes
    // count() looks without inserting, so it can tell an absent key from an empty one.
    EXPECT_EQ(lists.count("其他未分类"), 0u);
}

TEST(IndexJobs, UnreadableCatalogueOrDataFileIsReported) {
    JobProgress progress;
    ScopedTempDir dir;
    const auto files = writeNumbered({{{"浙江省杭州市1号", "化工"}}});
    EXPECT_EQ(runIndustryIndexJob(files, ".", platform::messages(), progress), -1);  // no cat.dat
    EXPECT_EQ(platform::recordingMessages().lastMessage(), "GetFileData fail.");
    // The first file is readable and the second is not: one missing file fails the whole job, and
    // no key table may be left behind.
    EXPECT_EQ(
        runRegionIndexJob({files[0], "data/missing.dat"}, ".", platform::messages(), progress), -1);
    EXPECT_EQ(platform::recordingMessages().lastMessage(), "GetFileData fail.");
    EXPECT_FALSE(std::filesystem::exists("10200.pki"));
    // The data file is good here, so the failure comes from the output folder and carries the
    // other message.
    EXPECT_EQ(runRegionIndexJob(files, "no-such-folder", platform::messages(), progress), -1);
    EXPECT_EQ(platform::recordingMessages().lastMessage(), "WriteFile fail.");
}

TEST(CatalogueText, ChecksNamesAndReportsTheLine) {
    // Name limits count GBK bytes, two for each Chinese character: sixteen characters make 32, one
    // over a minor's 31. A major stops at 21, and with the ten bytes of 其他未分类 added its
    // unclassified key still fits in 31.
    struct Case {
        const char* text;
        const char* fault;  // nullptr: accepted
    } cases[] = {
        {"# comment\n\n大类\n  小类\n\t小类二\n", nullptr},
        {"  小类\n", "no major"},
        {"大类\n  一二三四五六七八九十一二三四五六\n", "at most 31"},  // 32 bytes
        {"一二三四五六七八九十一\n  小类\n", "at most 21"},            // 22-byte major
        {"大类\n  甲/乙\n", "\"/\""},
        {"大类\n  小类\n  小类\n", "twice"},
        {"大类\n大类\n", "twice"},
        {"大类\n  \xE2\x82\xAC\xF0\x9F\x98\x80\n", "GBK"},  // an emoji GBK cannot hold
        {"# nothing\n", "no major"},
    };
    for (const Case& c : cases) {
        std::vector<MajorCategory> out;
        std::string error;
        const int rc = parseCatalogueText(c.text, out, error);
        if (!c.fault) {
            EXPECT_EQ(rc, 0) << c.text << error;
            // Fatal, because the next line reads out[0].
            ASSERT_EQ(out.size(), 1u);
            // The minors come back in GBK without their indent, whether that was two spaces or a
            // tab.
            EXPECT_EQ(out[0].minors, (std::vector<std::string>{toGbk("小类"), toGbk("小类二")}));
        } else {
            EXPECT_EQ(rc, -1) << c.text;
            // Only a fragment of the message is compared, so the wording around it may change.
            EXPECT_NE(error.find(c.fault), std::string::npos) << c.text << " -> " << error;
        }
    }
    std::vector<MajorCategory> builtin;
    std::string error;
    ASSERT_EQ(parseCatalogueText(builtinCatalogueText(), builtin, error), 0) << error;
    EXPECT_GE(builtin.size(), 18u);
    for (const MajorCategory& m : builtin) {
        EXPECT_GE(m.minors.size(), 8u) << platform::fromGbk(m.name);
        EXPECT_LE(m.minors.size(), 20u) << platform::fromGbk(m.name);
        // Each built-in major must end with this entry.
        EXPECT_EQ(m.minors.back(), toGbk("其他未分类")) << platform::fromGbk(m.name);
    }
}

}  // namespace
}  // namespace zorvik
