/*
 * Case tables check FileNameValidator::check, which judges a name and an extension under an
 * ASCII-only or any-text charset and returns one Problem. outputPath joins a name that passes onto
 * a folder and reports the Problem otherwise. Further cases drive StagedFile inside
 * TestEnvironment folders: it replaces the target only on commit, and removeLeftovers clears
 * staging files that an earlier process left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/AppHome.h"
#include "platform/core/FileNameValidator.h"
#include "platform/core/StagedFile.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::core {
namespace {

using Problem = FileNameValidator::Problem;
using Charset = FileNameValidator::Charset;
namespace fs = std::filesystem;

struct NameCase {
    std::string name;
    std::string extension;
    Charset charset;
    Problem expected;
};

TEST(FileNameValidator, JudgesTypedNames) {
    const std::string fits(255 - 4, 'a');  // "<251 a>.mp3" is exactly 255 bytes
    // With no extension no dot is added, so 255 bytes of name pass and 256 fail; the limit counts
    // name, dot and extension together.
    const NameCase cases[] = {
        {"My Song", "mp3", Charset::Ascii, Problem::None},
        {"take 2 (final)", "m4a", Charset::Any, Problem::None},
        {"Müsik", "aif", Charset::Any, Problem::None},
        {"..a", "mp3", Charset::Any, Problem::None},
        {fits, "mp3", Charset::Ascii, Problem::None},
        {fits + "a", "mp3", Charset::Ascii, Problem::TooLong},
        {std::string(255, 'a'), "", Charset::Any, Problem::None},
        {std::string(256, 'a'), "", Charset::Any, Problem::TooLong},
        {"", "mp3", Charset::Any, Problem::Empty},
        {".", "mp3", Charset::Any, Problem::DotName},
        {"..", "mp3", Charset::Any, Problem::DotName},
        {"../x", "mp3", Charset::Any, Problem::Slash},
        {"a/b", "mp3", Charset::Any, Problem::Slash},
        {"/", "mp3", Charset::Any, Problem::Slash},
        {std::string("a\0b", 3), "mp3", Charset::Any, Problem::ControlCharacter},
        {"a\nb", "mp3", Charset::Any, Problem::ControlCharacter},
        {"a\x7f", "mp3", Charset::Any, Problem::ControlCharacter},
        {"a\xc2\x85", "mp3", Charset::Any, Problem::ControlCharacter},  // U+0085, C1
        {"a\xff", "mp3", Charset::Any, Problem::InvalidText},
        {"a\xc0\xaf", "mp3", Charset::Any, Problem::InvalidText},  // overlong "/"
        {"a\xe2\x82", "mp3", Charset::Any, Problem::InvalidText},  // cut short
        {"Müsik", "mp3", Charset::Ascii, Problem::NotAscii},
        {"   ", "m4a", Charset::Any, Problem::Blank},
        {" \t ", "", Charset::Any, Problem::Blank},
        {" a ", "m4a", Charset::Any, Problem::None},
        // A right-to-left override would show "evil\u202Egpj.exe" as "evilexe.jpg".
        {"evil\xe2\x80\xaegpj", "mp3", Charset::Any, Problem::Reordering},
        {"a\xe2\x81\xa6" "b", "m4a", Charset::Any, Problem::Reordering},  // U+2066, an isolate
        {"a\xe2\x80\x8f" "b", "m4a", Charset::Any, Problem::Reordering},  // U+200F, a mark
        // The application's own files in the documents folder: a save's staging file (removed
        // at the next start), the file the library hides, the beat calculator's take.
        {".staging-Abc123", "", Charset::Any, Problem::WorkingFile},
        {"staging-Abc123", "", Charset::Any, Problem::WorkingFile},
        {".staging-Abc123", "mp3", Charset::Any, Problem::None},
        {".staging-Abc12", "", Charset::Any, Problem::None},
        {"ShareFile", "mp3", Charset::Ascii, Problem::WorkingFile},
        {"ShareFile", "m4a", Charset::Any, Problem::None},
        {"record", "wav", Charset::Any, Problem::WorkingFile},
        {"record", "m4a", Charset::Any, Problem::None},
        // The ASCII rule sees the name as typed, before anything else is judged.
        {"Mü/sik", "mp3", Charset::Ascii, Problem::NotAscii},
    };
    // Each case is checked on its own, and the message gives the byte count so cases with
    // unprintable bytes can still be told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameValidator::check(c.name, c.extension, c.charset), c.expected)
            << "name \"" << c.name << "\" (" << c.name.size() << " bytes)";
    }
}

TEST(FileNameValidator, OutputPathStaysInItsFolder) {
    const std::filesystem::path documents = "/home/u/Documents";
    // Seeded with Empty, so the check below shows that outputPath wrote None on success.
    Problem problem = Problem::Empty;
    auto path = FileNameValidator::outputPath(documents, "song", "mp3", Charset::Ascii, &problem);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, documents / "song.mp3");
    EXPECT_EQ(problem, Problem::None);

    // A trailing separator on the folder and the defaulted charset and problem arguments still
    // give a plain join.
    EXPECT_EQ(FileNameValidator::outputPath("/home/u/Documents/", "song", "m4a"),
              std::filesystem::path("/home/u/Documents/song.m4a"));

    for (const char* name : {"../x", "a/b", "", "..", "."}) {
        EXPECT_FALSE(FileNameValidator::outputPath(documents, name, "mp3", Charset::Any, &problem))
            << name;
        // Each rejected name returns no path and sets a Problem other than None.
        EXPECT_NE(problem, Problem::None);
    }
    // An extension may not move the file either.
    EXPECT_FALSE(FileNameValidator::outputPath(documents, "a", "/../../x", Charset::Any, &problem));
}

// Reads the whole file as bytes into a string.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StagedFile, ReplacesTheTargetOnlyOnCommit) {
    TestEnvironment env;
    auto target = env.documents() / "song.mp3";
    std::ofstream(target) << "old";

    {
        StagedFile staged(target);
        ASSERT_TRUE(staged.isValid());
        EXPECT_NE(staged.path().parent_path(), env.documents()) << "kept out of the listing";
        // Writing to the staging path and leaving scope without commit must leave the target
        // untouched and the tmp folder empty.
        std::ofstream(staged.path()) << "partial";
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_TRUE(std::filesystem::is_empty(env.tmp()));

    StagedFile staged(target);
    std::ofstream(staged.path()) << "new";
    // commit puts the staged bytes in place of the target; afterwards tmp is empty and others may
    // read the file.
    ASSERT_TRUE(staged.commit());
    EXPECT_EQ(contents(target), "new");
    EXPECT_TRUE(std::filesystem::is_empty(env.tmp()));
    auto perms = std::filesystem::status(target).permissions();
    EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST(StagedFile, LeftoversOfAnEarlierProcessAreRemovedAtStart) {
    TestEnvironment env;
    const fs::path tmp = core::AppHome::tmp();
    const fs::path docs = core::AppHome::documents();
    auto touch = [](const fs::path& path) { std::ofstream(path) << "partial"; };
    // What a process killed mid-save leaves, and names that merely look alike.
    touch(tmp / "staging-a1B2c3");
    touch(docs / ".staging-Zz9yX8");
    touch(tmp / "staging-notes.txt");
    touch(docs / "staging-a1B2c3");
    touch(docs / ".staging-short");
    // A save in progress, in this process, keeps its staging file.
    StagedFile live(docs / "song.mp3");
    ASSERT_TRUE(live.isValid());
    ASSERT_TRUE(StagedFile::isStagingName(live.path().filename().string()));

    // Two files are removed; the live save's own staging file is neither counted nor removed, and
    // it still commits afterwards.
    EXPECT_EQ(StagedFile::removeLeftovers(), 2);
    EXPECT_FALSE(fs::exists(tmp / "staging-a1B2c3"));
    EXPECT_FALSE(fs::exists(docs / ".staging-Zz9yX8"));
    EXPECT_TRUE(fs::exists(tmp / "staging-notes.txt"));
    EXPECT_TRUE(fs::exists(docs / "staging-a1B2c3"));
    EXPECT_TRUE(fs::exists(docs / ".staging-short"));
    EXPECT_TRUE(fs::exists(live.path()));
    EXPECT_TRUE(live.commit());
    EXPECT_TRUE(fs::exists(docs / "song.mp3"));
}

TEST(StagedFile, FailsWithoutAFolder) {
    TestEnvironment env;
    // The parent folder does not exist, so no staging file can be made, and commit on such an
    // object fails.
    StagedFile staged(env.documents() / "missing" / "song.mp3");
    EXPECT_FALSE(staged.isValid());
    EXPECT_FALSE(staged.commit());
}

}  // namespace
}  // namespace sondrift::core
