/*
 * Tests offline song recognition. Songs in a music folder are fingerprinted into a
 * FingerprintCatalogue, an SQLite file with a pair index beside it. GnMusicId turns a take into
 * fingerprint text and looks it up there, returning albums and matched tracks. Helpers build
 * synthetic songs and degrade six-second takes with noise, another song, a phone band, speed, a
 * room and codecs, checking the match and its position. Other tests check that unknown audio finds
 * no album, and how indexing follows folder changes, restarts, damaged or outdated stores and
 * concurrent passes. Lookups answer only after update or startIndexing has built the catalogue;
 * before that they report NoCatalogue.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <unordered_map>

#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/Resample.h"
#include "platform/media/SongTags.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnManager.h"
#include "platform/services/GnMusicId.h"
#include "platform/services/LandmarkFingerprinter.h"
#include "platform/services/LandmarkIndex.h"
#include "platform/services/MusicFolderScan.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/DamagedStores.h"

using namespace sondrift;
using services::CatalogueMatch;
using services::FingerprintCatalogue;
using services::GnError;
using services::GnErrorCode;
using services::GnFingerprintType;
using services::GnMusicId;
namespace fs = std::filesystem;

namespace {

// Every synthetic song and take is mono 16-bit at this rate, and positions in seconds become
// sample counts by multiplying by it.
constexpr int kRate = 44100;

using sondrift::testing::tinySong;

std::vector<std::int16_t> slice(const std::vector<std::int16_t>& song, double start, double seconds) {
    // Start and length are converted by truncation: a 6 s slice at 63.3 s starts at sample 2791530
    // and keeps 264600 samples. The caller must keep start plus length within the song.
    auto first = static_cast<std::size_t>(start * kRate);
    auto count = static_cast<std::size_t>(seconds * kRate);
    return std::vector<std::int16_t>(song.begin() + first, song.begin() + first + count);
}

std::vector<std::int16_t> withNoise(std::vector<std::int16_t> clip, double snrDb, unsigned seed) {
    // Gaussian noise gets a standard deviation of the clip's RMS over 10^(snrDb/20): 5 dB gives
    // RMS/1.78 and -10 dB gives RMS×3.16. The fixed seed makes each case repeatable, and sums are
    // clamped to 16 bits.
    double signal = sondrift::testing::rmsLevel(clip.data(), clip.size());
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, signal / std::pow(10.0, snrDb / 20.0));
    for (auto& sample : clip)
        sample = static_cast<std::int16_t>(std::clamp(sample + noise(random), -32768.0, 32767.0));
    return clip;
}

// Another sound as loud as the take's less snrDb (a room where other music plays).
std::vector<std::int16_t> mixedWith(std::vector<std::int16_t> clip, const std::vector<std::int16_t>& other, double snrDb) {
    // The gain makes the other sound's RMS equal the take's RMS over 10^(snrDb/20), so -6 dB makes
    // it about twice as loud. The max with 1 keeps a silent other from dividing by zero. Only the
    // overlap of the two is mixed.
    double gain = sondrift::testing::rmsLevel(clip.data(), clip.size()) /
                  std::max(1.0, sondrift::testing::rmsLevel(other.data(), other.size())) / std::pow(10.0, snrDb / 20.0);
    for (std::size_t i = 0; i < clip.size() && i < other.size(); ++i)
        clip[i] = static_cast<std::int16_t>(std::clamp(clip[i] + gain * other[i], -32768.0, 32767.0));
    return clip;
}

// A take through a phone: 300-3400 Hz, two second-order high-passes and low-passes
// (Butterworth, bilinear transform) in a row.
std::vector<std::int16_t> bandLimited(const std::vector<std::int16_t>& clip) {
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run(double x) {
            double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    };
    auto make = [](double hz, bool highPass) {
        // Bilinear-transform coefficients with k = tan(pi·f/fs) and q = 1/sqrt 2; at 300 Hz, k is
        // about 0.0214. High-pass and low-pass share the denominator terms a1 and a2.
        double k = std::tan(M_PI * hz / kRate), q = M_SQRT1_2, norm = 1 / (1 + k / q + k * k);
        Biquad f{};
        if (highPass) f.b0 = norm, f.b1 = -2 * norm, f.b2 = norm;
        else f.b0 = k * k * norm, f.b1 = 2 * k * k * norm, f.b2 = k * k * norm;
        f.a1 = 2 * (k * k - 1) * norm;
        f.a2 = (1 - k / q + k * k) * norm;
        return f;
    };
    // Two identical sections per edge give fourth-order slopes at 300 Hz and 3400 Hz.
    Biquad filters[] = {make(300, true), make(300, true), make(3400, false), make(3400, false)};
    std::vector<std::int16_t> out(clip.size());
    for (std::size_t i = 0; i < clip.size(); ++i) {
        double value = clip[i];
        for (Biquad& filter : filters) value = filter.run(value);
        out[i] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
    return out;
}

// A take played `speed` times as fast as the song (pitch and tempo, as a turntable).
std::vector<std::int16_t> atSpeed(const std::vector<std::int16_t>& source, double speed) {
    // The resampler is told the source runs at kRate×speed and asked for kRate, which shortens or
    // stretches it: at 1.02 a 6.5 s slice becomes about 6.37 s, and at 0.98 about 6.63 s.
    std::vector<float> resampled =
        media::resampleMono(source.data(), source.size(), static_cast<int>(std::lround(kRate * speed)), kRate);
    std::vector<std::int16_t> take(resampled.size());
    for (std::size_t i = 0; i < take.size(); ++i)
        take[i] = static_cast<std::int16_t>(std::lround(std::clamp(resampled[i], -1.0f, 0.99f) * 32768));
    // Takes are cut to at most six seconds, the length the other cases use.
    take.resize(std::min<std::size_t>(take.size(), 6 * kRate));
    return take;
}

// A room: four feedback combs and two all-passes (a Schroeder reverberator), about 0.8 s of
// tail, mixed half and half with the dry take.
std::vector<std::int16_t> reverberated(const std::vector<std::int16_t>& clip) {
    // Comb delays of 1422 to 1617 samples (about 32 to 37 ms) with feedback 0.84 feed all-passes
    // of 225 and 556 samples with gain 0.5; each comb adds a quarter of its line to the wet sum.
    const std::size_t combs[] = {1557, 1617, 1491, 1422}, allpasses[] = {225, 556};
    std::vector<double> wet(clip.size(), 0.0);
    for (std::size_t delay : combs) {
        std::vector<double> line(clip.size(), 0.0);
        for (std::size_t i = 0; i < clip.size(); ++i) {
            line[i] = clip[i] + (i >= delay ? 0.84 * line[i - delay] : 0.0);
            wet[i] += 0.25 * line[i];
        }
    }
    for (std::size_t delay : allpasses) {
        std::vector<double> out(wet.size(), 0.0);
        for (std::size_t i = 0; i < wet.size(); ++i)
            out[i] = -0.5 * wet[i] + (i >= delay ? wet[i - delay] + 0.5 * out[i - delay] : 0.0);
        wet.swap(out);
    }
    // The peak starts at 1 so a silent clip is not divided by zero, and the mix is scaled so its
    // largest sample is 30000.
    double peak = 1;
    for (std::size_t i = 0; i < clip.size(); ++i) peak = std::max(peak, std::fabs(0.5 * clip[i] + 0.5 * wet[i] / 4));
    std::vector<std::int16_t> out(clip.size());
    for (std::size_t i = 0; i < clip.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround((0.5 * clip[i] + 0.5 * wet[i] / 4) * 30000.0 / peak));
    return out;
}

// The take coded by ffmpeg (`codec` at 64 kbit/s in `container`) and decoded back.
std::vector<std::int16_t> coded(const core::TestEnvironment& env, const std::vector<std::int16_t>& clip,
                                const std::string& codec, const std::string& container) {
    // Both files sit in the test's tmp folder and are overwritten (-y) on each call, so the same
    // names serve every codec case.
    fs::path wav = env.tmp() / "coded.wav", out = env.tmp() / ("coded." + container);
    sondrift::testing::writeWav(wav, clip, kRate, 1);
    EXPECT_TRUE(sondrift::testing::run("ffmpeg -v error -y -i " + wav.string() + " -c:a " + codec + " -b:a 64k " +
                                       out.string()));
    auto decoder = media::AudioDecoder::open(out, kRate, 1);
    // A decode failure returns an empty take, which callers catch by checking the take's length.
    if (!decoder) return {};
    // At most seven seconds are read, more than a six-second take needs, and a negative read count
    // becomes an empty take.
    std::vector<std::int16_t> take(static_cast<std::size_t>(kRate * 7));
    std::int64_t read = decoder->read(take.data(), static_cast<std::int64_t>(take.size()));
    take.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
    return take;
}

// The songs every test shares, made once: A (75 s), B and C (30 s) for the catalogue, D
// (30 s) held out of it, E (20 s) to replace one of them.
struct Corpus {
    std::vector<std::int16_t> a, b, c, d, e;
};
const Corpus& corpus() {
    // Built on the first call and shared by the tests after it; tinySong takes a seed and a length
    // in seconds.
    static const Corpus songs{tinySong(1, 75), tinySong(2, 30), tinySong(3, 30), tinySong(4, 30), tinySong(5, 20)};
    return songs;
}

struct Identified {
    bool answered = false;  // a response came (with or without albums)
    GnError error;
    std::string title;
    fs::path path;
    // Stays -1 unless a track was matched, so a position check then fails instead of passing near
    // zero.
    double positionSeconds = -1;
    std::string albumTitle;
    std::string trackNumber;
    std::size_t albums = 0;
};

// Runs a take through the kit the way the recognition screen does: 1024-frame writes until the
// kit says the fingerprint is complete, then the lookup.
Identified identify(GnMusicId& musicId, const std::vector<std::int16_t>& take, std::uint32_t rate = kRate) {
    Identified result;
    GnError error;
    EXPECT_TRUE(musicId.fingerprintBegin(GnFingerprintType::Stream6, rate, 16, 1, &error));
    // Each write passes a byte count of frames × 2 for 16-bit mono. A true return means the
    // fingerprint is complete, so the rest of the take is not sent. The last block may be shorter
    // than 1024 frames.
    for (std::size_t at = 0; at < take.size(); at += 1024) {
        std::size_t frames = std::min<std::size_t>(1024, take.size() - at);
        if (musicId.fingerprintWrite(take.data() + at, frames * 2, &error)) break;
    }
    musicId.fingerprintEnd(&error);
    auto response = musicId.findAlbumsWithFingerprintData(musicId.fingerprintDataGet(),
                                                          GnFingerprintType::Stream6, &result.error);
    // Without a response, answered stays false and the error says why, such as NoCatalogue. A
    // response with zero albums still counts as answered.
    if (!response) return result;
    result.answered = true;
    result.albums = response->albums().size();
    if (result.albums == 0) return result;
    // Only the first album and its first matched track are read.
    const auto& album = *response->albums()[0];
    result.albumTitle = album.title()->display();
    if (album.tracksMatched().empty()) return result;
    const auto& track = *album.tracksMatched()[0];
    result.title = track.title()->display();
    result.path = track.assetPath();
    // matchPosition is in milliseconds.
    result.positionSeconds = track.matchPosition() / 1000.0;
    result.trackNumber = track.trackNumber();
    return result;
}

class RecognitionEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh home with a, b and c in the music folder; the catalogue in the
        // caches holds nothing until a test updates it.
        fs::create_directories(env.music());
        sondrift::testing::writeWav(env.music() / "a.wav", corpus().a, kRate, 1);
        sondrift::testing::writeWav(env.music() / "b.wav", corpus().b, kRate, 1);
        sondrift::testing::writeWav(env.music() / "c.wav", corpus().c, kRate, 1);
        catalogue = std::make_shared<FingerprintCatalogue>(env.caches() / FingerprintCatalogue::kFileName,
                                                           env.music());
        // The first two constructor arguments are null in every test here, and lookups are
        // answered from the catalogue passed third.
        musicId = std::make_unique<GnMusicId>(nullptr, nullptr, catalogue);
    }

    core::TestEnvironment env;
    std::shared_ptr<FingerprintCatalogue> catalogue;
    std::unique_ptr<GnMusicId> musicId;
};

}  // namespace

TEST_F(RecognitionEngineTest, ClipOfACatalogueSongIsFoundAtItsPosition) {
    // The take at 63.3 s must be placed within 0.1 s, that is 4410 samples.
    catalogue->update(2);
    Identified found = identify(*musicId, slice(corpus().a, 63.3, 6));
    EXPECT_FALSE(found.error.isError());
    ASSERT_EQ(found.albums, 1u);
    EXPECT_EQ(found.path, env.music() / "a.wav");
    EXPECT_EQ(found.title, "a") << "the file's stem stands in for a missing title tag";
    EXPECT_NEAR(found.positionSeconds, 63.3, 0.1);
}

TEST_F(RecognitionEngineTest, DegradedTakesStillMatch) {
    catalogue->update(2);
    const auto clip = slice(corpus().a, 63.3, 6);
    struct Case {
        const char* name;
        std::vector<std::int16_t> take;
        std::uint32_t rate;
    };
    std::vector<Case> cases;
    {
        auto quieter = clip;
        // Integer division by 20 lowers the level by 20·log10(20), about 26 dB.
        for (auto& sample : quieter) sample = static_cast<std::int16_t>(sample / 20);  // -26 dB
        cases.push_back({"quieter", quieter, kRate});
    }
    cases.push_back({"noisier (5 dB SNR)", withNoise(clip, 5, 9), kRate});
    {
        auto longer = slice(corpus().a, 63.3, 6.5);
        // Resampled from 44100 to 48000 Hz, 6.5 s gives 312000 samples. identify is told the 48
        // kHz rate, so positions stay in seconds.
        std::vector<float> resampled = media::resampleMono(longer.data(), longer.size(), kRate, 48000);
        std::vector<std::int16_t> take(resampled.size());
        for (std::size_t i = 0; i < take.size(); ++i)
            take[i] = static_cast<std::int16_t>(std::lround(std::clamp(resampled[i], -1.0f, 0.99f) * 32768));
        cases.push_back({"resampled to 48 kHz", take, 48000});
    }
    // The mp3 case runs only where the lame command exists; the other cases always run.
    if (sondrift::testing::commandExists("lame")) {
        fs::path wav = env.tmp() / "clip.wav", mp3 = env.tmp() / "clip.mp3";
        sondrift::testing::writeWav(wav, clip, kRate, 1);
        ASSERT_TRUE(sondrift::testing::run("lame --quiet -b 64 " + wav.string() + " " + mp3.string()));
        auto decoder = media::AudioDecoder::open(mp3, kRate, 1);
        ASSERT_TRUE(decoder);
        std::vector<std::int16_t> take(static_cast<std::size_t>(kRate * 7));
        // The decoder returns kRate mono, so the take compares directly with the song.
        std::int64_t read = decoder->read(take.data(), static_cast<std::int64_t>(take.size()));
        take.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
        // The encoder's delay shifts the take by a few milliseconds, well within the tolerance.
        cases.push_back({"64 kbps mp3", take, kRate});
    }
    for (const Case& c : cases) {
        Identified found = identify(*musicId, c.take, c.rate);
        EXPECT_EQ(found.path, env.music() / "a.wav") << c.name;
        EXPECT_NEAR(found.positionSeconds, 63.3, 0.1) << c.name;
    }
}

// What a phone's microphone, a room and a codec do to a take, one at a time and together.
TEST_F(RecognitionEngineTest, TakesThroughAPhoneARoomAndACodecStillMatch) {
    catalogue->update(2);
    const auto clip = slice(corpus().a, 40.2, 6);
    // The 6.5 s slice feeds the speed cases, whose resampling shortens or stretches it before
    // atSpeed cuts it to six seconds.
    const auto longer = slice(corpus().a, 40.2, 6.5);
    struct Case {
        std::string name;
        std::vector<std::int16_t> take;
        double tolerance = 0.1;
    };
    // Speed cases get a 0.15 s tolerance and the rest keep Case's 0.1 s default. The combined case
    // applies the phone band, then the room, then 5 dB noise.
    std::vector<Case> cases{
        {"noise at 0 dB SNR", withNoise(clip, 0, 4)},
        {"noise at -5 dB SNR", withNoise(clip, -5, 4)},
        {"noise at -10 dB SNR", withNoise(clip, -10, 4)},
        {"a song outside the catalogue as loud", mixedWith(clip, slice(corpus().d, 12, 6), 0)},
        {"a song outside the catalogue 6 dB louder", mixedWith(clip, slice(corpus().d, 12, 6), -6)},
        {"band-limited to 300-3400 Hz", bandLimited(clip)},
        {"2 % slow", atSpeed(longer, 0.98), 0.15},
        {"2 % fast", atSpeed(longer, 1.02), 0.15},
        {"1 % fast (between the speeds tried first)", atSpeed(longer, 1.01), 0.15},
        {"reverberated", reverberated(clip)},
        {"band-limited, reverberated, noise at 5 dB", withNoise(reverberated(bandLimited(clip)), 5, 6)},
    };
    if (sondrift::testing::commandExists("ffmpeg")) {
        cases.push_back({"64 kbps AAC", coded(env, clip, "aac", "m4a")});
        cases.push_back({"band-limited 64 kbps mp3", coded(env, bandLimited(clip), "libmp3lame", "mp3")});
    }
    for (const Case& c : cases) {
        // Each take, coded ones included, must still hold at least 5.9 s (260190 samples) before
        // it is identified, so a failed encode shows up here by name.
        ASSERT_GE(c.take.size(), std::size_t(5.9 * kRate)) << c.name;
        Identified found = identify(*musicId, c.take);
        EXPECT_EQ(found.path, env.music() / "a.wav") << c.name;
        EXPECT_NEAR(found.positionSeconds, 40.2, c.tolerance) << c.name;
    }
}

TEST_F(RecognitionEngineTest, SongsOutsideTheCatalogueNoiseAndSilenceFindNoAlbum) {
    catalogue->update(2);
    // The noise is uniform over ±12000, drawn from a fixed seed.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> white(-12000, 12000);
    std::vector<std::int16_t> noise(6 * kRate);
    for (auto& sample : noise) sample = static_cast<std::int16_t>(white(random));
    struct Case {
        const char* name;
        std::vector<std::int16_t> take;
    };
    // Every case must be answered with no error and zero albums: unknown audio is a normal empty
    // result, unlike the NoCatalogue error. The short take is 441 samples (0.01 s).
    const Case cases[] = {
        {"held-out song", slice(corpus().d, 10, 6)},
        {"held-out song, later", slice(corpus().d, 20, 6)},
        {"held-out song, noisy", withNoise(slice(corpus().d, 15, 6), 0, 8)},
        {"held-out song, very noisy", withNoise(slice(corpus().d, 15, 6), -10, 8)},
        {"held-out song over another part of it", mixedWith(slice(corpus().d, 2, 6), slice(corpus().d, 18, 6), 0)},
        {"held-out song, band-limited", bandLimited(slice(corpus().d, 5, 6))},
        {"held-out song, 2 % fast", atSpeed(slice(corpus().d, 3, 6.5), 1.02)},
        {"held-out song, reverberated", reverberated(slice(corpus().d, 22, 6))},
        {"white noise", noise},
        {"silence", std::vector<std::int16_t>(6 * kRate, 0)},
        {"a short take", slice(corpus().d, 0, 0.01)},
    };
    for (const Case& c : cases) {
        Identified found = identify(*musicId, c.take);
        EXPECT_TRUE(found.answered) << c.name << ": " << found.error.description;
        EXPECT_FALSE(found.error.isError()) << c.name;
        EXPECT_EQ(found.albums, 0u) << c.name;
    }
}

// A strong alignment is not enough: the take must line up with the song at one offset through
// its whole length. Takes that share material with a catalogue song only in part, or that fit
// several of its places alike (a loop two pieces share), find no album.
TEST_F(RecognitionEngineTest, AMatchMustHoldInTimeNotOnlyInStrength) {
    // A held-out piece built on the same loop as a catalogue piece: four seconds of one tune
    // looped, with its own melody on top in each piece. (Where the loop drowns the melodies,
    // the take lines up with the catalogue piece at every repeat of the loop, as a take of the
    // catalogue piece does where it repeats itself, and time does not tell them apart.)
    const std::vector<std::int16_t> loop = slice(sondrift::testing::tinySong(21, 4), 0, 4);
    // Each piece is the 4-second loop, indexed modulo its 176400 samples, at 0.9, plus a melody
    // from its own seed at 0.25, clamped to 16 bits.
    auto onLoop = [&](unsigned melodySeed, double seconds) {
        std::vector<std::int16_t> melody = sondrift::testing::tinySong(melodySeed, seconds);
        std::vector<std::int16_t> piece(melody.size());
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = static_cast<std::int16_t>(std::clamp(loop[i % loop.size()] * 0.9 + melody[i] * 0.25, -32768.0, 32767.0));
        return piece;
    };
    // Only the seed-22 piece goes into the folder, and update runs after it is written so it is
    // catalogued; the seed-23 piece stays out.
    const std::vector<std::int16_t> catalogued = onLoop(22, 60), heldOut = onLoop(23, 60);
    sondrift::testing::writeWav(env.music() / "looped.wav", catalogued, kRate, 1);
    catalogue->update(2);

    // Places of song A strung together: two of three seconds, three of two.
    auto strung = [](std::initializer_list<double> starts, double seconds) {
        // Joins slices of song A end to end, so each take lasts six seconds but lines up with A at
        // more than one offset.
        std::vector<std::int16_t> take;
        for (double start : starts) {
            const auto part = slice(corpus().a, start, seconds);
            take.insert(take.end(), part.begin(), part.end());
        }
        return take;
    };
    struct Case {
        const char* name;
        std::vector<std::int16_t> take;
    };
    const Case refused[] = {
        {"two places of one song", strung({20, 50}, 3)},
        {"three places of one song", strung({10, 40, 60}, 2)},
        {"a piece on a catalogue piece's loop", slice(heldOut, 21.3, 6)},
    };
    for (const Case& c : refused) {
        Identified found = identify(*musicId, c.take);
        // Each refusal must still be an answer with zero albums; the message shows what was
        // matched instead.
        EXPECT_TRUE(found.answered) << c.name;
        EXPECT_EQ(found.albums, 0u) << c.name << ": matched " << found.path << " at " << found.positionSeconds;
    }
    // The catalogue piece itself is still found, loop and all, at its place.
    Identified found = identify(*musicId, slice(catalogued, 30.7, 6));
    EXPECT_EQ(found.path, env.music() / "looped.wav");
    EXPECT_NEAR(found.positionSeconds, 30.7, 0.1);
}

// A take of the very recording keeps the song's balance of levels where their peaks coincide,
// in noise too; another mix of the same notes (here every other note 12 dB softer) does not. In
// a noisy room that balance matches a take whose alignment alone is not clear enough.
TEST_F(RecognitionEngineTest, ATakeOfTheRecordingKeepsItsBalanceOfLevelsAnotherMixDoesNot) {
    catalogue->update(2);
    using services::LandmarkFingerprinter;
    // Skips GnMusicId: the take is resampled to the fingerprinter's own rate, its peaks are taken
    // at take density and looked up in the catalogue directly, so the match's levelSpreadDb can be
    // read.
    auto spreadOf = [&](const std::vector<std::int16_t>& take) {
        std::vector<float> samples = media::resampleMono(take.data(), take.size(), kRate, LandmarkFingerprinter::kSampleRate);
        auto peaks = LandmarkFingerprinter::peaks(samples.data(), samples.size(), LandmarkFingerprinter::kTakeDensity);
        CatalogueMatch match = catalogue->lookup(peaks);
        EXPECT_TRUE(match.candidate && match.candidate->path == env.music() / "a.wav");
        return match.levelSpreadDb;
    };
    const auto clip = slice(corpus().a, 40.2, 6);
    auto remixed = clip;
    // i / 11025 counts quarter-seconds, and every odd quarter is divided by 4, about 12 dB down,
    // so the notes keep their places but not their levels.
    for (std::size_t i = 0; i < remixed.size(); ++i)
        if ((i / (kRate / 4)) % 2) remixed[i] = static_cast<std::int16_t>(remixed[i] / 4);
    // The clean take must spread less than 1 dB and the take with 0 dB noise less than 2.5 dB,
    // while the remix must exceed 4 dB.
    const double clean = spreadOf(clip), noisy = spreadOf(withNoise(clip, 0, 4)), other = spreadOf(remixed);
    EXPECT_GE(clean, 0.0);
    EXPECT_LT(clean, 1.0);
    EXPECT_GE(noisy, 0.0);
    EXPECT_LT(noisy, 2.5);
    EXPECT_GT(other, 4.0) << "clean " << clean << " dB, noisy " << noisy << " dB";
}

// In a room so loud that neither the alignment nor the votes stand out enough by themselves
// (white noise 19 and 22 dB louder than the song), the take still keeps the song's balance of
// levels, and is found at its place.
TEST_F(RecognitionEngineTest, ATakeInALoudRoomThatKeepsTheBalanceIsFound) {
    catalogue->update(2);
    using services::LandmarkFingerprinter;
    struct Case {
        double start, snrDb;
    };
    // Two takes at -19 and -22 dB SNR; the fixed noise seed 7 makes the scores below repeatable.
    for (const Case& c : {Case{55.7, -19}, Case{25.1, -22}}) {
        SCOPED_TRACE(c.snrDb);
        const auto take = withNoise(slice(corpus().a, c.start, 6), c.snrDb, 7);
        std::vector<float> samples = media::resampleMono(take.data(), take.size(), kRate, LandmarkFingerprinter::kSampleRate);
        auto peaks = LandmarkFingerprinter::peaks(samples.data(), samples.size(), LandmarkFingerprinter::kTakeDensity);
        const CatalogueMatch match = catalogue->lookup(peaks);
        // max(1, …) keeps a zero runner-up score from dividing by zero.
        const double ratio = double(match.score) / std::max(1, match.runnerUpScore);
        EXPECT_LT(match.alignmentZ, 20.0);
        EXPECT_LT(ratio, 3.0);
        // Alignment, vote ratio and their weighted sum all stay under these bounds, yet identify
        // below must still find the take at its place.
        EXPECT_LT(match.alignmentZ + 2 * ratio, 20.0);
        EXPECT_LE(match.levelSpreadDb, 2.5);
        Identified found = identify(*musicId, take);
        EXPECT_EQ(found.path, env.music() / "a.wav");
        EXPECT_NEAR(found.positionSeconds, c.start, 0.1);
    }
}

TEST_F(RecognitionEngineTest, TwoCopiesOfASongDoNotMakeItDoubtful) {
    // The copy holds the same content under another name, so either path is a correct answer.
    std::filesystem::copy_file(env.music() / "a.wav", env.music() / "a-copy.wav");
    catalogue->update(2);
    Identified found = identify(*musicId, slice(corpus().a, 63.3, 6));
    EXPECT_TRUE(found.path == env.music() / "a.wav" || found.path == env.music() / "a-copy.wav") << found.path;
    EXPECT_NEAR(found.positionSeconds, 63.3, 0.1);
}

TEST_F(RecognitionEngineTest, BeforeAndDuringTheFirstIndexingThereIsNoCatalogueYet) {
    // Before any update the lookup gets no response, and the NoCatalogue error's text is checked
    // exactly.
    Identified before = identify(*musicId, slice(corpus().a, 63.3, 6));
    EXPECT_FALSE(before.answered);
    EXPECT_EQ(before.error.code, GnErrorCode::NoCatalogue);
    EXPECT_EQ(before.error.localizedDescription(), "no catalogue yet");

    // During the first pass, after its first file: still no catalogue.
    int calls = 0;
    GnErrorCode during = GnErrorCode::None;
    catalogue->onProgress = [&](const services::CatalogueProgress& progress) {
        // Runs once, at the first indexing report with one file done; calls++ == 0 stops later
        // such reports from looking up again. A separate GnMusicId leaves the fixture's one
        // untouched.
        if (progress.indexing && progress.filesDone == 1 && calls++ == 0) {
            GnMusicId other(nullptr, nullptr, catalogue);
            during = identify(other, slice(corpus().a, 63.3, 6)).error.code;
        }
    };
    catalogue->update(1);
    catalogue->onProgress = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(during, GnErrorCode::NoCatalogue);
    // Once update returns, the catalogue is ready and the same take is found.
    EXPECT_TRUE(catalogue->progress().ready);
    EXPECT_EQ(identify(*musicId, slice(corpus().a, 63.3, 6)).path, env.music() / "a.wav");
}

TEST_F(RecognitionEngineTest, IndexingFollowsTheFolderIncrementally) {
    core::LogCapture log;
    auto first = catalogue->update(2);
    // All three fixture files are new on the first pass.
    EXPECT_EQ(first.added, 3u);
    EXPECT_TRUE(catalogue->progress().ready);
    EXPECT_EQ(catalogue->progress().songs, 3u);

    // Unchanged: nothing is fingerprinted again, even by a new catalogue object (a restart).
    auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    // A second object over the same database path reads what the first stored, so all three songs
    // count as unchanged.
    auto second = restarted->update(2);
    EXPECT_EQ(second.unchanged, 3u);
    EXPECT_EQ(second.added + second.changed + second.removed, 0u);
    EXPECT_TRUE(restarted->progress().ready) << "a restart answers from the stored catalogue";

    // Add D, replace B by E (another size), remove C, drop in a corrupt file.
    sondrift::testing::writeWav(env.music() / "d.wav", corpus().d, kRate, 1);
    // Song E (20 s) written over b.wav changes its size, which marks the file as changed.
    sondrift::testing::writeWav(env.music() / "b.wav", corpus().e, kRate, 1);
    fs::remove(env.music() / "c.wav");
    {
        std::ofstream broken(env.music() / "broken.mp3", std::ios::binary);
        std::mt19937 random(3);
        for (int i = 0; i < 20000; ++i) broken.put(static_cast<char>(random()));
    }
    // The expected counts are d.wav added, b.wav changed, c.wav removed, broken.mp3 skipped and
    // a.wav unchanged, leaving a, b and d: three songs.
    auto third = catalogue->update(2);
    EXPECT_EQ(third.added, 1u);
    EXPECT_EQ(third.changed, 1u);
    EXPECT_EQ(third.removed, 1u);
    EXPECT_EQ(third.skipped, 1u);
    EXPECT_EQ(third.unchanged, 1u);
    EXPECT_TRUE(log.contains("Catalogue: skipped " + (env.music() / "broken.mp3").string()));
    EXPECT_EQ(catalogue->stats().songs, 3u);

    EXPECT_EQ(identify(*musicId, slice(corpus().d, 12, 6)).path, env.music() / "d.wav");
    EXPECT_EQ(identify(*musicId, slice(corpus().c, 12, 6)).albums, 0u) << "a removed song";
    EXPECT_EQ(identify(*musicId, slice(corpus().e, 12, 6)).path, env.music() / "b.wav");
    // The old content of b.wav must be gone from the index, not merely outranked by E.
    EXPECT_EQ(identify(*musicId, slice(corpus().b, 12, 6)).albums, 0u) << "the old content of a changed file";

    // The corrupt file is remembered and not tried again until it changes.
    auto fourth = catalogue->update(2);
    EXPECT_EQ(fourth.skipped, 0u);
    EXPECT_EQ(fourth.unchanged, 4u);
}

// The number of songs whose peaks the catalogue's own file still holds.
std::int64_t songsWithPeaksInTheCatalogue(const fs::path& database) {
    // Returns -1 when the file cannot be opened or the query cannot run, so callers expecting 0 or
    // 3 see the failure. Finalize and close accept null, and close runs even after a failed open,
    // as SQLite asks, to release the handle.
    sqlite3* db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open(database.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM songs WHERE peaks IS NOT NULL", -1, &select, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(select) == SQLITE_ROW)
            count = sqlite3_column_int64(select, 0);
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return count;
}

// A catalogue whose songs came, changed and went over several passes holds the very index of one
// made from scratch over the same folder: the new index is written from the older one's peaks and
// the new songs', never from a copy of the peaks the catalogue's own file keeps.
TEST_F(RecognitionEngineTest, AnIndexAfterChangesIsTheOneMadeFromScratch) {
    // Three passes: a, b and c are added, then d, then b is replaced and c removed.
    ASSERT_EQ(catalogue->update(2).added, 3u);
    sondrift::testing::writeWav(env.music() / "d.wav", corpus().d, kRate, 1);
    ASSERT_EQ(catalogue->update(2).added, 1u);
    sondrift::testing::writeWav(env.music() / "b.wav", corpus().e, kRate, 1);
    fs::remove(env.music() / "c.wav");
    auto changes = catalogue->update(2);
    ASSERT_EQ(changes.changed, 1u);
    ASSERT_EQ(changes.removed, 1u);
    // After these changes the database itself keeps no peaks.
    EXPECT_EQ(songsWithPeaksInTheCatalogue(catalogue->databasePath()), 0);

    // A second catalogue over the same final folder (a, b holding E, and d), built in a single
    // pass, serves as the reference.
    auto scratch = std::make_shared<FingerprintCatalogue>(env.caches() / "Scratch.sqlite", env.music());
    ASSERT_EQ(scratch->update(2).added, 3u);
    // Each index file sits beside its database with the .index extension.
    auto changed = services::LandmarkIndex::open(fs::path(catalogue->databasePath()).replace_extension(".index"), nullptr);
    auto fresh = services::LandmarkIndex::open(env.caches() / "Scratch.index", nullptr);
    ASSERT_TRUE(changed && fresh);
    ASSERT_EQ(changed->songs(), 3u);
    ASSERT_EQ(fresh->songs(), 3u);
    std::vector<services::SpectralPeak> a, b;
    // s runs to 3, one past the last song, so the end of the last song's range is compared too.
    for (std::size_t s = 0; s <= 3; ++s) EXPECT_EQ(changed->start(s), fresh->start(s)) << "song " << s;
    for (std::size_t s = 0; s < 3; ++s) {
        ASSERT_TRUE(changed->storedPeaks(s, a));
        ASSERT_TRUE(fresh->storedPeaks(s, b));
        EXPECT_EQ(a, b) << "song " << s;
    }
    EXPECT_EQ(changed->landmarks(), fresh->landmarks());
    std::vector<std::uint32_t> placesOfChanged, placesOfFresh;
    // Every hash bucket is walked on both sides and its places compared in order, so the layout
    // must match exactly, not only the counts.
    for (std::uint32_t hash = 0; hash < services::LandmarkIndex::kHashes; ++hash) {
        placesOfChanged.clear(), placesOfFresh.clear();
        changed->forEachPlace(hash, [&](std::uint32_t place) { placesOfChanged.push_back(place); });
        fresh->forEachPlace(hash, [&](std::uint32_t place) { placesOfFresh.push_back(place); });
        ASSERT_EQ(placesOfChanged, placesOfFresh) << "hash " << hash;
    }
}

// A catalogue left by an older version keeps every song's peaks in its own file, beside an index of
// another format: the new index is made from those peaks at the first lookup, without fingerprinting
// a song again, and the catalogue's copies are let go.
TEST_F(RecognitionEngineTest, AnOlderCatalogueKeepsItsSongsWhenItsIndexIsMadeAnew) {
    ASSERT_EQ(catalogue->update(2).added, 3u);
    const fs::path index = fs::path(catalogue->databasePath()).replace_extension(".index");
    {
        auto pairs = services::LandmarkIndex::open(index, nullptr);
        ASSERT_TRUE(pairs);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(catalogue->databasePath().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE songs SET peaks = ? WHERE id = ?", -1, &update, nullptr), SQLITE_OK);
        std::vector<services::SpectralPeak> peaks;
        // Copies each song's stored peaks from the index back into the songs table, keyed by the
        // row id the index keeps, as an older catalogue held them.
        for (std::size_t s = 0; s < pairs->songs(); ++s) {
            ASSERT_TRUE(pairs->storedPeaks(s, peaks));
            const std::vector<std::uint8_t> blob = services::LandmarkFingerprinter::encodePeaks(peaks);
            // SQLITE_TRANSIENT makes SQLite copy the blob, since the vector is rebuilt for the
            // next song.
            sqlite3_bind_blob(update, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(update, 2, pairs->rowId(s));
            EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
            // reset lets the same statement run again for the next song, whose binds replace these
            // values.
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
    ASSERT_EQ(songsWithPeaksInTheCatalogue(catalogue->databasePath()), 3);
    // The index's format number (after its 8-byte mark) as an older version wrote it.
    std::string bytes = sondrift::testing::contentsOf(index);
    bytes[8] = 3;
    // The index file is rewritten whole, with only that byte changed.
    std::ofstream(index, std::ios::binary | std::ios::trunc) << bytes;

    core::LogCapture log;
    auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    GnMusicId restartedId(nullptr, nullptr, restarted);
    // The first lookup rebuilds the index from the peaks in the database, then clears them (count
    // 0 below), and the following update finds nothing to fingerprint.
    Identified found = identify(restartedId, slice(corpus().a, 63.3, 6));
    EXPECT_EQ(found.path, env.music() / "a.wav");
    EXPECT_NEAR(found.positionSeconds, 63.3, 0.1);
    EXPECT_TRUE(log.contains("Catalogue: the pair index is made again (the index is of another format)"));
    EXPECT_EQ(songsWithPeaksInTheCatalogue(catalogue->databasePath()), 0);
    auto update = restarted->update(2);
    EXPECT_EQ(update.unchanged, 3u);
    EXPECT_EQ(update.added + update.changed + update.removed, 0u) << "no song is fingerprinted again";
}

// Peaks of an older fingerprinter mean something else: such a catalogue is made again from the
// music folder rather than read.
TEST_F(RecognitionEngineTest, ACatalogueOfAnOlderFingerprinterIsMadeAgain) {
    ASSERT_EQ(catalogue->update(2).added, 3u);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(catalogue->databasePath().c_str(), &db), SQLITE_OK);
        // Setting the meta version to 3 marks the catalogue as made by an older fingerprinter.
        EXPECT_EQ(sqlite3_exec(db, "UPDATE meta SET value = '3' WHERE key = 'version'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    GnMusicId restartedId(nullptr, nullptr, restarted);
    // Until an update rebuilds it, such a catalogue answers NoCatalogue; the update then adds all
    // three songs anew instead of counting them unchanged.
    EXPECT_EQ(identify(restartedId, slice(corpus().a, 63.3, 6)).error.code, GnErrorCode::NoCatalogue)
        << "an older catalogue answers nothing";
    auto update = restarted->update(2);
    EXPECT_EQ(update.added, 3u);
    EXPECT_EQ(update.unchanged, 0u);
    EXPECT_EQ(identify(restartedId, slice(corpus().a, 63.3, 6)).path, env.music() / "a.wav");
}

// A damaged catalogue (random bytes, a file a full disk cut short) would end recognition for
// good: it is set aside and the music folder fingerprinted again.
TEST_F(RecognitionEngineTest, ADamagedCatalogueIsSetAsideAndMadeAgain) {
    const fs::path database = catalogue->databasePath();
    // Each kind of damage is tried in turn on the same database path.
    for (const auto& damage : sondrift::testing::storeDamages()) {
        SCOPED_TRACE(damage.what);
        // Copies set aside by an earlier damage case are removed, so exactly one copy is counted
        // below.
        for (const auto& old : sondrift::testing::keptAside(database)) fs::remove(old);
        // If no database exists yet, one is built first so there is something to damage.
        if (!fs::exists(database)) {
            ASSERT_EQ(catalogue->update(2).added, 3u);
        }
        damage.spoil(database);
        // The damaged bytes are kept to check that the copy set aside is exactly them.
        const std::string damaged = sondrift::testing::contentsOf(database);

        core::LogCapture log;
        auto restarted = std::make_shared<FingerprintCatalogue>(database, env.music());
        auto update = restarted->update(2);
        // A damaged store is no failure of the pass: it reports no failure text and rebuilds all
        // three songs.
        EXPECT_TRUE(update.failure.empty()) << update.failure;
        EXPECT_EQ(update.added, 3u);
        EXPECT_TRUE(restarted->progress().ready);
        GnMusicId restartedId(nullptr, nullptr, restarted);
        EXPECT_EQ(identify(restartedId, slice(corpus().b, 12, 6)).path, env.music() / "b.wav");
        const auto aside = sondrift::testing::keptAside(database);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(sondrift::testing::contentsOf(aside[0]), damaged);
        EXPECT_TRUE(log.contains("Catalogue: " + database.string() + " is damaged"));
    }
}

// An unplugged drive is not an empty folder: the catalogue keeps every song for its return,
// answers as before meanwhile, and the pass says why it changed nothing.
TEST_F(RecognitionEngineTest, AMissingMusicFolderKeepsTheCatalogueAsItIs) {
    ASSERT_EQ(catalogue->update(2).added, 3u);
    // The folder is moved aside, not deleted, so restore puts the same files back with unchanged
    // sizes and times.
    const fs::path away = env.home() / "Unplugged";
    struct Case {
        const char* what;
        std::function<void()> arrange, restore;
        std::string says;
    };
    const Case cases[] = {
        {"no folder", [&] { fs::rename(env.music(), away); }, [&] { fs::rename(away, env.music()); },
         "the music folder " + env.music().string() + " is missing"},
        {"a file in its place",
         [&] {
             fs::rename(env.music(), away);
             std::ofstream(env.music()) << "not a folder";
         },
         [&] {
             fs::remove(env.music());
             fs::rename(away, env.music());
         },
         "the music folder " + env.music().string() + " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        core::LogCapture log;
        auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
        auto update = restarted->update(2);
        // The pass fails with a message naming the folder and removes nothing, while the catalogue
        // stays ready with its three songs.
        EXPECT_EQ(update.failure, c.says);
        EXPECT_EQ(update.removed, 0u);
        EXPECT_TRUE(log.contains("Catalogue: " + c.says));
        const auto progress = restarted->progress();
        EXPECT_EQ(progress.folder, media::MusicFolderState::Missing);
        EXPECT_TRUE(progress.ready);
        EXPECT_EQ(progress.songs, 3u);
        GnMusicId restartedId(nullptr, nullptr, restarted);
        // c.wav is found by its stored path although the file is not there now.
        EXPECT_EQ(identify(restartedId, slice(corpus().c, 12, 6)).path, env.music() / "c.wav");

        // Back again: nothing is fingerprinted anew.
        c.restore();
        // After restore, the same object's next pass finds the files as they were and the folder
        // available again.
        auto back = restarted->update(2);
        EXPECT_TRUE(back.failure.empty());
        EXPECT_EQ(back.unchanged, 3u);
        EXPECT_EQ(back.added + back.changed + back.removed, 0u);
        EXPECT_EQ(restarted->progress().folder, media::MusicFolderState::Available);
    }
}

// The pair index beside the catalogue is read as it lies by a new process. It is the one store
// of the songs' peaks: when it is missing, damaged, or belongs to another catalogue (one set
// aside and made anew), it is not trusted, recognition waits for the next pass, and the pass
// fingerprints the songs again and makes it anew.
TEST_F(RecognitionEngineTest, ThePairIndexIsReadAsStoredAndMadeAgainWhenItCannotBe) {
    ASSERT_EQ(catalogue->update(2).added, 3u);
    const fs::path index = fs::path(catalogue->databasePath()).replace_extension(".index");
    ASSERT_TRUE(fs::exists(index));
    EXPECT_EQ(songsWithPeaksInTheCatalogue(catalogue->databasePath()), 0) << "the peaks are stored once, in the index";
    // The write time and a copy of the index are kept. The time shows that a restart only reads
    // the index, and the copy is put back later beside another catalogue.
    const auto written = fs::last_write_time(index);
    const fs::path kept = env.tmp() / "kept.index";
    fs::create_directories(env.tmp());
    fs::copy_file(index, kept);

    // lost means the restart must answer NoCatalogue until an update fingerprints all three songs
    // again as changed. Either way a lookup must then find song A at 63.3 s, and the index file
    // must exist.
    auto restartAndFind = [&](const char* name, bool lost) {
        core::LogCapture log;
        auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
        GnMusicId restartedId(nullptr, nullptr, restarted);
        if (lost) {
            EXPECT_EQ(identify(restartedId, slice(corpus().a, 63.3, 6)).error.code, GnErrorCode::NoCatalogue) << name;
            auto update = restarted->update(2);
            EXPECT_EQ(update.changed, 3u) << name;
            EXPECT_EQ(update.added + update.removed, 0u) << name;
            EXPECT_TRUE(update.failure.empty()) << name;
            EXPECT_TRUE(log.contains("Catalogue: 3 songs are fingerprinted again (the pair index lost them)")) << name;
        }
        Identified found = identify(restartedId, slice(corpus().a, 63.3, 6));
        EXPECT_EQ(found.path, env.music() / "a.wav") << name;
        EXPECT_NEAR(found.positionSeconds, 63.3, 0.1) << name;
        EXPECT_TRUE(fs::exists(index)) << name;
        EXPECT_TRUE(restarted->progress().ready) << name;
    };
    restartAndFind("as stored", false);
    EXPECT_EQ(fs::last_write_time(index), written) << "a new process reads the index, it does not make it";

    fs::remove(index);
    restartAndFind("missing", true);
    // Bytes that are not an index count as damaged and are lost the same way.
    std::ofstream(index, std::ios::binary | std::ios::trunc) << "not an index";
    restartAndFind("damaged", true);
    // The index rebuilt in the damaged case is then read without loss.
    restartAndFind("made again", false);

    // The catalogue is made anew over other songs (as after a damaged one was set aside); the
    // older index put back beside it is not taken for its own.
    fs::remove(catalogue->databasePath());
    // Only c.wav and d.wav remain, so the new catalogue adds two songs.
    fs::remove(env.music() / "a.wav");
    fs::remove(env.music() / "b.wav");
    sondrift::testing::writeWav(env.music() / "d.wav", corpus().d, kRate, 1);
    auto anew = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    ASSERT_EQ(anew->update(2).added, 2u);
    // The kept index of the old three songs overwrites the one just made.
    fs::copy_file(kept, index, fs::copy_options::overwrite_existing);
    auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    GnMusicId restartedId(nullptr, nullptr, restarted);
    EXPECT_EQ(identify(restartedId, slice(corpus().d, 12, 6)).error.code, GnErrorCode::NoCatalogue);
    // The older index is not used: lookups answer NoCatalogue until the pass fingerprints both
    // songs again as changed. After that, A is unknown and D is found.
    EXPECT_EQ(restarted->update(2).changed, 2u);
    EXPECT_EQ(identify(restartedId, slice(corpus().a, 63.3, 6)).albums, 0u) << "a song of the older catalogue";
    EXPECT_EQ(identify(restartedId, slice(corpus().d, 12, 6)).path, env.music() / "d.wav");
}

TEST_F(RecognitionEngineTest, LookupsRunOnManyThreadsWhileAPassSwapsTheIndex) {
    catalogue->update(2);
    const auto clip = slice(corpus().a, 63.3, 6);
    // The fingerprint text is made once and then looked up from several threads, so only the
    // lookups run concurrently.
    GnMusicId fingerprinter(nullptr, nullptr, catalogue);
    GnError error;
    fingerprinter.fingerprintBegin(GnFingerprintType::Stream6, kRate, 16, 1, &error);
    // The whole six-second clip goes in one write, with a byte count of samples × 2.
    fingerprinter.fingerprintWrite(clip.data(), clip.size() * 2, &error);
    fingerprinter.fingerprintEnd(&error);
    const std::string fingerprint = fingerprinter.fingerprintDataGet();

    sondrift::testing::writeWav(env.music() / "d.wav", corpus().d, kRate, 1);
    // d.wav is added before the pass starts, so the pass has work to do and replaces the index
    // while lookups run.
    catalogue->startIndexing(2);
    std::atomic<int> right{0}, wrong{0};
    std::vector<std::thread> threads;
    // Six threads of eight lookups make 48. Each must find a.wav as the only album, before, during
    // or after the swap.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                GnError lookupError;
                auto response = fingerprinter.findAlbumsWithFingerprintData(fingerprint, GnFingerprintType::Stream6,
                                                                            &lookupError);
                // Short-circuiting keeps tracksMatched()[0] from being read without a response or
                // with other than one album.
                bool ok = response && response->albums().size() == 1 &&
                          response->albums()[0]->tracksMatched()[0]->assetPath() == env.music() / "a.wav";
                ++(ok ? right : wrong);
            }
        });
    for (auto& thread : threads) thread.join();
    catalogue->waitForIndexing();
    EXPECT_EQ(right, 48);
    EXPECT_EQ(wrong, 0);
    // The pass ends with four songs: the first three plus d.
    EXPECT_EQ(catalogue->progress().songs, 4u);
}

// A first take while a pass fingerprints new songs writes the index from what is stored so far;
// the songs the pass stores meanwhile keep their peaks, and its end adds them: nothing is lost
// and nothing is fingerprinted twice.
TEST_F(RecognitionEngineTest, AFirstTakeDuringAPassLosesNoSongThePassStores) {
    // After a catalogue of a, b and c is built, twelve 20-second songs (seeds 11 to 22) are added
    // to the folder.
    ASSERT_EQ(catalogue->update(1).added, 3u);
    std::vector<std::vector<std::int16_t>> added;
    for (unsigned seed = 11; seed <= 22; ++seed) {
        added.push_back(tinySong(seed, 20));
        sondrift::testing::writeWav(env.music() / ("new-" + std::to_string(seed) + ".wav"), added.back(), kRate, 1);
    }
    core::LogCapture log;
    auto restarted = std::make_shared<FingerprintCatalogue>(catalogue->databasePath(), env.music());
    GnMusicId restartedId(nullptr, nullptr, restarted);
    // A restarted object starts a background pass over the twelve new songs.
    restarted->startIndexing(4);
    // The first take once the pass has stored a song (it may have ended by then, too).
    while (restarted->progress().indexing && restarted->progress().filesDone < 1) std::this_thread::yield();
    EXPECT_EQ(identify(restartedId, slice(corpus().a, 20, 6)).path, env.music() / "a.wav");
    restarted->waitForIndexing();
    EXPECT_TRUE(restarted->progress().ready);
    // 3 + 12 = 15 songs; each new song must be found at its own file, and no log line may say a
    // song was fingerprinted again.
    EXPECT_EQ(restarted->progress().songs, 15u);
    for (std::size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(identify(restartedId, slice(added[i], 8, 6)).path,
                  env.music() / ("new-" + std::to_string(11 + i) + ".wav"));
    EXPECT_FALSE(log.contains("fingerprinted again"));
}

TEST_F(RecognitionEngineTest, StartingAPassWhileTheLastOneReportsItsEndDoesNotHang) {
    catalogue->update(2);
    // The first pass's last report waits until the next pass is being started, then reads
    // the progress again, as a screen's callback may.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false, starting = false;
    std::atomic<int> endReports{0};
    // Indexing reports return at once, as do end reports after the first. endReports still counts
    // every end report, so the end of both passes is seen.
    catalogue->onProgress = [&](const services::CatalogueProgress& progress) {
        if (progress.indexing || endReports++ > 0) return;
        std::unique_lock lock(mutex);
        ended = true;
        changed.notify_all();
        // The first end report waits up to 5 s until the main thread is about to start the next
        // pass, then calls progress() from inside the callback.
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return starting; });
        lock.unlock();
        catalogue->progress();
    };
    catalogue->startIndexing(1);
    {
        std::unique_lock lock(mutex);
        // Waits up to 30 s for the first pass's end report before flagging that the next pass is
        // starting.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended; }));
        starting = true;
        changed.notify_all();
    }
    // Starting a pass while the first one's callback is still waiting or reading progress must not
    // hang, and waitForIndexing returns after the second pass.
    catalogue->startIndexing(1);
    catalogue->waitForIndexing();
    catalogue->onProgress = nullptr;
    EXPECT_EQ(endReports, 2);
    EXPECT_EQ(catalogue->stats().songs, 3u);
}

TEST_F(RecognitionEngineTest, TagsAndCoverComeFromTheSongFile) {
    if (!sondrift::testing::commandExists("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    fs::path wav = env.tmp() / "song.wav", cover = env.tmp() / "cover.png";
    sondrift::testing::writeWav(wav, corpus().d, kRate, 1);
    // A 400×300 red PNG is made to embed as the cover.
    ASSERT_TRUE(sondrift::testing::run("ffmpeg -v error -y -f lavfi -i color=c=red:s=400x300 -frames:v 1 " + cover.string()));
    // The song is coded to mp3 with the cover attached and tagged with title, artist, album
    // artist, album, track 4 of 12 and a full date.
    ASSERT_TRUE(sondrift::testing::run("ffmpeg -v error -y -i " + wav.string() + " -i " + cover.string() +
                             " -map 0 -map 1 -c:a libmp3lame -b:a 128k -c:v png -disposition:v attached_pic"
                             " -metadata title=Delta -metadata artist=Quartet -metadata album_artist=Ensemble"
                             " -metadata album=Letters -metadata track=4/12 -metadata date=1999-05-01 " +
                             (env.music() / "d.mp3").string()));
    catalogue->update(2);
    GnError error;
    const auto clip = slice(corpus().d, 12, 6);
    musicId->fingerprintBegin(GnFingerprintType::Stream6, kRate, 16, 1, &error);
    musicId->fingerprintWrite(clip.data(), clip.size() * 2, &error);
    musicId->fingerprintEnd(&error);
    auto response = musicId->findAlbumsWithFingerprintData(musicId->fingerprintDataGet(), GnFingerprintType::Stream6,
                                                           &error);
    ASSERT_TRUE(response);
    ASSERT_EQ(response->albums().size(), 1u);
    const auto& album = *response->albums()[0];
    const auto& track = *album.tracksMatched().at(0);
    EXPECT_EQ(album.title()->display(), "Letters");
    // The album artist tag names the album's artist. The year is taken from the date, and the
    // track number drops the /12.
    EXPECT_EQ(album.artist()->name()->display(), "Ensemble");
    EXPECT_EQ(album.year(), "1999");
    EXPECT_EQ(album.trackCount(), 1u);
    EXPECT_FALSE(album.tui().empty());
    EXPECT_EQ(track.title()->display(), "Delta");
    EXPECT_EQ(track.artist()->name()->display(), "Quartet");
    EXPECT_EQ(track.trackNumber(), "4");
    EXPECT_NEAR(track.duration() / 1000.0, 30.0, 0.2);
    EXPECT_NEAR(track.matchPosition() / 1000.0, 12.0, 0.1);
    // currentPosition is the match position plus the six-second take, in milliseconds.
    EXPECT_EQ(track.currentPosition(), track.matchPosition() + 6000);
    EXPECT_FALSE(track.tuiTag().empty());
    ASSERT_TRUE(album.coverArt());
    auto asset = album.coverArt()->asset(services::GnImageSize::Size170);
    EXPECT_TRUE(asset->url().empty());
    const auto& png = asset->bytes();
    ASSERT_GT(png.size(), 24u);
    // A PNG begins with one byte followed by PNG, and the IHDR width and height sit big-endian at
    // offsets 16 and 20.
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    auto be32 = [&](std::size_t at) { return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3]; };
    // Fitting 400×300 into 170 gives 170×127.5, reported as 128.
    EXPECT_EQ(be32(16), 170) << "the cover is scaled to fit 170 pixels";
    EXPECT_EQ(be32(20), 128);
}

TEST(GnMusicId, FingerprintIsCompleteAfterSixSecondsAndErrorsAreReportedNotThrown) {
    core::TestEnvironment env;
    auto catalogue = std::make_shared<FingerprintCatalogue>(env.caches() / "c.sqlite", env.music());
    GnMusicId musicId(nullptr, nullptr, catalogue);
    GnError error;
    std::vector<std::int16_t> block(1024, 0);
    // A write before fingerprintBegin fails with NotStarted.
    EXPECT_FALSE(musicId.fingerprintWrite(block.data(), 2048, &error));
    EXPECT_EQ(error.code, GnErrorCode::NotStarted);

    // Type 7 is not a known fingerprint type and 8-bit samples are refused; both report
    // InvalidArgument instead of throwing.
    EXPECT_FALSE(musicId.fingerprintBegin(static_cast<GnFingerprintType>(7), kRate, 16, 1, &error));
    EXPECT_EQ(error.code, GnErrorCode::InvalidArgument);
    EXPECT_FALSE(musicId.fingerprintBegin(GnFingerprintType::Stream6, kRate, 8, 1, &error));
    EXPECT_EQ(error.code, GnErrorCode::InvalidArgument);

    ASSERT_TRUE(musicId.fingerprintBegin(GnFingerprintType::Stream6, kRate, 16, 1, &error));
    const auto song = slice(corpus().b, 0, 7);
    int writes = 0;
    bool complete = false;
    while (!complete) {
        // Each write passes 1024 frames as 2048 bytes, reading further into song B each time.
        complete = musicId.fingerprintWrite(song.data() + writes * 1024, 2048, &error);
        ++writes;
    }
    // 6 × 44100 = 264600 frames: 258 writes make 264192, the 259th completes the take.
    EXPECT_EQ(writes, 259);
    EXPECT_TRUE(musicId.fingerprintWrite(block.data(), 2048, &error)) << "later writes change nothing";
    EXPECT_TRUE(musicId.fingerprintEnd(&error));
    std::string fingerprint = musicId.fingerprintDataGet();
    EXPECT_FALSE(fingerprint.empty());

    // Empty text, text of no known form, a fingerprint missing its last character, and a malformed
    // one all report InvalidFingerprint.
    for (const std::string& text : {std::string(), std::string("hello"), fingerprint.substr(0, fingerprint.size() - 1),
                                    std::string("SFP1:6000:zz")}) {
        GnError lookupError;
        EXPECT_EQ(musicId.findAlbumsWithFingerprintData(text, GnFingerprintType::Stream6, &lookupError), nullptr);
        EXPECT_EQ(lookupError.code, GnErrorCode::InvalidFingerprint) << text.substr(0, 20);
    }
    // This catalogue was never updated, so even the whole fingerprint gets no response, and the
    // call must accept a null error pointer.
    EXPECT_EQ(musicId.findAlbumsWithFingerprintData(fingerprint, GnFingerprintType::Stream6, nullptr), nullptr)
        << "a null error is allowed";
}

TEST(GnManager, StartsIndexingTheMusicFolderIntoTheCaches) {
    core::TestEnvironment env;
    fs::create_directories(env.music());
    sondrift::testing::writeWav(env.music() / "b.wav", corpus().b, kRate, 1);
    // Building the manager starts indexing the music folder into a catalogue in the caches,
    // reached through the static catalogue().
    services::GnManager manager;
    auto catalogue = services::GnManager::catalogue();
    catalogue->waitForIndexing();
    EXPECT_EQ(catalogue->databasePath(), env.caches() / FingerprintCatalogue::kFileName);
    EXPECT_TRUE(fs::exists(env.caches() / FingerprintCatalogue::kFileName));
    EXPECT_TRUE(catalogue->progress().ready);
    EXPECT_EQ(catalogue->progress().songs, 1u);
}

TEST(LandmarkFingerprinter, PeaksRoundTripAndGarbageIsRefused) {
    std::vector<float> samples(8000 * 3);
    std::mt19937 random(1);
    // A three-second tone at 8000 Hz that steps up 200 Hz every half second (4000 samples): 440,
    // 640, up to 1440 Hz.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(2 * float(M_PI) * (440 + 200 * (i / 4000)) * i / 8000.0f);
    auto peaks = services::LandmarkFingerprinter::peaks(samples.data(), samples.size(),
                                                        services::LandmarkFingerprinter::kCatalogueDensity);
    ASSERT_FALSE(peaks.empty());
    auto bytes = services::LandmarkFingerprinter::encodePeaks(peaks);
    std::vector<services::SpectralPeak> decoded;
    // Decoding the encoded peaks must give them back exactly.
    ASSERT_TRUE(services::LandmarkFingerprinter::decodePeaks(bytes.data(), bytes.size(), decoded));
    EXPECT_EQ(decoded, peaks);
    // Input one byte short is refused, and so are seven 0xff bytes.
    EXPECT_FALSE(services::LandmarkFingerprinter::decodePeaks(bytes.data(), bytes.size() - 1, decoded));
    const std::uint8_t endless[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(services::LandmarkFingerprinter::decodePeaks(endless, sizeof endless, decoded));

    std::vector<float> silence(8000 * 3, 0.0f);
    // Silence yields no peaks.
    EXPECT_TRUE(services::LandmarkFingerprinter::peaks(silence.data(), silence.size(),
                                                       services::LandmarkFingerprinter::kTakeDensity)
                    .empty());
}

TEST(MusicFolderScan, ComparesTheFolderWithTheKnownFilesBySizeAndTime) {
    core::TestEnvironment env;
    fs::create_directories(env.music() / "album");
    // The files share one length except bigger.wav, which has twice the samples; notes.txt is not
    // audio.
    sondrift::testing::writeWav(env.music() / "same.wav", std::vector<std::int16_t>(100, 1), kRate, 1);
    sondrift::testing::writeWav(env.music() / "album" / "bigger.wav", std::vector<std::int16_t>(200, 1), kRate, 1);
    sondrift::testing::writeWav(env.music() / "touched.wav", std::vector<std::int16_t>(100, 1), kRate, 1);
    sondrift::testing::writeWav(env.music() / "new.wav", std::vector<std::int16_t>(100, 1), kRate, 1);
    std::ofstream(env.music() / "notes.txt") << "not a song";

    auto listing = services::MusicFolderScan::list(env.music());
    // The scan enters subfolders (album/bigger.wav is listed) and keeps only audio files.
    ASSERT_EQ(listing.size(), 4u) << "the text file is no song";
    std::unordered_map<std::string, services::MusicFolderScan::Known> known;
    for (const auto& file : listing) {
        std::string name = file.path.filename().string();
        // Known records are {id, size, mtime}: same.wav matches its listing, bigger.wav is 10
        // bytes off, and touched.wav is one time unit older.
        if (name == "same.wav") known[file.path.string()] = {1, file.size, file.mtime};
        if (name == "bigger.wav") known[file.path.string()] = {2, file.size - 10, file.mtime};
        if (name == "touched.wav") known[file.path.string()] = {3, file.size, file.mtime - 1};
    }
    // A known file no longer in the folder comes back as its id in removed.
    known[(env.music() / "gone.wav").string()] = {4, 10, 10};

    auto changes = services::MusicFolderScan::compare(listing, known);
    EXPECT_EQ(changes.unchanged, 1u);
    ASSERT_EQ(changes.added.size(), 1u);
    EXPECT_EQ(changes.added[0].path, env.music() / "new.wav");
    ASSERT_EQ(changes.changed.size(), 2u);
    std::vector<std::string> changed{changes.changed[0].path.filename().string(),
                                     changes.changed[1].path.filename().string()};
    // Changed files come in no set order, so their names are sorted before comparing.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"bigger.wav", "touched.wav"}));
    EXPECT_EQ(changes.removed, std::vector<std::int64_t>{4});
}
