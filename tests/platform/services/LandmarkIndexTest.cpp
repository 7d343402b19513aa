#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "platform/services/LandmarkFingerprinter.h"
#include "platform/services/LandmarkIndex.h"
#include "tests/support/AudioSignals.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift;
using services::LandmarkFingerprinter;
using services::LandmarkIndex;
using services::SpectralPeak;
namespace fs = std::filesystem;

namespace {

// A generated tune at the fingerprinter's rate, as floats.
std::vector<float> tune(unsigned seed, double seconds) {
    std::vector<std::int16_t> song = sondrift::testing::tinySong(seed, seconds, LandmarkFingerprinter::kSampleRate);
    std::vector<float> samples(song.size());
    for (std::size_t i = 0; i < song.size(); ++i) samples[i] = song[i] / 32768.0f;
    return samples;
}

std::vector<SpectralPeak> cataloguePeaksOf(const std::vector<float>& samples) {
    return LandmarkFingerprinter::peaks(samples.data(), samples.size(), LandmarkFingerprinter::kCatalogueDensity);
}

}  // namespace

// Audio that arrives in blocks of any size, down to single samples and blocks that end inside a
// frame, a hop or a budget window, gives the very peaks of the whole audio written at once.
TEST(PeakStream, FindsTheSamePeaksWhateverTheBlocks) {
    const std::vector<float> samples = tune(7, 12.3);
    for (auto density : {LandmarkFingerprinter::kCatalogueDensity, LandmarkFingerprinter::kTakeDensity}) {
        const std::vector<SpectralPeak> whole =
            LandmarkFingerprinter::peaks(samples.data(), samples.size(), density);
        ASSERT_GT(whole.size(), 300u);
        for (std::size_t block : {std::size_t(1), std::size_t(127), std::size_t(128), std::size_t(511),
                                  std::size_t(4096), std::size_t(65536)}) {
            LandmarkFingerprinter::PeakStream stream(density);
            std::vector<SpectralPeak> streamed;
            for (std::size_t at = 0; at < samples.size(); at += block) {
                stream.write(samples.data() + at, std::min(block, samples.size() - at));
                // Peaks handed over early, as a long file's are, join up with the later ones.
                std::vector<SpectralPeak> early = stream.takePeaks();
                streamed.insert(streamed.end(), early.begin(), early.end());
            }
            stream.finish();
            std::vector<SpectralPeak> rest = stream.takePeaks();
            streamed.insert(streamed.end(), rest.begin(), rest.end());
            EXPECT_EQ(stream.samplesWritten(), samples.size());
            EXPECT_EQ(streamed, whole) << "blocks of " << block;
        }
    }
}

// A sparser constellation of the same take: at most the wanted peaks in each second-long
// window, its strongest, in the take's order; a take already that sparse stays as it is.
TEST(PeakStream, TheStrongestPeaksOfATakeAreASparserTake) {
    const std::vector<float> samples = tune(11, 9.5);
    const std::vector<SpectralPeak> take =
        LandmarkFingerprinter::peaks(samples.data(), samples.size(), LandmarkFingerprinter::kTakeDensity);
    ASSERT_GT(take.size(), 400u);
    constexpr std::uint32_t kWindow = 64;  // frames a peak budget covers
    for (int perSecond : {1, 20, 40}) {
        const std::vector<SpectralPeak> sparse = LandmarkFingerprinter::strongest(take, perSecond);
        const auto allowed = static_cast<std::size_t>(std::max(1.0, perSecond * kWindow * LandmarkFingerprinter::kSecondsPerFrame));
        EXPECT_LT(sparse.size(), take.size()) << perSecond;
        EXPECT_TRUE(std::includes(take.begin(), take.end(), sparse.begin(), sparse.end(),
                                  [](const SpectralPeak& a, const SpectralPeak& b) {
                                      return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
                                  }))
            << perSecond;
        std::map<std::uint32_t, std::vector<SpectralPeak>> kept, all;
        for (const SpectralPeak& peak : sparse) kept[peak.frame / kWindow].push_back(peak);
        for (const SpectralPeak& peak : take) all[peak.frame / kWindow].push_back(peak);
        for (const auto& [window, peaks] : all) {
            const std::vector<SpectralPeak>& chosen = kept[window];
            EXPECT_EQ(chosen.size(), std::min(allowed, peaks.size())) << perSecond << " window " << window;
            int weakestKept = 256, strongestLeft = -1;
            for (const SpectralPeak& peak : chosen) weakestKept = std::min<int>(weakestKept, peak.strength);
            for (const SpectralPeak& peak : peaks)
                if (std::find(chosen.begin(), chosen.end(), peak) == chosen.end())
                    strongestLeft = std::max<int>(strongestLeft, peak.strength);
            EXPECT_LE(strongestLeft, weakestKept) << perSecond << " window " << window;
        }
    }
    EXPECT_EQ(LandmarkFingerprinter::strongest(take, LandmarkFingerprinter::kTakeDensity.peaksPerSecond), take);
    EXPECT_TRUE(LandmarkFingerprinter::strongest({}, 50).empty());
}

