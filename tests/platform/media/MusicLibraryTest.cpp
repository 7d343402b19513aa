/*
 * Checks the music library against a temporary music folder: identifiers read back from item URLs,
 * the listing of sound files with their titles, durations and tags, lookup by identifier, and
 * embedded artwork. The listing test expects MusicLibrary::shared() to report exactly the sound
 * files written under env.music() and to skip other files. The tagged MP3 is made with ffmpeg only
 * when that command exists, and every expectation about it is guarded by whether the file was
 * really produced.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestEnvironment.h"
#include "platform/media/MusicLibrary.h"
#include "tests/support/AudioSignals.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;

// The id value must be all decimal digits and fit in 64 bits. 18446744073709551615 is the largest
// uint64 and parses, while one more overflows and gives nullopt. A sign, trailing letters, an
// empty value, a missing query or a key that only ends in id also give nullopt. Other keys before
// it and a fragment after it are ignored.
TEST(MusicLibraryTest, IdentifierComesFromTheIdQueryKeyAsUnsigned64Bit) {
    struct Case {
        const char* url;
        std::optional<std::uint64_t> id;
    };
    const Case cases[] = {
        {"ipod-library://item/item.mp3?id=1234", 1234},
        {"ipod-library://item/item.m4a?id=18446744073709551615", 18446744073709551615ull},
        {"ipod-library://item/item.m4a?format=m4a&id=42", 42},
        {"ipod-library://item/item.m4a?id=42#part", 42},
        {"ipod-library://item/item.m4a", std::nullopt},
        {"ipod-library://item/item.m4a?", std::nullopt},
        {"ipod-library://item/item.m4a?xid=42", std::nullopt},
        {"ipod-library://item/item.m4a?id=", std::nullopt},
        {"ipod-library://item/item.m4a?id=-5", std::nullopt},
        {"ipod-library://item/item.m4a?id=12ab", std::nullopt},
        {"ipod-library://item/item.m4a?id=18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(MusicLibrary::persistentIDFromURL(c.url), c.id);
    }
}

TEST(MusicLibraryTest, ListsSongsWithStableIdentifiersTitlesAndUrls) {
    core::TestEnvironment env;
    fs::create_directories(env.music() / "Album");
    testing::writeWav(env.music() / "Album" / "Plain Song.wav",
                      testing::sineFrames(440, 44100, 22050), 44100, 1);
    // A text file in the music folder is not a song, so it must not raise the count checked below.
    std::ofstream(env.music() / "cover-notes.txt") << "not a song";
    if (testing::commandExists("ffmpeg")) {
        auto cover = env.tmp() / "cover.png";
        // An 8x8 red PNG to embed as the MP3's attached picture, whose bytes are checked further
        // down.
        ASSERT_TRUE(testing::run("ffmpeg -nostdin -y -f lavfi -i color=red:size=8x8 -frames:v 1 " +
                                 cover.string()));
        ASSERT_TRUE(testing::run(
            "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=1 -i " + cover.string() +
            " -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic "
            "-id3v2_version 3 -metadata title=\"Tagged Title\" -metadata artist=Someone "
            "-metadata album=Record " +
            (env.music() / "tagged.mp3").string()));
    }

    auto items = MusicLibrary::shared().items();
    bool haveTagged = fs::exists(env.music() / "tagged.mp3");
    ASSERT_EQ(items.size(), haveTagged ? 2u : 1u);
    const MediaItem* plain = nullptr;
    const MediaItem* tagged = nullptr;
    // The WAV is the only .wav file, so any other item must be the tagged MP3.
    for (const auto& item : items) (item.path.extension() == ".wav" ? plain : tagged) = &item;
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title, "Plain Song");
    // 22050 frames at 44100 Hz is 0.5 s.
    EXPECT_NEAR(plain->playbackDuration, 0.5, 0.01);
    // The identifier is derived from the path relative to the music folder, so the same file gets
    // the same identifier in every listing.
    EXPECT_EQ(plain->persistentID,
              MusicLibrary::persistentIDForRelativePath("Album/Plain Song.wav"));
    EXPECT_EQ(plain->assetURL(),
              "ipod-library://item/item.wav?id=" + std::to_string(plain->persistentID));
    // The URL built from an item must parse back to that item's identifier.
    EXPECT_EQ(MusicLibrary::persistentIDFromURL(plain->assetURL()), plain->persistentID);
    auto found = MusicLibrary::shared().itemWithPersistentID(plain->persistentID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, plain->path);
    EXPECT_FALSE(MusicLibrary::shared().itemWithPersistentID(plain->persistentID + 1));
    // A plain WAV carries no picture, so artwork comes back empty.
    EXPECT_TRUE(MusicLibrary::artwork(*plain).empty());

    if (haveTagged) {
        ASSERT_TRUE(tagged);
        EXPECT_EQ(tagged->title, "Tagged Title");
        EXPECT_EQ(tagged->artist, "Someone");
        EXPECT_EQ(tagged->albumTitle, "Record");
        std::string mime;
        auto picture = MusicLibrary::artwork(*tagged, &mime);
        EXPECT_EQ(mime, "image/png");
        ASSERT_GT(picture.size(), 8u);
        // PNG data starts with byte 0x89 followed by 'P', 'N', 'G', so index 1 is 'P' when the
        // embedded image comes back with its bytes intact.
        EXPECT_EQ(picture[1], 'P');
    }

    // A song added later is found by its identifier without an explicit reload.
    testing::writeWav(env.music() / "late.wav", testing::sineFrames(440, 44100, 100), 44100, 1);
    EXPECT_TRUE(MusicLibrary::shared().itemWithPersistentID(
        MusicLibrary::persistentIDForRelativePath("late.wav")));
    // After reload() the listing also holds late.wav, one item more than before.
    MusicLibrary::shared().reload();
    EXPECT_EQ(MusicLibrary::shared().items().size(), haveTagged ? 3u : 2u);
}

}  // namespace
}  // namespace sondrift::media
