// Loading the search index, key lookups, block reads and the index writer.
#include "search/search_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "builder/catalogue_file_writer.h"
#include "builder/index_file_writer.h"
#include "db/error_slot.h"
#include "db/locator_list.h"
#include "db/scrambled_file_io.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "search/index_format.h"
#include "search/industry_catalogue.h"
#include "support/search_fixture.h"
#include "support/temp_dir.h"

namespace zorvik {
namespace {

using testing::gbk;
using testing::ScopedTempDir;
using KeyList = std::vector<std::pair<std::string, std::vector<RecordLocator>>>;

// The default live flag of 7 is neither 0 nor 1, so when the writer test reads back 1 the value
// can only have come from the writer, not from the input.
RecordLocator loc(std::uint32_t no, std::uint32_t offset = 0, std::int16_t file = 0,
                  std::int16_t live = 7) {
    return RecordLocator{no, offset, file, live};
}

// Gives the unscrambled bytes of a file, the form in which a test can damage a field at a known
// offset. The string is built from the length, not up to a terminator, so zero bytes inside the
// file are kept. A null buffer gives an empty string.
std::string plainOf(const std::string& path) {
    std::int64_t size = 0;
    HeapBytes b = readWholeScrambled(path, size);
    return b ? std::string(reinterpret_cast<char*>(b.get()), static_cast<std::size_t>(size))
             : std::string();
}

// The counterpart of plainOf: bytes taken out by one and put back by the other make the same file
// content again.
void putPlain(const std::string& path, const std::string& plain) {
    writeWholeScrambled(path, plain.data(), static_cast<std::int64_t>(plain.size()));
}

// The tests name their files by relative paths such as config/10200.pki, so they depend on the
// temporary folder being the working directory. The loads are given that same directory through
// platform::currentDirectory().
class SearchIndexTest : public ::testing::Test {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override { std::filesystem::create_directories("config"); }

    // Writes the complete set of files a load needs, plus the two block files: region keys go to
    // .pki and .pib, industry keys to .cki and .cib. The catalogue is the same in every test. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void writeAll(const KeyList& region, const KeyList& industry) {
        ASSERT_EQ(writeCatalogueFile("config/cat.dat", {{gbk("机械"), {gbk("机床")}}}), 0);
        ASSERT_EQ(writeIndexFiles("config/10200.pki", "config/10200.pib", region), 0);
        ASSERT_EQ(writeIndexFiles("config/10200.cki", "config/10200.cib", industry), 0);
    }

    // Declared before the index, so it is destroyed after it: the folder outlives whatever the
    // index holds open in it.
    ScopedTempDir dir;
    // Held in an optional so that emplace() can swap in a newly built index in the middle of a
    // test. It is filled from the start and can be used without a check.
    std::optional<SearchIndex> index{std::in_place};
    ErrorSlot errors;  // what the loads record
};

TEST_F(SearchIndexTest, LoadsAndFindsKeys) {
    writeAll({{gbk("浙江"), {loc(3), loc(1)}}, {gbk("杭州"), {loc(1)}}, {gbk("浙江"), {loc(9)}}},
             {{gbk("机械"), {}}});
    EXPECT_FALSE(index->loaded());
    ASSERT_EQ(index->load(platform::currentDirectory(), errors), 0);
    EXPECT_TRUE(index->loaded());
    EXPECT_EQ(index->catalogue().majorName(0), gbk("机械"));
    EXPECT_EQ(index->regionBlockPath(), dir.path() + "/config/10200.pib");
    EXPECT_EQ(index->industryBlockPath(), dir.path() + "/config/10200.cib");

    // The first of two equal keys wins.
    const IndexKeyEntry* zj = findIndexKey(index->regionKeyTable(), gbk("浙江"));
    ASSERT_NE(zj, nullptr);
    EXPECT_EQ(zj, index->regionKeyTable().entry(0));
    // The key was written with records 3 and 1, and its block must come back as 1 and 3. Had the
    // later equal key been chosen, the block would hold record 9 alone.
    RecordLocator* block = index->readIndexBlock(index->regionBlockPath(), *zj);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0].recordNo, 1u);
    EXPECT_EQ(block[1].recordNo, 3u);
    // A block that was read belongs to the caller. Its header is reached from the same pointer, so
    // it goes back through freeLocatorList and not through a plain delete.
    freeLocatorList(block);

    // Exact byte comparison only.
    for (const std::string& near : {gbk("浙江 "), gbk(" 浙江"), gbk("浙"), std::string()})
        EXPECT_EQ(findIndexKey(index->regionKeyTable(), near), nullptr);
    // The two key tables are separate: a region key must not turn up among the industry keys.
    EXPECT_EQ(findIndexKey(index->industryKeyTable(), gbk("浙江")), nullptr);
    // Only the region pair is rewritten. The catalogue and the industry keys from writeAll stay in
    // place, because the load below needs them too.
    ASSERT_EQ(writeIndexFiles("config/10200.pki", "config/10200.pib", {{"Abc", {}}}), 0);
    index.emplace();  // a fresh index
    ASSERT_EQ(index->load(platform::currentDirectory(), errors), 0);
    EXPECT_NE(findIndexKey(index->regionKeyTable(), "Abc"), nullptr);
    EXPECT_EQ(findIndexKey(index->regionKeyTable(), "abc"), nullptr);
    EXPECT_EQ(findIndexKey(index->regionKeyTable(), "ABC"), nullptr);
}

