/*
 * Drives AudioConverter end to end on a manual-clock test environment: it makes m4a or WAVE takes,
 * converts them by type (0 copies, 1 writes AIFC, 2 writes MP3), and checks each result by
 * decoding it again or by reading its header bytes directly. The convert helper wraps the
 * asynchronous entry, records how the completion answered, and runs the loop until idle, so every
 * check comes after all posted steps have run. Folder listings confirm that only the named output
 * appears in documents and that the temporary folder is left empty, on success as on failure.
 */
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "kit/AudioConverter.h"
#include "platform/core/MainQueue.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/WaveWriter.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

namespace sondrift::kit {
namespace {

namespace fs = std::filesystem;
using core::TestEnvironment;
using media::AudioDecoder;

// Used as the tolerance on AIFC frame counts: the written length may differ from the source by up
// to one block.
constexpr int kImaBlockFrames = 64;  // IMA4 packs 64 frames per channel into a 34-byte block

// Reads the whole file as bytes; a missing file yields an empty string, which then compares
// unequal to any real content.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file with exactly these bytes; tests use it for placeholder files whose survival
// they check afterwards.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Interleaved 16-bit sine at half of full scale, with the same value in every channel; the frame
// count truncates seconds times rate, so 0.5 s at 48000 Hz gives 24000 frames, or 48000 samples in
// stereo.
std::vector<std::int16_t> tone(double seconds, int rate, int channels, double hz) {
    auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    return samples;
}

// An AAC m4a take, as the screens hand the converter.
fs::path makeM4a(const fs::path& path, double seconds, int rate = 48000, int channels = 1,
                 double hz = 440) {
    std::string error;
    auto encoder = media::AudioEncoder::create(
        path, media::AudioEncoder::Format::m4aAac(rate, channels), &error);
    EXPECT_TRUE(encoder) << error;
    auto samples = tone(seconds, rate, channels, hz);
    // The encoder takes a count of frames, so the interleaved sample count is divided by the
    // channel count.
    EXPECT_TRUE(
        encoder->write(samples.data(), static_cast<std::int64_t>(samples.size() / channels)));
    EXPECT_TRUE(encoder->finish());
    return path;
}

struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;
    // Zero channels, as after a failed open, counts as zero frames instead of dividing by zero.
    std::int64_t frames() const { return channels ? std::ssize(samples) / channels : 0; }
};

// Decodes the whole file into interleaved 16-bit samples; the rate and channel count are passed to
// the decoder, and the result records whatever rate and channels it then reports.
Decoded decodeAll(const fs::path& path, int rate = 0, int channels = 0) {
    Decoded out;
    std::string error;
    auto decoder = AudioDecoder::open(path, rate, channels, &error);
    EXPECT_TRUE(decoder) << path << ": " << error;
    if (!decoder) return out;
    out.rate = decoder->sampleRate();
    out.channels = decoder->channels();
    std::vector<std::int16_t> block(4096 * static_cast<std::size_t>(out.channels));
    // Each read returns frames, not samples, so n frames append n times channels samples; a read
    // of zero or less ends the loop.
    for (std::int64_t n; (n = decoder->read(block.data(), 4096)) > 0;)
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + n * out.channels);
    return out;
}

// The frequency of the first channel.
double frequencyOf(const Decoded& d) {
    // Only channel 0 is measured; every tone here repeats the same value in each channel.
    const auto first = sondrift::testing::channelFrames(d.samples, d.channels, 0);
    return sondrift::testing::measureFrequency(first.data(), first.size(), d.rate);
}

// Big-endian 32-bit read, as AIFF chunk headers use; le32 and le16 below read the little-endian
// fields of a WAVE header.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}

// What the AIFC file's header says, read from its bytes.
struct AifcHeader {
    std::string form, compression;
    int channels = 0;
    double sampleRate = 0;
};

