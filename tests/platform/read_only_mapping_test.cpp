// The read-only mapping's positioned reads give the mapped bytes, and refuse what lies
// outside the file or a closed mapping.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace zorvik::platform {
namespace {

using testing::writePlainFile;

TEST(ReadOnlyMapping, ReadAtGivesTheMappedBytesAndRefusesWhatLiesOutside) {
    testing::ScopedTempDir dir;
    const std::string path = dir.path() + "/bytes";
    std::string content(3 * 4096 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    writePlainFile(path, content);
    ReadOnlyMapping map;
    ASSERT_TRUE(map.open(path));
    ASSERT_EQ(map.size(), content.size());
    struct Case {
        std::size_t offset, n;
        bool ok;
    };
    const Case cases[] = {
        {0, 1, true},
        {4095, 2, true},  // across a page
        {100, 2 * 4096 + 50, true},
        {0, content.size(), true},
        {content.size(), 0, true},
        {content.size() - 1, 2, false},  // one byte past the end
        {content.size() + 1, 0, false},
        {5, static_cast<std::size_t>(-1), false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out(c.ok ? c.n + 1 : 1, 0xEE);
        EXPECT_EQ(map.readAt(c.offset, out.data(), c.n), c.ok) << c.offset << "+" << c.n;
        if (!c.ok) continue;
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.n)),
                  std::string(reinterpret_cast<const char*>(map.data()) + c.offset, c.n))
            << c.offset;
        EXPECT_EQ(out[c.n], 0xEE) << c.offset;  // nothing written past the n bytes
    }
    map.close();
    unsigned char b = 0;
    EXPECT_FALSE(map.readAt(0, &b, 1));
}

}  // namespace
}  // namespace zorvik::platform