TEST(PeakStream, ShortAndSilentAudioGivesNoPeaks) {
    const std::vector<float> samples = tune(3, 2);
    struct Case {
        const char* name;
        std::vector<float> audio;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"less than one frame", std::vector<float>(samples.begin(), samples.begin() + 511)},
        {"silence", std::vector<float>(LandmarkFingerprinter::kSampleRate * 3, 0.0f)},
    };
    for (const Case& c : cases) {
        LandmarkFingerprinter::PeakStream stream(LandmarkFingerprinter::kCatalogueDensity);
        stream.write(c.audio.data(), c.audio.size());
        stream.finish();
        EXPECT_TRUE(stream.takePeaks().empty()) << c.name;
    }
    // One frame of sound is enough to find its peaks.
    LandmarkFingerprinter::PeakStream stream(LandmarkFingerprinter::kCatalogueDensity);
    stream.write(samples.data() + 4000, 512);
    stream.finish();
    EXPECT_EQ(stream.takePeaks(), LandmarkFingerprinter::peaks(samples.data() + 4000, 512,
                                                               LandmarkFingerprinter::kCatalogueDensity));
}

namespace {

struct Song {
    std::int64_t rowId;
    std::vector<SpectralPeak> peaks;
};

LandmarkIndex::SongSource sourceOf(const std::vector<Song>& songs) {
    return [&songs](const LandmarkIndex::SongVisitor& visit) {
        for (const Song& song : songs) visit(song.rowId, song.peaks);
        return true;
    };
}

}  // namespace

