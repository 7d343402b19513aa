/*
 * Tests the music library's on-disk index, a SQLite file in the caches folder. The fixture writes
 * short 8000 Hz WAV songs into the test home's music folder. It simulates a restart by making the
 * singleton library forget what it holds and list again, and it reads or changes the index from
 * outside with raw SQL. Several tests mark titles in the index to tell a freshly probed file,
 * which loses the mark, from one served by the index. Together they cover refreshes of new,
 * changed and removed files, tags with quotes, unreadable files, damaged or other-version indexes,
 * a missing or switched folder, and watchers that get the indexed listing before the complete one.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/media/MusicIndex.h"
#include "platform/media/MusicLibrary.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/DamagedStores.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;

// The music library over a test home, with its index and ways to change the folder.
class MusicIndexTest : public ::testing::Test {
  protected:
    // The index lives in the caches folder under MusicIndex::kFileName.
    fs::path indexFile() const { return env.caches() / MusicIndex::kFileName; }

    void writeSong(const fs::path& relative, double seconds) {
        // Creates the parent folders, so relative paths with subfolders work.
        fs::create_directories((env.music() / relative).parent_path());
        // A mono 440 Hz tone at 8000 Hz, so 0.5 seconds is 4000 frames; without tags the title is
        // the file name's stem.
        testing::writeWav(env.music() / relative,
                          testing::sineFrames(440, 8000, static_cast<std::size_t>(seconds * 8000)),
                          8000, 1);
    }

    // Moves a file's modification time, as an edit by another program does.
    static void touch(const fs::path& path, int secondsLater) {
        // Adds secondsLater to the current time, so a file whose size stays the same still looks
        // changed by its time.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(secondsLater));
    }

    // What a new process sees: the library reads its index again.
    static std::vector<MediaItem> afterRestart() {
        // forget drops what the library holds in memory, so items has to read the index file
        // again.
        MusicLibrary::shared().forget();
        return MusicLibrary::shared().items();
    }

    // Returns the first item with that title, or null; the pointer is valid only while items is
    // alive and unchanged.
    static const MediaItem* find(const std::vector<MediaItem>& items, const std::string& title) {
        for (const auto& item : items)
            if (item.title == title) return &item;
        return nullptr;
    }

    static std::vector<std::string> titles(const std::vector<MediaItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(item.title);
        return result;
    }

    // Runs SQL on the index file from outside, as another program would.
    void sql(const std::string& statement) {
        sqlite3* db = nullptr;
        // Each call opens and closes its own connection, so no connection stays open while the
        // library uses the file.
        ASSERT_EQ(sqlite3_open(indexFile().c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        int status = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error);
        std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        // The assertion comes after closing, so the connection is released even when the statement
        // failed.
        ASSERT_EQ(status, SQLITE_OK) << message;
    }

    // One number from the index file, read from outside (-1 when it cannot be read).
    int ask(const char* query) {
        sqlite3* db = nullptr;
        int value = -1;
        if (sqlite3_open(indexFile().c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int(statement, 0);
            // sqlite3_finalize accepts a null statement, so this runs whether or not prepare
            // succeeded.
            sqlite3_finalize(statement);
        }
        // Closed even when the open failed, since sqlite3_open can still hand back a handle in
        // that case.
        sqlite3_close(db);
        return value;
    }
    int storedVersion() { return ask("PRAGMA user_version"); }
    int indexedSongs() { return ask("SELECT count(*) FROM songs"); }

    core::TestEnvironment env;
};

TEST_F(MusicIndexTest, ARefreshProbesOnlyNewAndChangedFilesAndDropsRemovedOnes) {
    writeSong("Album/Kept.wav", 0.5);
    writeSong("Album/Edited.wav", 0.5);
    writeSong("Gone.wav", 0.5);
    // The expected order follows the relative paths: Album/Edited, Album/Kept, Gone.
    ASSERT_EQ(titles(MusicLibrary::shared().items()),
              (std::vector<std::string>{"Edited", "Kept", "Gone"}));
    ASSERT_TRUE(fs::exists(indexFile()));

    // Mark what the index says about two files: a file that is probed again loses the mark.
    sql("UPDATE songs SET title = 'Marked ' || title");
    writeSong("Album/Edited.wav", 1.0);  // new size and time
    // The time moves as well, so the edit shows by time as well as by size.
    touch(env.music() / "Album/Edited.wav", 5);
    fs::remove(env.music() / "Gone.wav");
    writeSong("New/Added.wav", 0.25);

    auto items = afterRestart();
    // Edited was probed again and lost its mark, Kept came from the index with its mark, Gone was
    // dropped and Added appeared.
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Edited", "Marked Kept", "Added"}));
    ASSERT_TRUE(find(items, "Edited"));
    // The new duration of 1.0 s shows that the probe read the rewritten file.
    EXPECT_NEAR(find(items, "Edited")->playbackDuration, 1.0, 0.01);
    EXPECT_NEAR(find(items, "Added")->playbackDuration, 0.25, 0.01);

    // A file whose time alone moved is probed again too; the removed file left the index.
    touch(env.music() / "Album/Kept.wav", 3);
    MusicLibrary::shared().reload();
    items = MusicLibrary::shared().items();
    // Kept's time alone moved, yet it was probed again and its mark is gone.
    EXPECT_TRUE(find(items, "Kept"));
    items = afterRestart();
    // After the restart the index no longer has the mark either, so the refresh wrote the probe's
    // result back.
    EXPECT_EQ(titles(items), (std::vector<std::string>{"Edited", "Kept", "Added"}));
}

TEST_F(MusicIndexTest, TagsAndIdentifiersSurviveARestartQuotesIncluded) {
    // Skipped where no ffmpeg command is available.
    if (!testing::commandExists("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    // Values that would break SQL spliced into a statement.
    const std::string title = "It's \"Quoted\"'); DROP TABLE songs; --";
    const std::string artist = "O'Brien";
    const fs::path relative = "Rock 'n' Roll/Joe's Song.mp3";
    fs::create_directories((env.music() / relative).parent_path());
    auto metadata = env.tmp() / "tags.txt";
    std::ofstream(metadata) << ";FFMETADATA1\ntitle=" << title << "\nartist=" << artist
                            << "\nalbum=Live at Joe's\n";
    auto made = env.tmp() / "tagged.mp3";
    // ffmpeg makes a one-second 440 Hz mp3 carrying the tags of the metadata file; it is written
    // in tmp and then moved into the music folder.
    ASSERT_TRUE(
        testing::run("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                     "sine=frequency=440:duration=1 -i " +
                     metadata.string() + " -map_metadata 1 -c:a libmp3lame " + made.string()));
    fs::rename(made, env.music() / relative);
    ASSERT_TRUE(fs::exists(env.music() / relative));
    writeSong("Plain.wav", 0.5);

    // Run 0 takes the values from probing the file and run 1 from the index after a restart; both
    // must match.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "probed" : "from the index");
        auto items = run == 0 ? MusicLibrary::shared().items() : afterRestart();
        ASSERT_EQ(items.size(), 2u);
        const MediaItem* tagged = find(items, title);
        ASSERT_TRUE(tagged);
        EXPECT_EQ(tagged->artist, artist);
        EXPECT_EQ(tagged->albumTitle, "Live at Joe's");
        EXPECT_NEAR(tagged->playbackDuration, 1.0, 0.1);
        EXPECT_EQ(tagged->path, env.music() / relative);
        // The persistent ID comes from the relative path with forward slashes, so probing and the
        // index give the same one.
        EXPECT_EQ(tagged->persistentID,
                  MusicLibrary::persistentIDForRelativePath(relative.generic_string()));
        // The asset URL converts back to the same ID.
        EXPECT_EQ(MusicLibrary::persistentIDFromURL(tagged->assetURL()), tagged->persistentID);
        const MediaItem* plain = find(items, "Plain");
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->persistentID, MusicLibrary::persistentIDForRelativePath("Plain.wav"));
        auto byId = MusicLibrary::shared().itemWithPersistentID(tagged->persistentID);
        ASSERT_TRUE(byId);
        EXPECT_EQ(byId->title, title);
    }
}

TEST_F(MusicIndexTest, AnUnreadableFileIsSkippedWithoutStoppingTheRefreshAndNotProbedAgain) {
    core::LogCapture log;
    writeSong("a.wav", 0.5);
    std::ofstream(env.music() / "b broken.mp3") << "this is no mp3 at all";
    std::ofstream(env.music() / "c empty.flac");
    writeSong("d.wav", 0.5);
    // A root user can read a file with no permissions, so the locked case is made only for other
    // users.
    bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        writeSong("e locked.wav", 0.5);
        fs::permissions(env.music() / "e locked.wav", fs::perms::none);
    }
    writeSong("f.wav", 0.5);

    // The broken mp3, the empty flac and the locked file are skipped, and the songs after them are
    // still listed.
    EXPECT_EQ(titles(MusicLibrary::shared().items()), (std::vector<std::string>{"a", "d", "f"}));
    EXPECT_TRUE(log.contains("Music library: skipped " + (env.music() / "b broken.mp3").string()));
    EXPECT_TRUE(log.contains("Music library: skipped " + (env.music() / "c empty.flac").string()));

    // Remembered as unreadable: a later refresh leaves them alone until they change.
    auto skippedLines = [&] {
        std::size_t count = 0;
        for (const auto& line : log.lines()) count += line.find("skipped") != std::string::npos;
        return count;
    };
    std::size_t before = skippedLines();
    // After the restart the three songs come from the index, and no new skipped line is logged.
    EXPECT_EQ(afterRestart().size(), 3u);
    EXPECT_EQ(skippedLines(), before);

    // Mended, it is listed.
    writeSong("b broken.mp3", 0.5);
    touch(env.music() / "b broken.mp3", 5);
    MusicLibrary::shared().reload();
    EXPECT_EQ(titles(MusicLibrary::shared().items()),
              (std::vector<std::string>{"a", "b broken", "d", "f"}));
    if (!asRoot) fs::permissions(env.music() / "e locked.wav", fs::perms::owner_all);
}

TEST_F(MusicIndexTest, ADamagedOrOlderIndexIsRebuilt) {
    writeSong("One.wav", 0.5);
    writeSong("Two.wav", 0.5);
    // One's ID, to check that it is the same after every rebuild.
    const auto one = MusicLibrary::persistentIDForRelativePath("One.wav");

    struct Case {
        const char* what;
        std::function<void()> spoil;
        // A damaged file, or another program's, is kept aside; an index of another version is
        // only emptied.
        bool keptAside = true;
    };
    const Case cases[] = {
        {"garbage",
         [&] { std::ofstream(indexFile(), std::ios::binary) << std::string(5000, 'x'); }},
        {"truncated header",
         [&] {
             std::string head;
             {
                 std::ifstream in(indexFile(), std::ios::binary);
                 // 40 bytes is less than SQLite's 100-byte file header.
                 head.resize(40);
                 in.read(head.data(), 40);
             }
             std::ofstream(indexFile(), std::ios::binary | std::ios::trunc) << head;
         }},
        {"older layout",
         [&] {
             // A new file with a songs table of other columns and no version set.
             fs::remove(indexFile());
             sql("CREATE TABLE songs (path TEXT, title TEXT);"
                 "INSERT INTO songs VALUES ('One.wav', 'stale')");
         }},
        {"other version", [&] { sql("PRAGMA user_version = 7"); }, false},
        {"damaged pages",
         [&] {
             // Moves the write-ahead log into the main file and empties it, so the overwritten
             // page is what the next open reads.
             sql("PRAGMA wal_checkpoint(TRUNCATE)");
             std::fstream file(indexFile(), std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(4096);  // the songs table's first page
             file << std::string(4096, '\xff');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a sound index with both songs; for the first case this call builds
        // it, for later ones it reads the previous case's rebuild.
        ASSERT_EQ(afterRestart().size(), 2u);
        MusicLibrary::shared().forget();
        // Removes files set aside by earlier cases, so the count below is of this case alone.
        for (const auto& old : testing::keptAside(indexFile())) fs::remove(old);
        c.spoil();
        // The spoiled bytes, kept to check that the set-aside copy is unchanged.
        const std::string spoiled = testing::contentsOf(indexFile());
        {
            core::LogCapture log;
            auto items = MusicLibrary::shared().items();
            ASSERT_EQ(titles(items), (std::vector<std::string>{"One", "Two"}));
            // One comes first, and its ID survives the rebuild because it comes from the path.
            EXPECT_EQ(items[0].persistentID, one);
            EXPECT_TRUE(log.contains("Music library: rebuilding the index"));
            // The rebuilt file carries the current version.
            EXPECT_EQ(storedVersion(), MusicIndex::kVersion);
            const auto aside = testing::keptAside(indexFile());
            ASSERT_EQ(aside.size(), c.keptAside ? 1u : 0u);
            if (c.keptAside) {
                EXPECT_EQ(testing::contentsOf(aside[0]), spoiled) << "kept as it was found";
            }
        }
        // The rebuilt index serves the next start.
        core::LogCapture again;
        EXPECT_EQ(titles(afterRestart()), (std::vector<std::string>{"One", "Two"}));
        // The next start finds the rebuilt index sound and logs no rebuild.
        EXPECT_FALSE(again.contains("rebuilding"));
    }
}

// An unplugged drive is not an empty folder: the songs stay known (in memory and in the index)
// while the listing is empty, the library says why, and they are back without a probe.
TEST_F(MusicIndexTest, AMissingMusicFolderIsNotAnEmptyOne) {
    writeSong("Album/One.wav", 0.5);
    writeSong("Two.wav", 0.5);
    ASSERT_EQ(MusicLibrary::shared().items().size(), 2u);
    sql("UPDATE songs SET title = 'Known ' || title");  // a probe would lose the mark
    const fs::path away = env.home() / "Unplugged";
    // Renaming the folder away makes it missing, as an unplugged drive would.
    fs::rename(env.music(), away);

    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "in the same process");
        // The second pass starts with nothing in memory.
        if (restarted) MusicLibrary::shared().forget();
        core::LogCapture log;
        std::mutex mutex;
        std::vector<std::size_t> counts;
        bool complete = false;
        // The handler records each listing's size and whether it is complete; the mutex guards the
        // values it fills.
        MusicLibrary::shared().watchItems([&](std::vector<MediaItem> items, bool done) {
            std::lock_guard lock(mutex);
            counts.push_back(items.size());
            complete = done;
        });
        env.runUntilIdle();
        {
            // Within one process what was known goes out at once, before the folder is looked
            // at; a new process looks first.
            std::lock_guard lock(mutex);
            EXPECT_TRUE(complete);
            ASSERT_FALSE(counts.empty());
            EXPECT_EQ(counts.back(), 0u) << "the songs of a folder that is away are not offered";
            if (restarted) {
                // After a restart nothing is offered at any point, not even from the index.
                EXPECT_EQ(counts, std::vector<std::size_t>(counts.size(), 0u));
            }
        }
        EXPECT_TRUE(MusicLibrary::shared().items().empty());
        EXPECT_EQ(MusicLibrary::shared().folderState(), MusicFolderState::Missing);
        EXPECT_TRUE(log.contains("Music library: the music folder " + env.music().string() +
                                 " is missing"));
        // Counted from outside through SQL.
        EXPECT_EQ(indexedSongs(), 2) << "the index keeps the songs for the folder's return";
    }

    fs::rename(away, env.music());
    MusicLibrary::shared().reload();
    EXPECT_EQ(MusicLibrary::shared().folderState(), MusicFolderState::Available);
    // The marks survived, so both songs came from the index.
    EXPECT_EQ(titles(MusicLibrary::shared().items()),
              (std::vector<std::string>{"Known One", "Known Two"}))
        << "the songs come back as the index knew them, without a probe";
}

TEST_F(MusicIndexTest, AnIndexOfAnotherFolderIsNotTrusted) {
    writeSong("Here.wav", 0.5);
    ASSERT_EQ(MusicLibrary::shared().items().size(), 1u);
    auto other = env.home() / "OtherMusic";
    fs::create_directories(other);
    testing::writeWav(other / "There.wav", testing::sineFrames(440, 8000, 800), 8000, 1);
    // With the music folder switched, the library lists the new folder and not the old folder's
    // index.
    core::AppHome::setMusic(other);
    auto items = MusicLibrary::shared().items();
    ASSERT_EQ(titles(items), (std::vector<std::string>{"There"}));
    EXPECT_EQ(items[0].path, other / "There.wav");
    core::AppHome::setMusic(env.music());
    // Switching back lists Here again.
    EXPECT_EQ(titles(MusicLibrary::shared().items()), (std::vector<std::string>{"Here"}));
}

TEST_F(MusicIndexTest, WatchersGetWhatIsKnownAtOnceThenTheCompleteListing) {
    // Six songs are indexed, then forget drops them from memory only.
    for (int i = 0; i < 6; ++i) writeSong("Known " + std::to_string(i) + ".wav", 0.2);
    ASSERT_EQ(MusicLibrary::shared().items().size(), 6u);
    MusicLibrary::shared().forget();
    // Twenty new songs and one removed: the folder now holds 5 known and 20 new songs, 25 in all.
    for (int i = 0; i < 20; ++i) writeSong("New " + std::to_string(i) + ".wav", 0.2);
    fs::remove(env.music() / "Known 0.wav");

    struct Update {
        std::size_t count;
        bool complete;
    };
    std::mutex mutex;
    std::vector<Update> updates;
    std::vector<std::string> finalTitles;
    MusicLibrary::shared().watchItems([&](std::vector<MediaItem> items, bool complete) {
        std::lock_guard lock(mutex);
        updates.push_back({items.size(), complete});
        if (complete) finalTitles = titles(items);
    });
    env.runUntilIdle();

    {
        std::lock_guard lock(mutex);
        ASSERT_GE(updates.size(), 2u);
        EXPECT_EQ(updates.front().count, 6u);  // the index, before the folder was looked at
        EXPECT_FALSE(updates.front().complete);
        EXPECT_TRUE(updates.back().complete);
        // 5 known plus 20 new.
        EXPECT_EQ(updates.back().count, 25u);
        for (std::size_t i = 0; i + 1 < updates.size(); ++i) EXPECT_FALSE(updates[i].complete);
        // 'Known 1' sorts before the 'New' songs, and 'Known 0' is gone.
        EXPECT_EQ(finalTitles.front(), "Known 1");
        updates.clear();
    }

    // A watcher of an unchanged folder is answered by a refresh that probes nothing.
    MusicLibrary::shared().watchItems([&](std::vector<MediaItem> items, bool complete) {
        std::lock_guard lock(mutex);
        updates.push_back({items.size(), complete});
    });
    env.runUntilIdle();
    // The lock is held to the end of the test, after the loop has gone idle.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front().count, 25u);
    EXPECT_TRUE(updates.back().complete);
    EXPECT_EQ(updates.back().count, 25u);
}

}  // namespace
}  // namespace sondrift::media