// Walks the chunks after the 12-byte FORM header and decodes COMM only; a file too short or not
// starting with FORM returns empty fields, which the header checks then fail.
AifcHeader readAifc(const fs::path& path) {
    AifcHeader h;
    std::string b = contents(path);
    if (b.size() < 12 || b.compare(0, 4, "FORM") != 0) return h;
    h.form = b.substr(8, 4);
    for (std::size_t at = 12; at + 8 <= b.size();) {
        std::string id = b.substr(at, 4);
        std::uint32_t size = be32(b, at + 4);
        // COMM body layout: channels (2 bytes), frame count (4), sample size (2), rate as 80-bit
        // extended (10), then the 4-byte compression type at offset 18, so 22 bytes must be
        // present.
        if (id == "COMM" && at + 8 + 22 <= b.size()) {
            std::size_t c = at + 8;
            h.channels = (std::uint8_t(b[c]) << 8) | std::uint8_t(b[c + 1]);
            // 80-bit extended: sign and exponent, then a 64-bit mantissa with explicit 1.
            int exponent = ((std::uint8_t(b[c + 8]) & 0x7F) << 8) | std::uint8_t(b[c + 9]);
            std::uint64_t mantissa = (std::uint64_t(be32(b, c + 10)) << 32) | be32(b, c + 14);
            // The mantissa keeps its integer bit at position 63, so the value is the mantissa
            // times 2 to the unbiased exponent minus 63; for 44100 the exponent is 16398 and the
            // mantissa is 44100 shifted left 48, giving ldexp(44100·2^48, −48) = 44100.
            h.sampleRate = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
            h.compression = b.substr(c + 18, 4);
        }
        // Chunks are padded to an even length, so an odd size skips one extra byte.
        at += 8 + size + (size & 1);
    }
    return h;
}

// One conversion through the entry, run to its end on the manual clock's loop.
struct Outcome {
    int answers = 0;
    bool ok = false;
    bool onMainThread = true;
    bool answeredBeforeReturn = false;
};

// Starts one conversion, notes whether the completion already ran before the call returned, then
// drains the loop so any posted answer arrives before the outcome is read.
Outcome convert(TestEnvironment& env, const fs::path& input, const std::string& name, int type) {
    Outcome outcome;
    AudioConverter::convertWithInputFile(input, name, type, [&outcome](bool ok) {
        ++outcome.answers;
        outcome.ok = ok;
        // Starts true and can only turn false, so a single answer off the main thread fails the
        // check.
        outcome.onMainThread = outcome.onMainThread && core::MainQueue::isMainThread();
    });
    outcome.answeredBeforeReturn = outcome.answers > 0;
    env.runUntilIdle();
    return outcome;
}

// Names only, in a set, so the comparisons ignore directory order.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

void expectAnsweredOnce(const Outcome& o, bool ok) {
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.ok, ok);
    EXPECT_TRUE(o.onMainThread);
    EXPECT_FALSE(o.answeredBeforeReturn) << "the completion must be posted, never called inline";
}

class AudioConverterTest : public ::testing::Test {
  protected:
    TestEnvironment env;
    // Only a path; tests that need the take create it with makeM4a.
    fs::path input = env.caches() / "take.m4a";
};

TEST_F(AudioConverterTest, TypeZeroCopiesTheInputUnchanged) {
    makeM4a(input, 0.5);
    Outcome o = convert(env, input, "copy", AudioConverter::kTypeM4a);
    expectAnsweredOnce(o, true);
    // Byte equality with the input shows type 0 is a plain copy, not a re-encode.
    EXPECT_EQ(contents(env.documents() / "copy.m4a"), contents(input));
    EXPECT_EQ(listing(env.documents()), std::set<std::string>{"copy.m4a"});
}

TEST_F(AudioConverterTest, AMissingInputAnswersNoAndLeavesNoFile) {
    for (int type : {0, 1, 2}) {
        Outcome o = convert(env, env.caches() / "missing.m4a", "out", type);
        expectAnsweredOnce(o, false);
    }
    // Every type, including the plain copy, must fail before creating anything.
    EXPECT_TRUE(fs::is_empty(env.documents()));
    EXPECT_TRUE(fs::is_empty(env.tmp())) << "no staging file is left behind";
}