// The index read back holds every song's landmarks at their places on the time line, bucket by
// bucket in ascending order, and each song's peaks, whether it was written in one slice of
// buckets or in many.
TEST(LandmarkIndex, ReadsBackWhatWasWritten) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    std::vector<Song> songs{{11, cataloguePeaksOf(tune(1, 20))},
                            {7, {}},  // a silent song takes no room but its gap
                            {42, cataloguePeaksOf(tune(2, 9))}};
    constexpr std::uint32_t kGap = 1024;
    // What the index must hold: each landmark's place by hash, and each song's start.
    std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
    std::vector<std::uint32_t> starts;
    std::uint32_t start = 0;
    for (const Song& song : songs) {
        starts.push_back(start);
        for (const services::Landmark& landmark :
             LandmarkFingerprinter::pairs(song.peaks, LandmarkFingerprinter::kCatalogueDensity.fanOut))
            expected[landmark.hash].push_back(start + landmark.frame);
        start += (song.peaks.empty() ? 0 : song.peaks.back().frame + 1) + kGap;
    }
    // Slices of any size; a directory entry for a few hashes (a small catalogue's) or for every
    // hash (a large one's).
    for (auto [sliceBytes, directoryLandmarks] :
         {std::pair<std::size_t, std::uint64_t>{std::size_t(32) << 20, LandmarkIndex::kDirectoryLandmarks},
          {std::size_t(64), LandmarkIndex::kDirectoryLandmarks}, {std::size_t(64), 0}}) {
        LandmarkIndex::Options options;
        options.directoryLandmarks = directoryLandmarks;
        options.generation = 5;
        options.gapFrames = kGap;
        options.commonFloor = 1000000;  // nothing is too common here
        options.sliceBytes = sliceBytes;
        const fs::path path = env.tmp() / "songs.index";
        std::string error;
        ASSERT_TRUE(LandmarkIndex::write(path, options, sourceOf(songs), &error)) << error;
        auto index = LandmarkIndex::open(path, &error);
        ASSERT_TRUE(index) << error;
        EXPECT_EQ(index->generation(), 5u);
        ASSERT_EQ(index->songs(), songs.size());
        std::size_t total = 0;
        for (std::size_t s = 0; s < songs.size(); ++s) {
            EXPECT_EQ(index->rowId(s), songs[s].rowId);
            EXPECT_EQ(index->start(s), starts[s]);
            auto peaks = index->peaks(s);
            ASSERT_EQ(peaks.size(), songs[s].peaks.size());
            for (std::size_t p = 0; p < peaks.size(); ++p) {
                EXPECT_EQ(LandmarkIndex::frameOf(peaks[p]), songs[s].peaks[p].frame);
                EXPECT_EQ(LandmarkIndex::binOf(peaks[p]), songs[s].peaks[p].bin);
            }
            total += peaks.size();
            // A stretch of the song reads the same peaks as the whole song cut to it, wherever
            // it starts and ends between seek points, with their strengths when asked.
            const std::uint32_t frames = songs[s].peaks.empty() ? 0 : songs[s].peaks.back().frame + 1;
            EXPECT_EQ(index->songFrames(s), frames);
            std::vector<std::uint32_t> stretch;
            std::vector<std::uint8_t> strengths;
            for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {0, 40}, {37, 38}, {100, 700},
                                    {frames / 2, frames / 2 + 300}, {frames - 5, frames + 5}, {frames + 10, frames + 90},
                                    {50, 20}}) {
                index->peaks(s, from, to, stretch);
                std::vector<std::uint32_t> want;
                std::vector<std::uint8_t> wantStrengths;
                for (std::size_t p = 0; p < peaks.size(); ++p)
                    if (LandmarkIndex::frameOf(peaks[p]) >= from && LandmarkIndex::frameOf(peaks[p]) <= to) {
                        want.push_back(peaks[p]);
                        wantStrengths.push_back(songs[s].peaks[p].strength);
                    }
                EXPECT_EQ(stretch, want) << "song " << s << ", frames " << from << " to " << to;
                index->peaks(s, from, to, stretch, &strengths);
                EXPECT_EQ(stretch, want) << "song " << s << ", frames " << from << " to " << to;
                EXPECT_EQ(strengths, wantStrengths) << "song " << s << ", frames " << from << " to " << to;
            }
        }
        EXPECT_EQ(index->start(songs.size()), start);
        EXPECT_EQ(index->peakCount(), total);
        std::size_t landmarks = 0;
        for (std::uint32_t hash = 0; hash < LandmarkIndex::kHashes; ++hash) {
            std::vector<std::uint32_t> places;
            index->forEachPlace(hash, [&](std::uint32_t place) { places.push_back(place); });
            auto found = expected.find(hash);
            const std::vector<std::uint32_t> want = found == expected.end() ? std::vector<std::uint32_t>() : found->second;
            ASSERT_EQ(places, want) << "hash " << hash << ", slices of " << sliceBytes << " bytes, "
                                    << directoryLandmarks << " landmarks an entry";
            EXPECT_EQ(index->bucketSize(hash), want.size());
            // Read up to the last song's start, a bucket gives its places of the songs before.
            std::vector<std::uint32_t> before, wantBefore;
            index->forEachPlaceBefore(hash, starts.back(), [&](std::uint32_t place) { before.push_back(place); });
            std::copy_if(want.begin(), want.end(), std::back_inserter(wantBefore),
                         [&](std::uint32_t place) { return place < starts.back(); });
            ASSERT_EQ(before, wantBefore) << "hash " << hash;
            landmarks += places.size();
        }
        EXPECT_EQ(index->landmarks(), landmarks);
    }
}

namespace {

// Checks that an index holds exactly the songs' peaks and landmarks (with gapFrames after each song).
void expectHolds(const LandmarkIndex& index, const std::vector<Song>& songs, std::uint32_t gapFrames) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // (hash, place), in the order read
    std::uint64_t start = 0;
    ASSERT_EQ(index.songs(), songs.size());
    for (std::size_t s = 0; s < songs.size(); ++s) {
        const Song& song = songs[s];
        EXPECT_EQ(index.start(s), start);
        for (const services::Landmark& landmark :
             LandmarkFingerprinter::pairs(song.peaks, LandmarkFingerprinter::kCatalogueDensity.fanOut))
            expected.emplace_back(landmark.hash, static_cast<std::uint32_t>(start + landmark.frame));
        std::vector<SpectralPeak> stored;
        ASSERT_TRUE(index.storedPeaks(s, stored));
        EXPECT_EQ(stored, song.peaks) << "song " << s;
        start += (song.peaks.empty() ? 0 : song.peaks.back().frame + 1) + gapFrames;
    }
    EXPECT_EQ(index.start(songs.size()), start);
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> read;
    for (std::uint32_t hash = 0; hash < LandmarkIndex::kHashes; ++hash)
        index.forEachPlace(hash, [&](std::uint32_t place) { read.emplace_back(hash, place); });
    ASSERT_EQ(read, expected);
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (i == 0 || expected[i].first != expected[i - 1].first) {
            const auto count = std::count_if(expected.begin() + static_cast<std::ptrdiff_t>(i), expected.end(),
                                             [&](auto& e) { return e.first == expected[i].first; });
            EXPECT_EQ(index.bucketSize(expected[i].first), static_cast<std::uint32_t>(count)) << "hash " << expected[i].first;
        }
}

