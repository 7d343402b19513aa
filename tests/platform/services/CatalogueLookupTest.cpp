#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "platform/services/CatalogueLookup.h"
#include "platform/services/LandmarkFingerprinter.h"
#include "platform/services/LandmarkIndex.h"
#include "tests/support/TestEnvironment.h"

using namespace sondrift;
using services::CatalogueMatch;
using services::LandmarkFingerprinter;
using services::LandmarkIndex;
using services::SpectralPeak;
namespace fs = std::filesystem;

namespace {

bool byFrameThenBin(const SpectralPeak& a, const SpectralPeak& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.bin < b.bin;
}

// A song's peaks drawn at random, at the catalogue's density (45 a second), no two in one cell.
std::vector<SpectralPeak> constellation(unsigned seed, std::uint32_t frames) {
    std::mt19937 random(seed);
    const std::uint32_t low = static_cast<std::uint32_t>(LandmarkFingerprinter::lowBin());
    const std::uint32_t bins = static_cast<std::uint32_t>(LandmarkFingerprinter::highBin()) - low;
    std::set<std::pair<std::uint32_t, std::uint32_t>> cells;
    const std::size_t count =
        static_cast<std::size_t>(frames * LandmarkFingerprinter::kSecondsPerFrame * 45);
    while (cells.size() < count) cells.insert({random() % frames, low + random() % bins});
    std::vector<SpectralPeak> peaks;
    for (const auto& [frame, bin] : cells)
        peaks.push_back({frame, static_cast<std::uint16_t>(bin),
                         static_cast<std::uint8_t>(40 + random() % 120)});
    return peaks;
}

}  // namespace

// Votes come in pairs: the anchor of a held chord pairs with each of its notes, so ten peaks can
// give a part of a take dozens of votes at another place of the song that holds the chord. A
// part whose own peaks wobble by a bin (a codec, a room) keeps few votes of its own, yet its
// peaks still line up: where they line up at the match's place, the part agrees with the
// match. A take whose last part is a stretch of another place lines up there in that part, and
// is refused.
TEST(CatalogueLookup, APartsVotesElsewhereCountOnlyWhereItsPeaksLineUpThere) {
    core::TestEnvironment env;
    fs::create_directories(env.tmp());
    constexpr std::uint32_t kSongFrames = 3750, kChordAt = 3000, kTakeAt = 1500, kPartFrames = 125,
                            kStrungAt = 2500;
    const double takeAtSeconds = kTakeAt * LandmarkFingerprinter::kSecondsPerFrame;
    const std::uint32_t low = static_cast<std::uint32_t>(LandmarkFingerprinter::lowBin());
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<SpectralPeak> song = constellation(seed, kSongFrames);
        // A loud chord of ten notes at kChordAt: the song's landmarks there pair its notes with
        // each other.
        std::vector<SpectralPeak> chord;
        for (std::uint32_t note = 0; note < 10; ++note)
            chord.push_back(
                {kChordAt + 2 * note, static_cast<std::uint16_t>(low + 40 + 5 * note), 250});
        std::erase_if(song, [&](const SpectralPeak& peak) {
            return peak.frame >= kChordAt - 2 && peak.frame <= kChordAt + 20;
        });
        song.insert(song.end(), chord.begin(), chord.end());
        std::sort(song.begin(), song.end(), byFrameThenBin);

        LandmarkIndex::Options options;
        options.gapFrames = services::kLookupTakeFrames;
        const fs::path path = env.tmp() / "songs.index";
        std::string error;
        ASSERT_TRUE(LandmarkIndex::write(
            path, options,
            [&](const LandmarkIndex::SongVisitor& visit) {
                visit(1, song);
                return true;
            },
            &error))
            << error;
        auto index = LandmarkIndex::open(path, &error);
        ASSERT_TRUE(index) << error;
        auto entry = std::make_shared<services::CatalogueSong>();
        entry->rowId = 1;
        entry->path = env.music() / "song.wav";
        const std::vector<std::shared_ptr<const services::CatalogueSong>> songs{entry};

        // A take of kTakeAt that hears `kept` of the song's peaks in 56, at the song's own
        // places, except that its last part is from `lastPartAt`, and the bins of its first
        // part are off by one at random when `wobbly`.
        auto heard = [&](unsigned kept, std::uint32_t lastPartAt, bool wobbly) {
            std::vector<SpectralPeak> take;
            std::mt19937 random(seed);
            for (const SpectralPeak& peak : song) {
                std::uint32_t frame = peak.frame - kTakeAt;
                if (peak.frame < kTakeAt || frame >= 2 * kPartFrames) {
                    if (peak.frame < lastPartAt || peak.frame >= lastPartAt + kPartFrames) continue;
                    frame = peak.frame - lastPartAt + 2 * kPartFrames;
                }
                if (random() % 56 >= kept) continue;
                const int wobble =
                    frame < kPartFrames && wobbly ? static_cast<int>(random() % 3) - 1 : 0;
                take.push_back(
                    {frame, static_cast<std::uint16_t>(peak.bin + wobble), peak.strength});
            }
            std::sort(take.begin(), take.end(), byFrameThenBin);
            return take;
        };
        // In a loud room: about two peaks in seven, a few dozen votes a part, as in a large
        // catalogue.
        std::vector<SpectralPeak> chordOnTop = heard(16, kTakeAt + 2 * kPartFrames, true);
        for (const SpectralPeak& note : chord)
            chordOnTop.push_back({note.frame - kChordAt + 40, note.bin, note.strength});
        std::sort(chordOnTop.begin(), chordOnTop.end(), byFrameThenBin);
        const CatalogueMatch found = services::lookUpTake(*index, songs, chordOnTop);
        EXPECT_EQ(found.status, CatalogueMatch::Status::Match)
            << "weakest part " << found.weakestPartShare;
        EXPECT_NEAR(found.offsetSeconds, takeAtSeconds, 0.05);

        // Half the peaks, the last part's from another place of the song.
        const CatalogueMatch strung =
            services::lookUpTake(*index, songs, heard(28, kStrungAt, false));
        EXPECT_EQ(strung.status, CatalogueMatch::Status::NoMatch)
            << "weakest part " << strung.weakestPartShare << " at " << strung.offsetSeconds;
    }
}
