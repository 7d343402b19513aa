/*
 * Checks the M4A export session end to end. LAME and the app's AAC encoder write source files into
 * a test home. exportAndWait runs an export on the environment's loop and gathers its status,
 * error, copy flag and number of completion calls, and the tests then probe and decode the output.
 * An mp3 must be encoded to AAC and an AAC source must have its stream copied. Failures,
 * cancellation and a forced failure part-way must each call the completion handler once, leave no
 * new file and keep any earlier file of that name.
 */
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <fstream>

#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/M4AExportSession.h"
#include "platform/media/MusicLibrary.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::media {
namespace {

namespace fs = std::filesystem;
using testing::measureFrequency;
using testing::sineFrames;

constexpr int kRate = 44100;

// An mp3 of a stereo tone, made with LAME directly.
void writeMp3(const fs::path& path, double frequency, double seconds) {
    // sineFrames gives interleaved stereo samples, so pcm holds two values per frame; 3.0 seconds
    // gives 132300 frames and 264600 values.
    auto pcm = sineFrames(frequency, kRate, std::llround(seconds * kRate), 2, 0.5);
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_num_channels(lame, 2);
    lame_set_brate(lame, 128);
    // A negative result means LAME rejected the settings; an ASSERT ends this void helper early,
    // so no file is written and the caller's later checks fail.
    ASSERT_EQ(lame_init_params(lame), 0);
    const int frames = static_cast<int>(pcm.size() / 2);
    // The buffer must hold both the encoded frames and what the flush adds; for 3 seconds it is
    // 132300 * 5 / 4 + 7200 = 172575 bytes.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames * 5 / 4 + 7200));
    // A negative size means LAME failed, for example when the buffer is too small.
    int size = lame_encode_buffer_interleaved(lame, pcm.data(), frames, bytes.data(),
                                              static_cast<int>(bytes.size()));
    ASSERT_GE(size, 0);
    // The flush writes the last, partly filled frames after the first size bytes, into whatever
    // room the buffer has left.
    int tail = lame_encode_flush(lame, bytes.data() + size, static_cast<int>(bytes.size()) - size);
    ASSERT_GE(tail, 0);
    // The first frame LAME wrote is room for its info tag (delay and padding, so decoders
    // give back exactly the frames encoded); the tag is known only now.
    std::vector<unsigned char> tag(4096);
    const std::size_t tagSize = lame_get_lametag_frame(lame, tag.data(), tag.size());
    lame_close(lame);
    // The tag overwrites bytes already written at the start, so it may not be longer than the
    // whole stream.
    ASSERT_LE(tagSize, static_cast<std::size_t>(size + tail));
    std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tagSize), bytes.begin());
    // Only size + tail bytes are the stream; the rest of the buffer is unused room.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), size + tail);
}

// What an export left once the loop went idle: the final status, the error text, whether the
// source stream was copied instead of encoded, and how many times the completion handler ran.
struct Exported {
    M4AExportSession::Status status;
    std::string error;
    bool copied;
    int completions;
};

Exported exportAndWait(core::TestEnvironment& env, const std::shared_ptr<M4AExportSession>& session,
                       const fs::path& output) {
    session->setOutputPath(output);
    int completions = 0;
    // The handler captures completions by reference; that stays valid because runUntilIdle drains
    // the loop before this function returns.
    session->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
    EXPECT_EQ(completions, 0);  // never inline
    // Runs the environment's loop until nothing is pending, which is where the export and its
    // completion handler run.
    env.runUntilIdle();
    return {session->status(), session->error(), session->copiedStream(), completions};
}

// Decodes to mono at 44100 Hz, so frames equal samples, reading 4096-frame blocks until read
// returns zero or a negative count; a file that cannot be opened gives an empty vector.
std::vector<std::int16_t> decodeAll(const fs::path& path) {
    auto decoder = AudioDecoder::open(path, kRate, 1);
    std::vector<std::int16_t> all;
    if (!decoder) return all;
    std::vector<std::int16_t> block(4096);
    while (true) {
        auto got = decoder->read(block.data(), 4096);
        if (got <= 0) break;
        all.insert(all.end(), block.begin(), block.begin() + got);
    }
    return all;
}

