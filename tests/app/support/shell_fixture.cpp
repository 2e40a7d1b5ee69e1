/*
 * Prepares a database folder with a search index and starts the main window on it for tests of the
 * whole shell. The constructor only writes files and clears the recorded messages and fields;
 * start() then creates the workspace and window from the current directory, so that directory must
 * still be the one the files were written to. The destructor also copes with a fixture that was
 * never started.
 */
#include "support/shell_fixture.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ads/ad_rotation.h"
#include "app/qt/dialog_units.h"
#include "builder/catalogue_file_writer.h"
#include "builder/index_file_writer.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/workspace.h"
#include "support/fixture_database.h"

namespace zorvik::testing {

std::vector<CompanyRecord> makeShellRecords(int count) {
    std::vector<CompanyRecord> out;
    for (int i = 0; i < count; ++i) {
        CompanyRecord r =
            makeRecord("公司" + std::to_string(i), "测试路" + std::to_string(i) + "号");
        setField(r.contactName, platform::toGbk("张三"));
        setField(r.sex, platform::toGbk("男"));
        setField(r.department, platform::toGbk("销售部"));
        setField(r.position, platform::toGbk("经理"));
        // Adding i to a fixed base keeps the numbers distinct and equally long: record 7 gets
        // 010-60000007, 13800000007 and 010-70000007.
        setField(r.phone1, "010-" + std::to_string(60000000 + i));
        setField(r.mobile1, std::to_string(13800000000LL + i));
        setField(r.fax1, "010-" + std::to_string(70000000 + i));
        setField(r.postcode, "100000");
        setField(r.website1, "www.company" + std::to_string(i) + ".example");
        setField(r.mainProducts, platform::toGbk("产品" + std::to_string(i)));
        setField(r.mainIndustry, platform::toGbk("制造业"));
        setField(r.registeredCapital, platform::toGbk("100万"));
        setField(r.registrationPlace, platform::toGbk("北京"));
        setField(r.foundingDate, "2001-01-01");
        setField(r.mainCustomers, platform::toGbk("客户甲"));
        out.push_back(r);
    }
    // These overrides give the first three records special values, each guarded so that a smaller
    // count, even 0, stays within the vector.
    if (count > 0) setField(out[0].mainProducts, std::string(30, 'P'));  // exactly 30 bytes
    if (count > 1) setField(out[1].mainProducts, std::string(10, 'Q'));
    if (count > 2) setField(out[2].website1, "no link here");
    return out;
}

// The download always connects to port 80, so a port in the address would not keep it
// off 127.0.0.1:80, where the download tests run their nginx; nothing listens here.
void keepAdvertisementsLocal() { setenv("ZORVIK_MAKER_SITE", "http://127.0.0.9", 1); }

void writeShellSearchIndex(const std::vector<CompanyRecord>& records) {
    // Takes the half-open range [from, to) and clips it to the records present, so 1000000 means
    // "to the end". With 45 records, locators(40, 60) yields 40 to 44 and locators(60, 1000000) is
    // empty.
    auto locators = [&](int from, int to) {
        std::vector<RecordLocator> out;
        for (int i = from; i < to && i < static_cast<int>(records.size()); ++i)
            out.push_back(RecordLocator{records[i].recordNo, records[i].fileOffset, 0, 1});
        return out;
    };
    using Keys = std::vector<std::pair<std::string, std::vector<RecordLocator>>>;
    // Ranges overlap on purpose of the lookup: record 45 is found under both 广东 and 广州, while
    // records from 60 on are found under 北京 alone.
    const Keys regions = {
        {platform::toGbk("广东"), locators(0, 60)},
        {platform::toGbk("深圳"), locators(0, 40)},
        {platform::toGbk("广州"), locators(40, 60)},
        {platform::toGbk("北京"), locators(60, 1000000)},
    };
    const Keys industries = {
        {platform::toGbk("电子电工"), locators(0, 50)},
        {platform::toGbk("集成电路"), locators(0, 20)},
        {platform::toGbk("机械设备"), locators(50, 1000000)},
        {platform::toGbk("机床"), locators(50, 55)},
    };
    writeIndexFiles("config/10200.pki", "config/10200.pib", regions);
    writeIndexFiles("config/10200.cki", "config/10200.cib", industries);
    // The catalogue's nesting agrees with the ranges above: 集成电路 (0 to 19) lies within 电子电工, and
    // 机床 (50 to 54) within 机械设备.
    writeCatalogueFile("config/cat.dat",
                       {{platform::toGbk("电子电工"), {platform::toGbk("集成电路")}},
                        {platform::toGbk("机械设备"), {platform::toGbk("机床")}}});
}

ShellFixture::ShellFixture(int recordCount) {
    records_ = writeFixtureDatabase({makeShellRecords(recordCount)});
    writeShellSearchIndex(records_);
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
}

ShellFixture::~ShellFixture() {
    // The adverts are stopped while window and workspace both still exist. The window goes next,
    // because it was built on a reference to the workspace, which is released after this body.
    if (workspace_) workspace_->adverts().stop();
    window_.reset();
}

int ShellFixture::start() {
    // The font is set before the window is constructed, so its widgets are created with the dialog
    // font already in place.
    QApplication::setFont(dialogFont());
    workspace_ = std::make_unique<Workspace>(platform::currentDirectory());
    window_ = std::make_unique<MainWindow>(*workspace_, platform::messages(), fields_,
                                           platform::urlOpener());
    return window_->initialise(false);
}

}  // namespace zorvik::testing