TEST_F(AudioConverterTest, TypeOneWritesAifcWithIma4CompleteWhenYesArrives) {
    makeM4a(input, 1.0, 48000, 1, 440);
    const fs::path output = env.documents() / "clip.aif";
    AifcHeader header;
    Decoded written;
    int answers = 0;
    AudioConverter::convertWithInputFile(input, "clip", AudioConverter::kTypeAif, [&](bool ok) {
        ++answers;
        EXPECT_TRUE(ok);
        // Read at once, as the library would list and
        // play it.
        header = readAifc(output);
        written = decodeAll(output);
    });
    env.runUntilIdle();
    ASSERT_EQ(answers, 1);
    // The mono 48000 Hz take must come out as stereo at 44100 Hz, as the MP3 test also expects.
    EXPECT_EQ(header.form, "AIFC");
    EXPECT_EQ(header.compression, "ima4");
    EXPECT_EQ(header.channels, 2);
    EXPECT_DOUBLE_EQ(header.sampleRate, 44100.0);
    EXPECT_EQ(written.rate, 44100);
    EXPECT_EQ(written.channels, 2);
    // The source is decoded at the output's rate and channels so that the two frame counts compare
    // directly.
    Decoded source = decodeAll(input, 44100, 2);
    EXPECT_LE(std::abs(written.frames() - source.frames()), kImaBlockFrames);
    EXPECT_NEAR(frequencyOf(written), 440, 5);
}

TEST_F(AudioConverterTest, TheWaveStepPutsTheSamplesAtByte4096) {
    makeM4a(input, 1.5, 48000, 1, 440);
    const fs::path wave = env.tmp() / "take.wav";
    // An existing file at the working path must be replaced, not kept or appended to.
    writeBytes(wave, "an older working file");

    auto written = AudioConverter::writeWaveFile(input, wave);
    ASSERT_TRUE(written) << written.error();

    std::string b = contents(wave);
    ASSERT_GT(b.size(), 4096u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(le16(b, 20), 1);  // integer PCM
    EXPECT_EQ(le16(b, 22), 2);  // stereo
    EXPECT_EQ(le32(b, 24), 44100u);
    EXPECT_EQ(le16(b, 34), 16);
    // Samples begin at byte 4096, so the data chunk's id sits at 4088 and its size at 4092, and
    // that size must cover every byte to the end of the file.
    EXPECT_EQ(b.substr(4088, 4), "data") << "the samples start at byte 4096";
    EXPECT_EQ(le32(b, 4092), b.size() - 4096);
    Decoded source = decodeAll(input, 44100, 2);
    // Stereo 16-bit frames are 4 bytes each, so the data size over 4 is the frame count, which
    // must match the source decoded at the same rate and channels.
    EXPECT_EQ(static_cast<std::int64_t>(le32(b, 4092) / 4), source.frames());
}

TEST_F(AudioConverterTest, TypeTwoWritesAnMp3AndLeavesNoWorkingFile) {
    makeM4a(input, 1.5, 48000, 1, 440);
    // A file of the working file's name beside the input is the user's, not the converter's.
    const fs::path beside = env.caches() / "take.wav";
    writeBytes(beside, "a file of the user's");

    Outcome o = convert(env, input, "song", AudioConverter::kTypeMp3);
    expectAnsweredOnce(o, true);

    Decoded mp3 = decodeAll(env.documents() / "song.mp3");
    EXPECT_EQ(mp3.rate, 44100);
    EXPECT_EQ(mp3.channels, 2);
    // The length is checked only to 0.1 s, about 4410 frames at this rate.
    EXPECT_NEAR(static_cast<double>(mp3.frames()) / 44100, 1.5, 0.1);
    EXPECT_NEAR(frequencyOf(mp3), 440, 5);
    EXPECT_EQ(listing(env.documents()), std::set<std::string>{"song.mp3"});
    // Caches must still hold exactly the input and the user's take.wav, whose bytes are checked
    // unchanged next.
    EXPECT_EQ(listing(env.caches()), (std::set<std::string>{"take.m4a", "take.wav"}));
    EXPECT_EQ(contents(beside), "a file of the user's");
    EXPECT_TRUE(fs::is_empty(env.tmp())) << "the WAVE working file is gone";
    EXPECT_EQ(AudioConverter::sharedConverter().sampleRate(), 44100);
}

TEST_F(AudioConverterTest, AFailedConversionLeavesNoWorkingFile) {
    makeM4a(input, 0.5);
    // A folder where the result should go: every step runs, and only storing it fails.
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        const fs::path blocked =
            env.documents() / (std::string("blocked.") + AudioConverter::extensionForType(type));
        // A directory with a file inside stands at the output path, so storing fails while the
        // directory and its contents must survive.
        fs::create_directory(blocked);
        fs::path inside = blocked / "kept";
        writeBytes(inside, "kept");
        expectAnsweredOnce(convert(env, input, "blocked", type), false);
        EXPECT_EQ(contents(inside), "kept");
        EXPECT_TRUE(fs::is_empty(env.tmp())) << listing(env.tmp()).size() << " files left";
    }
    // Across all three types nothing was added beside the input.
    EXPECT_EQ(listing(env.caches()), std::set<std::string>{"take.m4a"});
}

