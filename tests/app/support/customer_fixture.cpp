/*
 * Builds a small database in a temporary folder and opens it through a Workspace, so widget tests
 * run on real files. customerRecords supplies the rows, writeFixtureDatabase numbers and stores
 * them, and the numbered copies then feed the search index. A step that returns an unexpected
 * result leaves opened() false, so a test checks that before it relies on the workspace.
 */
#include "support/customer_fixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <string>

#include "builder/catalogue_file_writer.h"
#include "builder/index_file_writer.h"
#include "crm/category_operations.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/database_state.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "platform/url_opener.h"
#include "search/search_index.h"
#include "search/search_progress.h"
#include "startup/open_steps.h"
#include "startup/workspace.h"
#include "support/fixture_database.h"
#include "support/temp_dir.h"

namespace zorvik::testing {
namespace {

void clearRecorders() {
    platform::recordingMessages().clear();
    platform::recordingFields().clear();
    platform::recordingUrlOpener().clear();
}

}  // namespace

void typeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QChar(u'\n')) {  // a line break is the Enter key
            QTest::keyClick(widget, Qt::Key_Return);
            continue;
        }
        // A character outside the basic plane takes two UTF-16 units and must travel in one key
        // event, or the widget would receive half a character. For "a😀b", size 4, the loop sends
        // three presses, at i = 0, 1 and 3.
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
        QCoreApplication::sendEvent(widget, &press);
        QCoreApplication::sendEvent(widget, &release);
        i += n - 1;
    }
}

std::string gbk(const char* utf8) { return platform::toGbk(utf8); }
QString qt(const char* utf8) { return QString::fromUtf8(utf8); }

std::vector<CompanyRecord> customerRecords(int count) {
    std::vector<CompanyRecord> records;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        CompanyRecord r = makeRecord("客户公司" + n, "北京市海淀区" + n + "号");
        setField(r.contactName, gbk("张三"));
        setField(r.sex, gbk("男"));
        setField(r.phone1, "010-6000" + n);
        setField(r.phone2, "010-7000" + n);
        setField(r.mobile3, "1390000" + n);
        setField(r.fax1, "010-8000" + n);
        setField(r.mainProducts, gbk("电子元件") + n);
        setField(r.enterpriseType, gbk("有限责任公司"));
        setField(r.profile, gbk("公司简介") + n);
        r.oemFlag = i % 3;  // 0, 1, 2: only 1 reads "是"
        r.certificates = 3;
        r.creditReferees = 2;
        if (i == 0) {
            setField(r.website1, "www.example.com");
            setField(r.website3, "http://example.org/zorvik");
        }
        if (i % 2 == 0) {
            setField(r.regCompanyName, gbk("注册公司") + n);
            setField(r.regNumber, "110000" + n);
            setField(r.regLegalRepresentative, gbk("李四"));
            setField(r.regBusinessScope, gbk("经营范围") + n);
        } else {
            char* base = reinterpret_cast<char*>(&r);
            // The personal fields are written by offset and width into the record's raw bytes, so
            // both constants must match the record layout.
            setField(base + kIdNameOffset, kIdNameWidth, gbk("王五") + n);
            setField(base + kIdSexOffset, kIdSexWidth, gbk("女"));
            setField(base + kIdNumberOffset, kIdNumberWidth, "11010119800101" + n);
        }
        records.push_back(r);
    }
    return records;
}

CustomerDatabase::CustomerDatabase(const std::vector<CompanyRecord>& records)
    : dir_(new ScopedTempDir) {
    workspace_ = std::make_unique<Workspace>(platform::currentDirectory());
    // Keep the returned records, not the ones passed in: the locators below need the record
    // numbers and file offsets assigned while writing.
    records_ = writeFixtureDatabase({records});
    // One region and one industry holding every company, loaded into the workspace's index, so
    // the keyword searches run.
    std::vector<RecordLocator> all;
    for (std::size_t i = 0; i < records_.size(); ++i)
        all.push_back(RecordLocator{records_[i].recordNo, records_[i].fileOffset, 0, 1});
    const bool indexed =
        writeIndexFiles("config/10200.pki", "config/10200.pib", {{gbk("北京"), all}}) == 0 &&
        writeIndexFiles("config/10200.cki", "config/10200.cib", {{gbk("电子电工"), all}}) == 0 &&
        writeCatalogueFile("config/cat.dat", {{gbk("电子电工"), {gbk("集成电路")}}}) == 0 &&
        workspace_->searchIndex().load(workspace_->folder(), workspace_->errors()) == 0;
    // The chain stops at the first failure, so the user data is loaded only once the index and the
    // database are ready. Success is 1 for openDatabase but 0 for the index and user data steps.
    opened_ =
        indexed &&
        workspace_->database().openDatabase(platform::currentDirectory(), workspace_->errors(),
                                            finalOpenSteps(workspace_->marketing())) == 1 &&
        workspace_->userData().load(platform::currentDirectory(), platform::messages(),
                                    workspace_->errors()) == 0;
    // Drops whatever the setup itself recorded, so a test sees only the messages, field writes and
    // addresses it causes.
    clearRecorders();
}

// Releases the workspace while its folder still exists; dir_ goes afterwards with the members.
// Defined here because the header only forward-declares both types, and unique_ptr needs them
// complete to delete them.
CustomerDatabase::~CustomerDatabase() { workspace_.reset(); }

}  // namespace zorvik::testing