// A key table with a count of 0 is a valid file, unlike a .pki of zero bytes, which the next test
// expects to fail with 109.
TEST_F(SearchIndexTest, EmptyKeyTableLoads) {
    writeAll({}, {});
    ASSERT_EQ(index->load(platform::currentDirectory(), errors), 0);
    EXPECT_EQ(index->regionKeyTable().count, 0);
    EXPECT_EQ(findIndexKey(index->regionKeyTable(), gbk("浙江")), nullptr);
    EXPECT_EQ(findIndexKey(index->industryKeyTable(), gbk("机械")), nullptr);
}

// Each file damaged in turn; the codes come in loading order, the first failure wins.
TEST_F(SearchIndexTest, LoadFailuresInOrder) {
    writeAll({{gbk("浙江"), {loc(1)}}}, {{gbk("机械"), {loc(1)}}});
    const std::string cat = plainOf("config/cat.dat");
    const std::string cki = plainOf("config/10200.cki");
    const std::string pki = plainOf("config/10200.pki");
    // Takes the bytes by value, so the undamaged originals stay as they are for the later cases.
    // The four bytes from the given offset must lie inside the string.
    auto setInt = [](std::string bytes, std::size_t at, std::int32_t v) {
        std::memcpy(&bytes[at], &v, 4);
        return bytes;
    };
    const std::string kFifo = "<a FIFO>";
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string> bytes;  // none: the file is removed; kFifo: a FIFO instead
        int code;
    };
    // Each key file here holds one key, so a count of 2 at offset 12 promises an entry that is not
    // there. Cutting the .cki to 15 bytes leaves only three of the four bytes of that count.
    const Case cases[] = {
        {"cat.dat missing", "config/cat.dat", std::nullopt, 107},
        {"cat.dat count past its end", "config/cat.dat", setInt(cat, 16, 2), 107},
        {"cki missing", "config/10200.cki", std::nullopt, 108},
        {"cki count past its end", "config/10200.cki", setInt(cki, 12, 2), 108},
        {"cki too short for its count", "config/10200.cki", cki.substr(0, 15), 108},
        {"pki missing", "config/10200.pki", std::nullopt, 109},
        {"pki count past its end", "config/10200.pki", setInt(pki, 12, 2), 109},
        {"pki empty", "config/10200.pki", std::string(), 109},
        // A FIFO in a file's place is refused at once, never waited for.
        {"cat.dat a FIFO", "config/cat.dat", kFifo, 107},
        {"cki a FIFO", "config/10200.cki", kFifo, 108},
        {"pki a FIFO", "config/10200.pki", kFifo, 109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* p : {"config/cat.dat", "config/10200.cki", "config/10200.pki"})
            std::filesystem::remove(p);  // a FIFO of the case before is refused as a target
        // All three files are put back whole before one is damaged, so the code reported can only
        // come from the file named in the case.
        putPlain("config/cat.dat", cat);
        putPlain("config/10200.cki", cki);
        putPlain("config/10200.pki", pki);
        // The good file has to go first: mkfifo fails if the path already exists.
        std::filesystem::remove(c.path);
        // An empty optional compares unequal to the marker and is false in the next test, so a
        // "missing" case takes neither branch and the file stays removed.
        if (c.bytes == kFifo)
            ASSERT_EQ(::mkfifo(c.path, 0644), 0);
        else if (c.bytes)
            putPlain(c.path, *c.bytes);
        index.emplace();  // a fresh index
        // A slot for each case, so that a code left by the case before cannot pass for this one's.
        ErrorSlot caseErrors;
        EXPECT_EQ(index->load(platform::currentDirectory(), caseErrors), -1);
        EXPECT_EQ(caseErrors.last(), c.code);
        EXPECT_FALSE(index->loaded());
    }
    // With every file missing, the catalogue is the one reported.
    for (const char* p : {"config/cat.dat", "config/10200.cki", "config/10200.pki"})
        std::filesystem::remove(p);
    ErrorSlot allMissing;
    EXPECT_EQ(index->load(platform::currentDirectory(), allMissing), -1);
    EXPECT_EQ(allMissing.last(), 107);
    // The block files are not needed to load.
    putPlain("config/cat.dat", cat);
    putPlain("config/10200.cki", cki);
    putPlain("config/10200.pki", pki);
    std::filesystem::remove("config/10200.pib");
    std::filesystem::remove("config/10200.cib");
    ErrorSlot noBlocks;
    // This index has failed to load twice by now, in the last case and with all files missing. It
    // is not renewed, so the success also shows that a failed load can be repeated on the same
    // object.
    EXPECT_EQ(index->load(platform::currentDirectory(), noBlocks), 0);
    EXPECT_EQ(noBlocks.last(), 0);
}