// LAME's answer for a file that gives it no frames: only what its flush produces, with the
// tag frame at its start filled in.
std::string flushOnly() {
    // Builds the expected bytes with LAME itself at 44100 Hz and vbr_mtrh, flushing without
    // encoding any samples, then overwrites the start with the tag frame when the tag fits within
    // the flushed bytes; a negative flush result counts as no bytes.
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_VBR(lame, vbr_mtrh);
    lame_init_params(lame);
    std::vector<unsigned char> buffer(AudioConverter::kMp3BufferBytes);
    int n = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    std::vector<unsigned char> tag(2880);
    std::size_t tagBytes = lame_get_lametag_frame(lame, tag.data(), tag.size());
    lame_close(lame);
    std::string bytes(reinterpret_cast<char*>(buffer.data()), std::max(n, 0));
    if (tagBytes <= bytes.size())
        bytes.replace(0, tagBytes, reinterpret_cast<char*>(tag.data()), tagBytes);
    return bytes;
}

TEST_F(AudioConverterTest, AWaveOfAtMost4096BytesGivesTheFlushOnly) {
    const std::string expected = flushOnly();
    // 0 bytes, a minimal header with 1000 frames (4044 bytes), and exactly 4096 bytes.
    for (std::size_t frames : {std::size_t{0}, std::size_t{1000}, std::size_t{1013}}) {
        const fs::path wave = env.caches() / "short.wav";
        const fs::path mp3 = env.documents() / "short.mp3";
        if (frames == 0) {
            writeBytes(wave, "");
        } else {
            media::WaveWriter writer;
            ASSERT_TRUE(writer.open(wave, 44100, 2));
            auto samples = tone(static_cast<double>(frames) / 44100, 44100, 2, 1000);
            ASSERT_TRUE(writer.write(samples.data(), static_cast<std::int64_t>(frames)));
            ASSERT_TRUE(writer.close());
        }
        // 1000 stereo 16-bit frames are 4000 bytes plus a 44-byte header, 4044; 1013 frames give
        // 4052 + 44 = 4096, the top of the range, and each case must give exactly the flush-only
        // bytes.
        ASSERT_LE(fs::file_size(wave), 4096u);
        // Calls the MP3 step directly with the WAVE file rather than going through the entry.
        auto answer = AudioConverter::sharedConverter().convertMP3WithInputFile(wave, mp3);
        EXPECT_TRUE(answer) << answer.error();
        EXPECT_EQ(contents(mp3), expected) << fs::file_size(wave) << "-byte WAVE";
    }
}

// What ffprobe, as players do, reads as the file's length.
double ffprobeDuration(const fs::path& path) {
    // The path is wrapped in single quotes for the shell; a failed pipe or no output line gives
    // -1, which fails the near check.
    std::string command =
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::atof(line) : -1;
}

