#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kit/SavedFileListing.h"
#include "tests/support/SavedFiles.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;
using testing::setModified;
using testing::writeBytes;

std::vector<std::string> names(const std::vector<std::shared_ptr<File>>& files) {
    std::vector<std::string> out;
    for (const auto& file : files) out.push_back(file->filepath().filename().string());
    return out;
}

class SavedFileListingTest : public ::testing::Test {
  protected:
    core::TestEnvironment env;
    fs::path docs = env.documents();
};

TEST_F(SavedFileListingTest, RegularFilesNewestFirstWithTheShareFileOnlyInThePicker) {
    writeBytes(docs / "old.m4a", 10);
    writeBytes(docs / "new.mp3", 10);
    writeBytes(docs / "middle.aif", 10);
    writeBytes(docs / SavedFileListing::kShareFileName, 10);
    setModified(docs / "old.m4a", 1'600'000'000);
    setModified(docs / "middle.aif", 1'650'000'000);
    setModified(docs / "new.mp3", 1'700'000'000);
    setModified(docs / SavedFileListing::kShareFileName, 1'690'000'000);
    // Entries that are not plain files: a folder and links (to a file and to a folder).
    fs::create_directory(docs / "folder.m4a");
    writeBytes(docs / "folder.m4a" / "inside.m4a", 10);
    fs::create_symlink(docs / "new.mp3", docs / "link.mp3");
    fs::create_directory_symlink(env.home(), docs / "home-link");

    auto library = SavedFileListing::loadFiles(docs, SavedFileListing::Filter::HideShareFile);
    EXPECT_EQ(names(library), (std::vector<std::string>{"new.mp3", "middle.aif", "old.m4a"}));
    auto picker = SavedFileListing::loadFiles(docs, SavedFileListing::Filter::AllFiles);
    EXPECT_EQ(names(picker),
              (std::vector<std::string>{"new.mp3", "ShareFile.mp3", "middle.aif", "old.m4a"}));

    // Full paths and the file system's dates; every listing makes fresh records.
    EXPECT_EQ(library[0]->filepath(), docs / "new.mp3");
    ASSERT_TRUE(library[0]->date());
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*library[0]->date()), 1'700'000'000);
    auto again = SavedFileListing::loadFiles(docs, SavedFileListing::Filter::HideShareFile);
    EXPECT_NE(again[0], library[0]);
}

TEST_F(SavedFileListingTest, TheApplicationsOwnStagingFilesAreNeverListed) {
    writeBytes(docs / "song.mp3", 10);
    // A save in progress beside its target (Documents on another file system than the
    // temporary folder), and a user's file that only resembles one.
    writeBytes(docs / ".staging-Ab12Cd", 10);
    writeBytes(docs / ".staging-notes", 10);
    auto listed = names(SavedFileListing::loadFiles(docs, SavedFileListing::Filter::HideShareFile));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".staging-notes", "song.mp3"}));
}

TEST_F(SavedFileListingTest, AnEntryWhoseAttributesCannotBeReadIsSkipped) {
    // A folder whose path leaves room for its own entries' names to be listed but not for the
    // full path of one long name to be looked at (beyond PATH_MAX).
    fs::path deep = docs;
    const std::string part(200, 'd');
    while (deep.string().size() + part.size() + 1 < 3900) deep /= part;
    fs::create_directories(deep);
    writeBytes(deep / "readable.m4a", 10);
    int folder = ::open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const std::string longName = std::string(250, 'x') + ".m4a";
    int fd = ::openat(folder, longName.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ::close(folder);
    ASSERT_GT((deep / longName).string().size(), static_cast<size_t>(PATH_MAX));

    auto files = SavedFileListing::loadFiles(deep, SavedFileListing::Filter::AllFiles);
    EXPECT_EQ(names(files), (std::vector<std::string>{"readable.m4a"}));
}

TEST_F(SavedFileListingTest, AFileWithADateBeyondTheClocksRangeIsListedWithoutADate) {
    writeBytes(docs / "now.m4a", 10);
    writeBytes(docs / "far future.m4a", 10);
    setModified(docs / "now.m4a", 1'700'000'000);
    // 1 January 2300: a date the file system keeps but a nanosecond clock cannot hold.
    const struct timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (docs / "far future.m4a").c_str(), times, 0), 0);
    struct stat info {};
    ASSERT_EQ(::stat((docs / "far future.m4a").c_str(), &info), 0);
    if (info.st_mtim.tv_sec != 10'413'792'000) GTEST_SKIP() << "the file system cannot keep 2300";

    // The file is there to be played and deleted like any other; no date is better than a
    // wrong one.
    auto files = SavedFileListing::loadFiles(docs, SavedFileListing::Filter::AllFiles);
    ASSERT_EQ(names(files), (std::vector<std::string>{"now.m4a", "far future.m4a"}));
    EXPECT_TRUE(files[0]->date());
    EXPECT_FALSE(files[1]->date());
}

TEST_F(SavedFileListingTest, AFolderThatCannotBeReadGivesAnEmptyList) {
    EXPECT_TRUE(
        SavedFileListing::loadFiles(docs / "absent", SavedFileListing::Filter::AllFiles).empty());
    writeBytes(docs / "plain.m4a", 3);
    EXPECT_TRUE(SavedFileListing::loadFiles(docs / "plain.m4a", SavedFileListing::Filter::AllFiles)
                    .empty());
}

}  // namespace
}  // namespace sondrift::kit
