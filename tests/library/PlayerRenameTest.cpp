#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "library/PlayerQueue.h"
#include "library/PlayerRename.h"
#include "platform/core/StagedFile.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::library {
namespace {

namespace fs = std::filesystem;
using Status = PlayerRename::Status;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every entry of a folder with its contents: what a failed rename must leave untouched.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

std::size_t entryCount(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

const std::string kSongBytes = std::string("RIFF\0\x01\x02song", 12);
const std::string kOtherBytes = "other's own bytes";

class PlayerRenameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(docs);
        writeText(docs / "song.m4a", kSongBytes);
        writeText(docs / "other.m4a", kOtherBytes);
    }

    core::TestEnvironment env;
    fs::path docs = env.documents();
};

struct RenameCase {
    std::string typed;
    Status status;
    const char* newName;  // where song's bytes lie afterwards
};

// The queue holds the same record as the screen, so a rename must reach it; every failure
// leaves the folder, the record and the title exactly as they were.
TEST_F(PlayerRenameTest, RenamesInPlaceAndRefusesWhatWouldLoseOrMoveAFile) {
    const RenameCase cases[] = {
        {"my song", Status::Renamed, "my song.m4a"},
        {"夜の歌", Status::Renamed, "夜の歌.m4a"},
        {"other", Status::NameTaken, "song.m4a"},
        {"song", Status::Unchanged, "song.m4a"},
        {"../x", Status::InvalidName, "song.m4a"},
        {"/", Status::InvalidName, "song.m4a"},
        {"..", Status::InvalidName, "song.m4a"},
        {"sub/x", Status::InvalidName, "song.m4a"},
        {"a\nb", Status::InvalidName, "song.m4a"},
        {std::string(260, 'n'), Status::InvalidName, "song.m4a"},
        {"   ", Status::EmptyName, "song.m4a"},
        {"", Status::EmptyName, "song.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed \"" + c.typed + "\"");
        fs::remove_all(docs);
        SetUp();
        const auto before = contents(docs);
        const auto parentBefore = entryCount(docs.parent_path());

        auto song = std::make_shared<kit::File>(docs / "song.m4a", std::nullopt);
        PlayerQueue queue;
        queue.setMediaItems({std::make_shared<kit::File>(docs / "other.m4a", std::nullopt), song});
        queue.setMediaItem(song);

        const PlayerRename::Result result = PlayerRename::rename(*song, c.typed);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.ok(), c.status == Status::Renamed || c.status == Status::Unchanged);
        EXPECT_EQ(result.error.empty(), result.ok());
        EXPECT_EQ(queue.mediaItem()->filepath(), docs / c.newName);
        EXPECT_EQ(queue.mediaItems()[1]->filepath(), docs / c.newName);
        EXPECT_EQ(queue.currentIndex(), std::optional<std::size_t>(1));

        auto expected = before;
        if (c.status == Status::Renamed) {
            EXPECT_EQ(result.title, c.typed);
            EXPECT_EQ(PlayerRename::title(song->filepath()), c.typed);
            expected.erase("song.m4a");
            expected[c.newName] = kSongBytes;
        }
        EXPECT_EQ(contents(docs), expected);
        // Nothing was made beside the documents folder either.
        EXPECT_EQ(entryCount(docs.parent_path()), parentBefore);
    }
}

TEST_F(PlayerRenameTest, AFileWithoutAnExtensionGetsNone) {
    writeText(docs / "memo", "memo");
    kit::File memo(docs / "memo", std::nullopt);
    EXPECT_EQ(PlayerRename::fieldText(memo.filepath()), "memo");
    ASSERT_EQ(PlayerRename::rename(memo, "memo 2").status, Status::Renamed);
    EXPECT_EQ(memo.filepath(), docs / "memo 2");
    EXPECT_TRUE(fs::exists(docs / "memo 2"));
    EXPECT_FALSE(fs::exists(docs / "memo"));
    // A staging file's name would hide the file from the list and have it removed at the next
    // start as an unfinished save's leftover: refused, and the file stays as it was.
    for (const char* working : {".staging-Abc123", "staging-Abc123"}) {
        const auto result = PlayerRename::rename(memo, working);
        EXPECT_EQ(result.status, Status::InvalidName) << working;
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(memo.filepath(), docs / "memo 2");
        EXPECT_FALSE(fs::exists(docs / working));
    }
    EXPECT_EQ(core::StagedFile::removeLeftovers(), 0);
    EXPECT_TRUE(fs::exists(docs / "memo 2"));
}

TEST_F(PlayerRenameTest, AFileThatIsGoneFailsWithoutTouchingTheRecord) {
    kit::File gone(docs / "gone.m4a", std::nullopt);
    const auto result = PlayerRename::rename(gone, "found");
    EXPECT_EQ(result.status, Status::MoveFailed);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(gone.filepath(), docs / "gone.m4a");
    EXPECT_FALSE(fs::exists(docs / "found.m4a"));
}

// Both ways of moving: the atomic rename and the link-and-unlink used where the file system or
// the kernel lacks it must keep the bytes and must never replace an existing file.
TEST_F(PlayerRenameTest, BothMoveMethodsKeepTheBytesAndNeverReplace) {
    using Method = PlayerRename::MoveMethod;
    for (Method method : {Method::Automatic, Method::RenameNoReplace, Method::LinkThenUnlink}) {
        SCOPED_TRACE(static_cast<int>(method));
        fs::remove_all(docs);
        SetUp();

        EXPECT_EQ(PlayerRename::moveWithoutReplacing(docs / "song.m4a", docs / "other.m4a", method),
                  std::errc::file_exists);
        EXPECT_EQ(contents(docs), (std::map<std::string, std::string>{{"other.m4a", kOtherBytes},
                                                                      {"song.m4a", kSongBytes}}));

        EXPECT_FALSE(
            PlayerRename::moveWithoutReplacing(docs / "song.m4a", docs / "new.m4a", method));
        EXPECT_EQ(contents(docs), (std::map<std::string, std::string>{{"other.m4a", kOtherBytes},
                                                                      {"new.m4a", kSongBytes}}));

        const auto missing =
            PlayerRename::moveWithoutReplacing(docs / "absent.m4a", docs / "x.m4a", method);
        EXPECT_TRUE(missing);
        EXPECT_NE(missing, std::errc::file_exists);
        EXPECT_FALSE(fs::exists(docs / "x.m4a"));
    }
}

// The title drops the last 4 characters, counted as characters, never as bytes.
TEST(PlayerRenameTitleTest, CutsCharactersNotBytes) {
    const struct {
        const char* name;
        const char* title;
        const char* field;
    } cases[] = {
        {"song.m4a", "song", "song"},
        {"my song.mp3", "my song", "my song"},
        {"Lied.für", "Lied", "Lied"},  // a byte cut leaves "Lied."
        {"歌.日本語", "歌", "歌"},     // a byte cut splits a character
        {"🎵🎵🎵🎵🎵", "🎵", "🎵🎵🎵🎵🎵"},       // four-byte characters
        {"café.wav", "café", "café"},
        {"a.b.wav", "a.b", "a.b"},
        {"abcd", "", "abcd"},
        {"ab", "ab", "ab"},  // shorter than the cut: shown whole
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::path("/docs") / c.name;
        EXPECT_EQ(PlayerRename::title(path), c.title);
        EXPECT_EQ(PlayerRename::fieldText(path), c.field);
    }
}

}  // namespace
}  // namespace sondrift::library