TEST_F(AudioConverterTest, TheMp3TellsItsLengthInItsTag) {
    if (!sondrift::testing::commandExists("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    const fs::path wave = env.caches() / "long.wav";
    sondrift::testing::writeWav(wave, tone(7.3, 44100, 2, 440), 44100, 2);
    // 7.3 s at 44100 Hz is 321930 frames; the tag must carry that length to within 0.05 s.
    Outcome o = convert(env, wave, "long", AudioConverter::kTypeMp3);
    expectAnsweredOnce(o, true);
    const fs::path mp3 = env.documents() / "long.mp3";
    EXPECT_NEAR(ffprobeDuration(mp3), 7.3, 0.05);
    // The first frame is LAME's tag ("Info" or "Xing" after the side information).
    const std::string b = contents(mp3);
    // find returns npos when absent, which is never below 64, so one of the two tag words must
    // appear near the start.
    EXPECT_TRUE(b.find("Xing") < 64 || b.find("Info") < 64);
}

TEST_F(AudioConverterTest, RefusedNamesAnswerNoAndTouchNothing) {
    makeM4a(input, 0.3);
    // A file already holding the refused name must keep its bytes.
    writeBytes(env.documents() / "Müsik.mp3", "old");
    const std::string inputBytes = contents(input);
    struct Case {
        std::string name;
        int type;
    };
    // Every case is refused: a non-ASCII name for MP3, names with a slash or newline, empty and
    // dot names, and 252 bytes, which with ".mp3" makes 256.
    const Case cases[] = {
        {"Müsik", AudioConverter::kTypeMp3},
        {"../x", 0},
        {"../x", 2},
        {"a/b", 1},
        {"", 0},
        {"", 2},
        {".", 0},
        {"..", 1},
        {"a\nb", 0},
        {std::string(252, 'a'), 2},
    };
    for (const auto& c : cases) {
        Outcome o = convert(env, input, c.name, c.type);
        SCOPED_TRACE("name \"" + c.name + "\", type " + std::to_string(c.type));
        expectAnsweredOnce(o, false);
    }
    EXPECT_EQ(contents(env.documents() / "Müsik.mp3"), "old");
    EXPECT_EQ(listing(env.documents()), std::set<std::string>{"Müsik.mp3"});
    // These look for "../x" having been written into home.
    EXPECT_FALSE(fs::exists(env.home() / "x.m4a"));
    EXPECT_FALSE(fs::exists(env.home() / "x.mp3"));
    EXPECT_FALSE(fs::exists(env.caches() / "take.wav")) << "refused before any step ran";
    EXPECT_TRUE(fs::is_empty(env.tmp()));
    EXPECT_EQ(contents(input), inputBytes);
}

TEST_F(AudioConverterTest, NonAsciiNamesAreRefusedForMp3Only) {
    makeM4a(input, 0.3);
    for (int type : {AudioConverter::kTypeM4a, AudioConverter::kTypeAif}) {
        // The same name that type 2 refused above is accepted for copies and AIFC.
        expectAnsweredOnce(convert(env, input, "Müsik", type), true);
    }
    EXPECT_EQ(listing(env.documents()), (std::set<std::string>{"Müsik.m4a", "Müsik.aif"}));
}

TEST_F(AudioConverterTest, SavingTwiceLeavesOneFileAndTwoTypesTwoFiles) {
    const fs::path second = env.caches() / "second.m4a";
    makeM4a(input, 0.3, 48000, 1, 440);
    // The second take differs in length, rate, channels and pitch, so its bytes and its 880 Hz
    // tone show which take the output holds.
    makeM4a(second, 0.6, 44100, 2, 880);

    expectAnsweredOnce(convert(env, input, "name", AudioConverter::kTypeM4a), true);
    expectAnsweredOnce(convert(env, second, "name", AudioConverter::kTypeM4a), true);
    EXPECT_EQ(listing(env.documents()), std::set<std::string>{"name.m4a"});
    // Saving again under the same name and type replaces the first output with the second.
    EXPECT_EQ(contents(env.documents() / "name.m4a"), contents(second));

    expectAnsweredOnce(convert(env, input, "name", AudioConverter::kTypeMp3), true);
    expectAnsweredOnce(convert(env, second, "name", AudioConverter::kTypeMp3), true);
    EXPECT_EQ(listing(env.documents()), (std::set<std::string>{"name.m4a", "name.mp3"}));
    // 880 Hz rather than 440 shows the second MP3 replaced the first.
    EXPECT_NEAR(frequencyOf(decodeAll(env.documents() / "name.mp3")), 880, 10);
}

TEST_F(AudioConverterTest, OverlappingConversionsEachAnswerOnce) {
    makeM4a(input, 0.5);
    int answers[3] = {};
    bool allYes = true;
    for (int type : {0, 1, 2}) {
        // All three start before the loop runs, so their steps overlap; capturing type by value
        // keeps each answer in its own slot.
        AudioConverter::convertWithInputFile(input, "same", type, [&, type](bool ok) {
            ++answers[type];
            allYes = allYes && ok && core::MainQueue::isMainThread();
        });
    }
    env.runUntilIdle();
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 1);
    EXPECT_EQ(answers[2], 1);
    EXPECT_TRUE(allYes);
    EXPECT_EQ(listing(env.documents()),
              (std::set<std::string>{"same.m4a", "same.aif", "same.mp3"}));
}

TEST_F(AudioConverterTest, AFailureKeepsTheOldFile) {
    const fs::path notAudio = env.caches() / "broken.m4a";
    // 5000 bytes of 'x' are not audio, so types 1 and 2 fail while decoding.
    writeBytes(notAudio, std::string(5000, 'x'));
    for (int type : {0, 1, 2}) {
        writeBytes(
            env.documents() / (std::string("kept.") + AudioConverter::extensionForType(type)),
            "old");
    }
    // Type 0 copies whatever it is given, so it fails only on a missing input.
    expectAnsweredOnce(convert(env, env.caches() / "gone.m4a", "kept", 0), false);
    expectAnsweredOnce(convert(env, notAudio, "kept", 1), false);
    expectAnsweredOnce(convert(env, notAudio, "kept", 2), false);
    for (int type : {0, 1, 2}) {
        EXPECT_EQ(contents(env.documents() /
                           (std::string("kept.") + AudioConverter::extensionForType(type))),
                  "old");
    }
    EXPECT_EQ(listing(env.documents()),
              (std::set<std::string>{"kept.m4a", "kept.aif", "kept.mp3"}));
    EXPECT_TRUE(fs::is_empty(env.tmp()));
}

TEST_F(AudioConverterTest, TheOutputMayNotBeTheInput) {
    const fs::path saved = makeM4a(env.documents() / "song.m4a", 0.3);
    const std::string bytes = contents(saved);
    // Type 0 with the name song would write documents/song.m4a, the input itself; the call must
    // answer no and leave its bytes as they were.
    expectAnsweredOnce(convert(env, saved, "song", AudioConverter::kTypeM4a), false);
    EXPECT_EQ(contents(saved), bytes);
}

TEST_F(AudioConverterTest, AnUnknownTypeAnswersNoAndRemovesNothing) {
    makeM4a(input, 0.3);
    // A file named just "name", with no extension, must survive the refusal of type 3.
    writeBytes(env.documents() / "name", "kept");
    expectAnsweredOnce(convert(env, input, "name", 3), false);
    EXPECT_EQ(contents(env.documents() / "name"), "kept");
}

TEST_F(AudioConverterTest, AWaveInputIsNotOverwrittenByItsWorkingCopy) {
    // Beside the input, and in the temporary folder where the working file itself is made.
    for (const fs::path& folder : {env.caches(), env.tmp()}) {
        SCOPED_TRACE(folder);
        // A WAVE input named take.wav, placed in each folder in turn.
        const fs::path waveInput = folder / "take.wav";
        media::WaveWriter writer;
        ASSERT_TRUE(writer.open(waveInput, 22050, 1));
        auto samples = tone(0.5, 22050, 1, 440);
        // Mono, so the sample count is the frame count.
        ASSERT_TRUE(writer.write(samples.data(), static_cast<std::int64_t>(samples.size())));
        ASSERT_TRUE(writer.close());
        const std::string bytes = contents(waveInput);

        expectAnsweredOnce(convert(env, waveInput, "fromwave", AudioConverter::kTypeMp3), true);
        // After the MP3 conversion the input's bytes and its folder's listing are unchanged.
        EXPECT_EQ(contents(waveInput), bytes);
        EXPECT_EQ(listing(folder), std::set<std::string>{"take.wav"});
        EXPECT_NEAR(
            static_cast<double>(decodeAll(env.documents() / "fromwave.mp3").frames()) / 44100,
            0.5, 0.1);
        fs::remove(waveInput);
    }
}

// checkOutputName reports the problem without converting: non-ASCII matters only for type 2, and
// 251 a's plus ".mp3" is 255 bytes and passes while 252 makes 256 and fails.
TEST(AudioConverterNames, ScreensCheckNamesWithTheConvertersRules) {
    using Problem = core::FileNameValidator::Problem;
    EXPECT_EQ(AudioConverter::checkOutputName("Song", 2), Problem::None);
    EXPECT_EQ(AudioConverter::checkOutputName("Müsik", 2), Problem::NotAscii);
    EXPECT_EQ(AudioConverter::checkOutputName("Müsik", 0), Problem::None);
    EXPECT_EQ(AudioConverter::checkOutputName("a/b", 1), Problem::Slash);
    EXPECT_EQ(AudioConverter::checkOutputName(std::string(251, 'a'), 2), Problem::None);
    EXPECT_EQ(AudioConverter::checkOutputName(std::string(252, 'a'), 2), Problem::TooLong);
}

}  // namespace
}  // namespace sondrift::kit
