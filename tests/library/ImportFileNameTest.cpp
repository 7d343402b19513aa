/*
 * Checks how a title becomes a file name: safeName turns path separators, control bytes, a leading
 * run of dots and malformed UTF-8 into underscores, and outputPath puts that name with .m4a
 * directly inside the given folder.
 */
#include <gtest/gtest.h>

#include <string>

#include "library/ImportFileName.h"

namespace sondrift::library {
namespace {

TEST(ImportFileNameTest, TitlesBecomeOnePlainEntryOfTheFolder) {
    using namespace std::string_literals;
    struct Case {
        std::string title;
        std::string name;
    };
    // An empty title falls back to kDefaultName; the embedded NUL needs a std::string literal to
    // survive, and a leading dot run like that of "../" is replaced while later dots stay.
    const Case cases[] = {
        {"Morning Song", "Morning Song"},
        {"AC/DC: Back in Black", "AC_DC: Back in Black"},
        {"../../etc/passwd", "___.._etc_passwd"},
        {".hidden", "_hidden"},
        {"...", "___"},
        {"..", "__"},
        {"", ImportFileName::kDefaultName},
        {"tab\there\nnewline", "tab_here_newline"},
        {"nul\0inside"s, "nul_inside"},
        {"caf\xC3\xA9 \xE2\x99\xAB", "caf\xC3\xA9 \xE2\x99\xAB"},  // UTF-8 stays as it is
        {"bad\xFF\xC3 bytes", "bad__ bytes"},
        {"c1\xC2\x85mark", "c1_mark"},
    };
    const std::filesystem::path folder = "/home/user/Documents";
    for (const auto& c : cases) {
        EXPECT_EQ(ImportFileName::safeName(c.title), c.name) << c.title;
        const auto path = ImportFileName::outputPath(folder, c.title);
        EXPECT_EQ(path.parent_path(), folder) << c.title;
        EXPECT_EQ(path.filename().string(), c.name + ".m4a") << c.title;
    }
}

TEST(ImportFileNameTest, ALongTitleIsCutAtACharacterBoundaryToFitTheFileSystem) {
    std::string title;
    for (int i = 0; i < 200; ++i) title += "\xC3\xA9";  // 400 bytes of two-byte characters
    const std::string name = ImportFileName::safeName(title);
    // The name plus ".m4a" fits in 255 bytes, and an even length shows no two-byte character was
    // split.
    EXPECT_LE(name.size() + 4, 255u);
    EXPECT_EQ(name.size() % 2, 0u);  // no character was split
    EXPECT_EQ(name.substr(0, 4), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(ImportFileName::outputPath("/docs", title).filename().string(), name + ".m4a");
}

}  // namespace
}  // namespace sondrift::library
