#pragma once
// A small opened database (the fixture's own state) with freshly loaded user data, for the
// category tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "crm/marketing_store.h"
#include "crm/user_data.h"
#include "db/command_result.h"
#include "db/database_state.h"
#include "db/error_slot.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/file_env.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "startup/open_steps.h"
#include "support/fixture_database.h"
#include "support/folder_objects.h"
#include "support/temp_dir.h"

namespace zorvik::testing {

// Shows what a command handed back through the installed sinks, step by step as the shell
// does, so a test reads the user's texts in the order the user meets them. Returns the code.
inline int showHandedBack(const CommandResult& result) {
    for (const CommandResult::Step& step : result.steps()) {
        if (step.kind == CommandResult::Kind::message) platform::messages().showMessage(step.text);
        if (step.kind == CommandResult::Kind::fieldText)
            platform::fields().setText(step.field, step.text);
        if (step.kind == CommandResult::Kind::firstResultPage)
            platform::fields().showFirstResultPage();
    }
    return result.code;
}

inline constexpr std::uint32_t kFirstNo = 11000001;

class CrmFixture : public ::testing::Test, protected FolderObjects {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        records = writeNumberedDatabase(kRecords, 2);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        platform::recordingMessages().clear();
        platform::recordingFields().clear();
    }
    void TearDown() override { platform::clearFaults(); }

    // The database's locator of record number `no`.
    RecordLocator locatorOf(std::uint32_t no) const {
        const RecordLocator* all = db.wholeDatabaseLocators();
        for (int i = 0; i < db.wholeDatabaseCount(); ++i)
            if (all[i].recordNo == no) return all[i];
        ADD_FAILURE() << "no record " << no;
        return RecordLocator{};
    }
    // Makes a search result of these record numbers current (view mode 2).
    void showSearchResult(const std::vector<std::uint32_t>& numbers) {
        RecordLocator* list = numbers.empty() ? nullptr : allocateLocatorList(numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i) list[i] = locatorOf(numbers[i]);
        db.setViewMode(kViewSearchResult);
        db.installRecordSet(makeResultSet(list, static_cast<std::int32_t>(numbers.size())));
    }
    static std::vector<std::uint32_t> numbersOf(const CustomerCategory* c) {
        std::vector<std::uint32_t> out;
        if (c != nullptr)
            for (const RecordLocator& e : c->entries) out.push_back(e.recordNo);
        return out;
    }
    std::vector<std::uint32_t> currentSetNumbers() {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < db.resultCount(); ++i) out.push_back(db.locatorAt(i)->recordNo);
        return out;
    }
    std::string mainFile() const { return readPlainFile(dir.path() + "/user/user.dat"); }
    std::string backupFile() const { return readPlainFile(dir.path() + "/user/user.dat.bak"); }
    // Both files hold exactly the image of the data in memory.
    void expectFilesMatchMemory() const {
        std::string image = mainFile();
        scrambleBuffer(image.data(), static_cast<int>(image.size()));
        const auto expected = encodeUserData(userData.data());
        EXPECT_EQ(image, std::string(expected.begin(), expected.end()));
        EXPECT_EQ(mainFile(), backupFile());
    }
    static std::string gbk(const char* utf8) { return platform::toGbk(utf8); }
    static platform::RecordingMessageSink& messages() { return platform::recordingMessages(); }
    static platform::RecordingWindowFields& fields() { return platform::recordingFields(); }

    static constexpr int kRecords = 100;
    std::vector<CompanyRecord> records;
};

}  // namespace zorvik::testing