// Peaks at the given frames, each in its own bin unless a bin is given.
std::vector<SpectralPeak> peaksAt(std::initializer_list<std::pair<std::uint32_t, std::uint16_t>> frames) {
    std::vector<SpectralPeak> peaks;
    for (auto [frame, bin] : frames) peaks.push_back({frame, bin, 100});
    return peaks;
}

}  // namespace

// The codes of places and peaks hold at their edges: buckets of one place, steps of any size up
// to the longest time line, a song's largest frame, the highest bin, long pauses in a song.
TEST(LandmarkIndex, CodesHoldAtTheirEdges) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    const std::uint32_t last = LandmarkIndex::kMaxSongFrames - 1;
    // One landmark: two peaks a frame apart.
    const std::vector<SpectralPeak> pair = peaksAt({{3, 40}, {4, 50}});
    std::vector<SpectralPeak> pauses = peaksAt({{0, 30}, {14, 31}, {15, 32}, {16, 33}, {29, 34}, {30, 35}, {31, 36}});
    for (std::uint32_t frame : {1000u, 1001u, 70000u, 5000000u, last - 1, last})
        pauses.push_back({frame, static_cast<std::uint16_t>(frame % 200 + 12), 90});
    std::vector<SpectralPeak> dense;  // many peaks a frame, all steps 0 and 1, every bin
    for (std::uint32_t frame = 0; frame < 150; ++frame)
        for (std::uint16_t bin = static_cast<std::uint16_t>(frame % 7); bin < 256; bin += 23)
            dense.push_back({frame, bin, static_cast<std::uint8_t>((frame * 31 + bin) % 256)});
    struct Case {
        const char* name;
        std::vector<Song> songs;
        std::uint32_t gapFrames;
    };
    const Case cases[] = {
        {"one landmark, one peak, pauses up to the largest frame, dense peaks",
         {{1, pair}, {2, peaksAt({{0, 20}})}, {3, pauses}, {4, dense}, {5, cataloguePeaksOf(tune(3, 12))}},
         1024},
        {"places near the end of the longest time line", {{1, pair}, {2, pair}, {3, dense}}, 0x50000000},
    };
    for (const Case& c : cases) {
        for (std::uint64_t directoryLandmarks : {LandmarkIndex::kDirectoryLandmarks, std::uint64_t(0)}) {
            SCOPED_TRACE(std::string(c.name) + (directoryLandmarks ? ", an entry for a few hashes" : ", an entry a hash"));
            LandmarkIndex::Options options;
            options.directoryLandmarks = directoryLandmarks;
            options.gapFrames = c.gapFrames;
            options.commonFloor = 1000000;
            options.sliceBytes = std::size_t(1) << 16;
            const fs::path path = env.tmp() / "edges.index";
            std::string error;
            ASSERT_TRUE(LandmarkIndex::write(path, options, sourceOf(c.songs), &error)) << error;
            auto index = LandmarkIndex::open(path, &error);
            ASSERT_TRUE(index) << error;
            expectHolds(*index, c.songs, c.gapFrames);
        }
    }
    // A time line past 2^32 frames is refused.
    LandmarkIndex::Options options;
    options.gapFrames = 0xC0000000;
    std::string error;
    EXPECT_FALSE(LandmarkIndex::write(env.tmp() / "long.index", options, sourceOf({{1, pair}, {2, pair}}), &error));
    EXPECT_EQ(error, "the catalogue's time line is too long");
}