TEST_F(SearchIndexTest, WriterSortsBlocksAndRepeatsTheEntry) {
    // Signed order: 0x80000000 is the smallest number.
    const std::vector<RecordLocator> given = {loc(5, 50, 1), loc(0x80000000u, 1, 0), loc(2, 20, 3),
                                              loc(5, 60, 2)};
    // The block of "first" takes 40 bytes of header and 12 for its one locator, which puts
    // "second" at offset 52. With four locators its size is 40 + 48 = 88.
    ASSERT_EQ(writeIndexFiles("config/k", "config/b",
                              {{"first", {loc(1)}}, {"second", given}, {"empty", {}}}),
              0);
    KeyTable table;
    std::int64_t size = 0;
    HeapBytes bytes = readWholeScrambled("config/k", size);
    // The table takes over the buffer, and the entries found below point into the table, so it
    // must live as long as they are used.
    ASSERT_TRUE(table.parse(std::move(bytes), size));
    ASSERT_EQ(table.count, 3);
    const IndexKeyEntry* e = findIndexKey(table, "second");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->blockOffset, 52u);
    EXPECT_EQ(e->blockSize, 40u + 12 * 4);
    RecordLocator* block = index->readIndexBlock("config/b", *e);
    ASSERT_NE(block, nullptr);
    const IndexBlockHeader* h = locatorListHeader(block);
    EXPECT_STREQ(h->key, "second");
    EXPECT_EQ(h->blockOffset, 52u);
    EXPECT_EQ(h->blockSize, 88u);
    // As a signed number 0x80000000 is -2147483648 and comes before 2. The two locators of record
    // 5 keep the order they were given in, offset 50 before 60.
    const std::uint32_t numbers[] = {0x80000000u, 2, 5, 5};
    const std::uint32_t offsets[] = {1, 20, 50, 60};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(block[i].recordNo, numbers[i]) << i;
        EXPECT_EQ(block[i].fileOffset, offsets[i]) << i;
        EXPECT_EQ(block[i].liveFlag, 1) << i;
    }
    freeLocatorList(block);

    const IndexKeyEntry* empty = findIndexKey(table, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->blockSize, 40u);
    RecordLocator* none = index->readIndexBlock("config/b", *empty);
    ASSERT_NE(none, nullptr);  // a header and zero locators
    freeLocatorList(none);

    // A key must have 1 to 31 bytes and no zero byte inside. The last one is built with its length
    // of 3, since from the literal alone the string would end after "a".
    for (const std::string& bad : {std::string(), std::string(32, 'k'), std::string("a\0b", 3)})
        EXPECT_EQ(writeIndexFiles("config/k", "config/b", {{bad, {}}}), -1);
    EXPECT_EQ(writeIndexFiles("config/k", "config/b", {{std::string(31, 'k'), {}}}), 0);
    EXPECT_EQ(writeIndexFiles("config/k", "no-such-folder/b", {{"k", {}}}), -1);
    EXPECT_EQ(writeIndexFiles("no-such-folder/k", "config/b", {{"k", {}}}), -1);
}