TEST(M4AExportTest, AnMp3ItemOfTheMusicLibraryBecomesAnAacM4aOfItsDuration) {
    core::TestEnvironment env;
    writeMp3(env.music() / "Song.mp3", 440, 3.0);
    // The library is a shared singleton: reload makes it scan the test home's music folder, so the
    // new mp3 becomes its only item.
    MusicLibrary::shared().reload();
    auto items = MusicLibrary::shared().items();
    ASSERT_EQ(items.size(), 1u);

    const fs::path output = env.documents() / "Song.m4a";
    // A file already at the output path must be replaced by the export.
    std::ofstream(output) << "an older file of that name";
    auto result =
        exportAndWait(env, M4AExportSession::exportSessionWithMediaItem(items[0]), output);
    EXPECT_EQ(result.status, M4AExportSession::Status::Completed) << result.error;
    EXPECT_EQ(result.completions, 1);
    // An mp3 source is encoded, not copied.
    EXPECT_FALSE(result.copied);
    // Thanks to the LAME info tag, the decoder gives back exactly 3 * 44100 = 132300 frames.
    EXPECT_EQ(decodeAll(items[0].path).size(), 3u * kRate);  // the source, for comparison

    MediaInfo info;
    ASSERT_TRUE(probeMedia(output, info));
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_EQ(info.sampleRate, kRate);
    EXPECT_EQ(info.channels, 2);
    // 0.06 seconds allows about 2646 frames at 44100 Hz for the AAC output's own length.
    EXPECT_NEAR(info.durationSeconds, 3.0, 0.06);
    auto sound = decodeAll(output);
    EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, 3.0, 0.06);
    // The tone must survive encoding to within 1 Hz.
    EXPECT_NEAR(measureFrequency(sound.data(), sound.size(), kRate), 440, 1);
}

TEST(M4AExportTest, AnAacSourceIsCopiedWithoutEncodingAgain) {
    core::TestEnvironment env;
    const fs::path source = env.music() / "aac.m4a";
    {
        // An AAC source made with the app's own encoder: 2 seconds of a 660 Hz mono tone, which
        // finish completes before the export opens it.
        auto encoder = AudioEncoder::create(source, AudioEncoder::Format::m4aAac(kRate, 1));
        ASSERT_TRUE(encoder);
        auto pcm = sineFrames(660, kRate, 2 * kRate, 1, 0.5);
        ASSERT_TRUE(encoder->write(pcm.data(), 2 * kRate));
        ASSERT_TRUE(encoder->finish());
    }
    const fs::path output = env.tmp() / "copy.m4a";
    auto result = exportAndWait(env, M4AExportSession::exportSessionWithPath(source), output);
    ASSERT_EQ(result.status, M4AExportSession::Status::Completed) << result.error;
    // An AAC stream is taken over as it is, without encoding.
    EXPECT_TRUE(result.copied);
    // The very same sound: decoding both gives the same samples.
    EXPECT_EQ(decodeAll(output), decodeAll(source));
    MediaInfo info;
    ASSERT_TRUE(probeMedia(output, info));
    EXPECT_EQ(info.audioCodec, "aac");
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.05);
}