// Whatever bytes an index holds, reading it stays inside the file and a bucket never yields more
// places than its size says (a lookup sizes its buffers by it).
TEST(LandmarkIndex, DamagedBytesAreNeverReadOutside) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    const std::vector<Song> songs{{1, cataloguePeaksOf(tune(8, 12))}, {2, cataloguePeaksOf(tune(9, 6))}};
    std::mt19937 random(11);
    for (std::uint64_t directoryLandmarks : {LandmarkIndex::kDirectoryLandmarks, std::uint64_t(0)}) {
        LandmarkIndex::Options options;
        options.directoryLandmarks = directoryLandmarks;
        const fs::path good = env.tmp() / "good.index";
        ASSERT_TRUE(LandmarkIndex::write(good, options, sourceOf(songs), nullptr));
        std::string bytes;
        {
            std::ifstream in(good, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        int opened = 0;
        for (int trial = 0; trial < 24; ++trial) {
            std::string damaged = bytes;
            // A few bytes anywhere past the header, or a stretch of the end (the buckets) overwritten.
            if (trial % 2 == 0) {
                for (int i = 0; i < 1 + trial % 5; ++i)
                    damaged[200 + random() % (damaged.size() - 200)] = static_cast<char>(random());
            } else {
                const std::size_t from = damaged.size() - 1 - random() % std::min<std::size_t>(damaged.size() - 200, 4000);
                for (std::size_t i = from; i < damaged.size(); ++i) damaged[i] = static_cast<char>(trial % 3 == 0 ? 0 : random());
            }
            const fs::path path = env.tmp() / "damaged.index";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
            auto index = LandmarkIndex::open(path, nullptr);
            if (!index) continue;
            ++opened;
            std::vector<std::uint32_t> peaks;
            for (std::size_t s = 0; s < index->songs(); ++s) index->peaks(s, 0, UINT32_MAX >> 8, peaks);
            // A directory entry stands for at most 2^10 hashes: the last hash of each reads it all.
            const std::uint32_t every = directoryLandmarks ? 1024 : 1;
            for (std::uint32_t hash = every - 1; hash < LandmarkIndex::kHashes; hash += every) {
                std::uint32_t visited = 0;
                index->forEachPlace(hash, [&](std::uint32_t) { ++visited; });
                ASSERT_LE(visited, index->bucketSize(hash)) << "hash " << hash;
            }
        }
        EXPECT_GT(opened, 6) << "damage the checks at opening cannot see is read too";
    }
}

TEST(LandmarkIndex, CommonBucketsAreLeftOut) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    // One pair of notes again and again fills one bucket far beyond the others.
    std::vector<Song> songs{{1, cataloguePeaksOf(tune(4, 15))}, {2, {}}};
    for (std::uint32_t frame = 0; frame < 4000; frame += 16)
        songs[1].peaks.push_back({frame, 60, 200}), songs[1].peaks.push_back({frame + 5, 70, 100});
    LandmarkIndex::Options options;
    options.commonFloor = 100;
    const fs::path path = env.tmp() / "common.index";
    ASSERT_TRUE(LandmarkIndex::write(path, options, sourceOf(songs), nullptr));
    auto index = LandmarkIndex::open(path, nullptr);
    ASSERT_TRUE(index);
    const std::uint32_t common = ((60 - LandmarkFingerprinter::lowBin()) / 2 << 13) | ((10 + 64) << 6) | 5;
    EXPECT_EQ(index->bucketSize(common), 0u);
    int visited = 0;
    index->forEachPlace(common, [&](std::uint32_t) { ++visited; });
    EXPECT_EQ(visited, 0);
    EXPECT_GT(index->landmarks(), 0u) << "the other buckets stay";
}

// A missing, short, foreign or damaged file is refused with a reason, never read; a song source
// that changes between its readings writes no index.
TEST(LandmarkIndex, RefusesDamagedFilesAndChangingSongs) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    std::vector<Song> songs{{1, cataloguePeaksOf(tune(5, 10))}};
    const fs::path good = env.tmp() / "good.index";
    ASSERT_TRUE(LandmarkIndex::write(good, {}, sourceOf(songs), nullptr));
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto variant = [&](const std::string& name, const std::string& content) {
        fs::path path = env.tmp() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    std::string foreign = bytes;
    foreign[0] = 'X';
    std::string truncated = bytes.substr(0, bytes.size() - 3);
    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"missing", env.tmp() / "none.index"},
        {"empty", variant("empty.index", "")},
        {"short", variant("short.index", bytes.substr(0, 40))},
        {"foreign", variant("foreign.index", foreign)},
        {"truncated", variant("truncated.index", truncated)},
        {"lengthened", variant("long.index", bytes + "tail")},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LandmarkIndex::open(c.path, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }

    int readings = 0;
    auto changing = [&](const LandmarkIndex::SongVisitor& visit) {
        visit(readings++ == 0 ? 1 : 2, songs[0].peaks);
        return true;
    };
    const fs::path path = env.tmp() / "changing.index";
    std::string error;
    EXPECT_FALSE(LandmarkIndex::write(path, {}, changing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(path));
    for (const auto& entry : fs::directory_iterator(env.tmp()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "no temporary file is left";
}