// The block files mapped ahead give the searches the blocks their first use would, and a
// file that could not be mapped ahead is mapped once it is there.
TEST_F(SearchIndexTest, BlockFilesMappedAheadServeAsAtFirstUse) {
    // Kept in a variable because the same list is written twice. The loaded key table still holds
    // the offsets and sizes of the first writing, and they fit the second block file only if its
    // layout is identical.
    const KeyList industry = {{gbk("机械"), {loc(2), loc(4)}}};
    writeAll({{gbk("浙江"), {loc(1), loc(3)}}}, industry);
    ASSERT_EQ(index->load(platform::currentDirectory(), errors), 0);
    ASSERT_TRUE(std::filesystem::remove("config/10200.cib"));
    index->mapBlockFilesAhead();

    // Returns an empty list both for a key that is not in the table and for a block that cannot be
    // viewed. The entry is tested first, so a null one is never dereferenced.
    auto numbersOf = [&](const std::string& blockPath, const KeyTable& table,
                         const std::string& key) {
        std::vector<std::int32_t> numbers;
        LocatorSpan span;
        const IndexKeyEntry* entry = findIndexKey(table, key);
        if (entry == nullptr || !index->viewIndexBlock(blockPath, *entry, span)) return numbers;
        for (std::int64_t i = 0; i < span.count; ++i) numbers.push_back(span.recordNo(i));
        return numbers;
    };
    EXPECT_EQ(numbersOf(index->regionBlockPath(), index->regionKeyTable(), gbk("浙江")),
              (std::vector<std::int32_t>{1, 3}));
    // The industry file was removed after the load and before the mapping, so its key is still
    // found but there is no block to view.
    EXPECT_TRUE(
        numbersOf(index->industryBlockPath(), index->industryKeyTable(), gbk("机械")).empty());
    ASSERT_EQ(writeIndexFiles("config/10200.cki", "config/10200.cib", industry), 0);
    EXPECT_EQ(numbersOf(index->industryBlockPath(), index->industryKeyTable(), gbk("机械")),
              (std::vector<std::int32_t>{2, 4}));
}

// Entries that do not describe their block yield no block, never bytes of another one.
TEST_F(SearchIndexTest, BlockHeaderCheck) {
    ASSERT_EQ(writeIndexFiles("config/k", "config/b",
                              {{"one", {loc(1), loc(2)}}, {"two", {loc(3), loc(4), loc(5)}}}),
              0);
    KeyTable table;
    std::int64_t size = 0;
    HeapBytes bytes = readWholeScrambled("config/k", size);
    ASSERT_TRUE(table.parse(std::move(bytes), size));
    const IndexKeyEntry one = *findIndexKey(table, "one");
    const IndexKeyEntry two = *findIndexKey(table, "two");
    ASSERT_EQ(two.blockOffset, 64u);
    // The blocks lie back to back from offset 0: "one" takes 40 + 24 = 64 bytes and "two" 40 + 36
    // = 76, so the file ends at 140.
    const std::int64_t fileSize = getFileSize("config/b");
    ASSERT_EQ(fileSize, 64 + 76);

    auto with = [](IndexKeyEntry e, std::uint32_t offset, std::uint32_t blockSize,
                   const char* key) {
        e.blockOffset = offset;
        e.blockSize = blockSize;
        std::memset(e.key, 0, sizeof e.key);
        std::strcpy(e.key, key);
        return e;
    };
    struct Case {
        const char* name;
        IndexKeyEntry entry;
    };
    // With 140 bytes in the file, 64 + 88 = 152 runs past the end. 0xFFFFFFF0 + 40 comes to 24 in
    // 32 bits, which would look like a place inside the file, so the bounds check must not wrap.
    // 63 lies between the valid sizes 52 and 64.
    const Case cases[] = {
        {"offset into the middle of another block", with(two, 12, 52, "one")},
        {"offset of the other block", with(one, 64, 64, "one")},
        {"size not 40 + 12n", with(one, 0, 63, "one")},
        {"size below a header", with(one, 0, 12, "one")},
        {"size of another block", with(one, 0, 76, "one")},
        {"block past the end of the file", with(two, 64, 88, "two")},
        {"offset past the end of the file", with(two, 4000, 40, "two")},
        {"offset wrapping past 4 GiB", with(two, 0xFFFFFFF0u, 40, "two")},
        {"key differs", with(two, 64, 76, "tw")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(index->readIndexBlock("config/b", c.entry), nullptr);
    }
    EXPECT_EQ(index->readIndexBlock("config/missing", two), nullptr);
    // The unaltered entry still reads after all the refusals, so the nulls above come from the
    // altered fields and not from the file.
    RecordLocator* ok = index->readIndexBlock("config/b", two);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok[2].recordNo, 5u);
    freeLocatorList(ok);
}

}  // namespace
}  // namespace zorvik