TEST(M4AExportTest, FailuresAndCancellationAreReportedAndLeaveNoFile) {
    core::TestEnvironment env;
    std::ofstream(env.tmp() / "notes.txt") << "no sound";
    writeMp3(env.tmp() / "song.mp3", 440, 1.0);
    struct Case {
        const char* name;
        fs::path source;
        fs::path output;
        bool cancel;
        M4AExportSession::Status status;
    };
    const Case cases[] = {
        {"missing source", env.tmp() / "missing.mp3", env.tmp() / "a.m4a", false,
         M4AExportSession::Status::Failed},
        {"no sound", env.tmp() / "notes.txt", env.tmp() / "b.m4a", false,
         M4AExportSession::Status::Failed},
        {"unwritable output", env.tmp() / "song.mp3", env.tmp() / "no-such-folder" / "c.m4a", false,
         M4AExportSession::Status::Failed},
        {"cancelled", env.tmp() / "song.mp3", env.tmp() / "d.m4a", true,
         M4AExportSession::Status::Cancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = M4AExportSession::exportSessionWithPath(c.source);
        // A new session waits until it is started.
        EXPECT_EQ(session->status(), M4AExportSession::Status::Waiting);
        // Cancelling before the export starts must still end in Cancelled with exactly one
        // completion call.
        if (c.cancel) session->cancelExport();
        auto result = exportAndWait(env, session, c.output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.completions, 1);
        if (c.status == M4AExportSession::Status::Failed) {
            // Every failure comes with an error message.
            EXPECT_FALSE(result.error.empty());
        }
        // Neither a failure nor a cancellation leaves a file at the output path.
        EXPECT_FALSE(fs::exists(c.output));
    }
}

// Both ways of writing (a copied AAC stream and an encoded mp3) go through a staging file: a
// failure half-way keeps the earlier file of that name whole, a success replaces it, and the
// progress climbs to 1 on the main loop.
TEST(M4AExportTest, AFailedExportKeepsTheEarlierFileAndASuccessReplacesIt) {
    core::TestEnvironment env;
    const fs::path aac = env.tmp() / "aac.m4a";
    {
        auto encoder = AudioEncoder::create(aac, AudioEncoder::Format::m4aAac(kRate, 1));
        ASSERT_TRUE(encoder);
        auto pcm = sineFrames(660, kRate, 3 * kRate, 1, 0.5);
        ASSERT_TRUE(encoder->write(pcm.data(), 3 * kRate));
        ASSERT_TRUE(encoder->finish());
    }
    writeMp3(env.tmp() / "song.mp3", 440, 3.0);
    // Each source runs twice, once forced to fail and once normally, so both the copying path and
    // the encoding path are covered.
    for (const fs::path& source : {aac, env.tmp() / "song.mp3"}) {
        SCOPED_TRACE(source.filename().string());
        const fs::path output = env.documents() / "tone.m4r";
        std::ofstream(output) << "the earlier ringtone";
        // Only the next export fails; the session made after it completes, as checked below.
        M4AExportSession::failNextExportForTesting();
        auto failed = exportAndWait(env, M4AExportSession::exportSessionWithPath(source), output);
        EXPECT_EQ(failed.status, M4AExportSession::Status::Failed);
        EXPECT_EQ(failed.completions, 1);
        std::ifstream kept(output);
        // Reads the whole file back: its old contents must be untouched.
        std::string text((std::istreambuf_iterator<char>(kept)), {});
        EXPECT_EQ(text, "the earlier ringtone");
        // Nothing of the failed run is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(env.documents()), {}), 1);

        auto session = M4AExportSession::exportSessionWithPath(source);
        std::vector<double> shown;
        // Records every fraction the progress handler reports, in order.
        session->setProgressHandler([&](double fraction) { shown.push_back(fraction); });
        auto done = exportAndWait(env, session, output);
        ASSERT_EQ(done.status, M4AExportSession::Status::Completed) << done.error;
        ASSERT_FALSE(shown.empty());
        // The fractions never go down, and the last one is exactly 1.
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_DOUBLE_EQ(shown.back(), 1.0);
        MediaInfo info;
        ASSERT_TRUE(probeMedia(output, info));
        // Even the mp3 source ends up as AAC in the .m4r file.
        EXPECT_EQ(info.audioCodec, "aac");
        EXPECT_NEAR(info.durationSeconds, 3.0, 0.06);
        // Removing the output leaves the documents folder empty for the next source, which writes
        // its own earlier file.
        fs::remove(output);
    }
}

}  // namespace
}  // namespace sondrift::media
