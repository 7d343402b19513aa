#include "platform/services/CatalogueLookup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "platform/services/LandmarkIndex.h"

namespace sondrift::services {
namespace {

using Fingerprinter = LandmarkFingerprinter;

// The take is tried at speeds relative to the song 0.7 % apart, so that every speed within
// ±2.4 % lines up with one of them: first the normal speed; then, unless that was a sure
// match, the coarse speeds 1.4 % either side; then, only when the clearest candidate so far
// looks promising without being sure, the two fine speeds either side of its speed (a take
// between two coarse speeds can match at the wrong one of a song's repeats). A take of a song
// that is not in the catalogue seldom looks promising, so it mostly costs three speeds.
constexpr double kNormalSpeed[] = {1.0};
constexpr double kCoarseSpeeds[] = {0.986, 1.014};
constexpr double kFineStep = 0.007;
// The best few songs of each speed's votes are checked peak by peak.
constexpr std::size_t kCandidates = 8;
// How many of a take's peaks a second are paired (all of them are checked peak by peak). In
// a small catalogue more pairs find more of a song's landmarks in a noisy take; in a large
// one each pair also draws chance votes from more songs, and the take's weaker peaks, which
// noise makes, add more of those than of the song's. So the take pairs its strongest
// kPairedPeaks a second while the catalogue's buckets hold up to kPairedBucket landmarks on
// average, fewer (with the square root of the mean) beyond, down to kPairedPeaksLeast: 120 at
// 2.5 hours of music, about 80 at 12 hours, 50 at 100 hours. Chosen on the recognition
// benchmark's development corpus at those three sizes.
constexpr int kPairedPeaks = LandmarkFingerprinter::kTakeDensity.peaksPerSecond;
constexpr double kPairedBucket = 4.0;
constexpr int kPairedPeaksLeast = 50;
// A take's landmark is also looked up with its time difference one frame shorter and longer:
// the take's frames fall between the song's, and a pair's two peaks can round apart.
constexpr int kTimeProbe = 1;
// The most votes one speed gathers. The rarest hashes say the most: when a take's buckets
// hold more, the largest are left out, so that a lookup in a large catalogue stays quick.
constexpr std::size_t kVoteBudget = 200000;
// The decision. A candidate is a match when its peaks stand kMatchZ above chance
// (checkAlignment), or when at least kVotedZ above and kVotedScore landmarks line up (a phone
// codec blurs the peaks but keeps their pairs) with kVotedRatio times the votes of any other
// song. Calibrated on the recognition benchmark: no held-out song passes in any of its
// conditions. A candidate whose alignment is kSureConfidence times as clear at the normal
// speed needs no other speed; one kPromisingConfidence as clear is worth the fine speeds.
constexpr double kMatchZ = 20.0;
constexpr double kVotedZ = 8.0;
constexpr int kVotedScore = 30;
constexpr double kVotedRatio = 3.0;
// In noise neither the alignment nor the votes alone may stand out enough, but together they
// do: a candidate at least kVotedZ above chance is also a match when its alignment's z plus
// kRatioWeight times its votes' ratio to any other song's (counted up to kVotedRatio) reaches
// kMatchZ. No held-out clip of the development corpus comes within 2.5 of it in any
// condition (the closest: z 13.7 with a ratio of 1.75). Either way the candidate must lead the
// votes: one that another song outvotes is a match only by its alignment (at a 100-hour
// catalogue a speed-shifted copy of another song reached z 19.1 with 10 votes to 12).
constexpr double kRatioWeight = 2.0;
// A take of the very recording keeps its balance of levels: where its peaks fall on the song's,
// the louder ones stand at the song's levels, give or take what a codec, a room or noise does
// to them. Another mix of the same music (an earlier version, a remix on the same loops, which
// line up with the song as well as a noisy take of it does) sets its instruments at other
// levels. So a candidate at least kBalancedZ above chance whose coinciding peaks keep the song's
// balance within kBalanceSpreadDb (see levelSpread) is a match when its alignment's z plus
// kRatioWeight times its votes' ratio reaches kBalancedMatch, if it leads the votes. Chosen on
// the recognition benchmark's development corpus at 2.5 and 100 hours: of its held-out clips
// that lead the votes, none with a z of 10 or more stays within 4.7 dB of a catalogue song's
// balance, and none within 2.5 dB reaches more than 6.4.
constexpr double kBalancedZ = 10.0;
constexpr double kBalancedMatch = 13.0;
constexpr double kBalanceSpreadDb = 2.5;
// The balance is measured on at least this many coinciding peaks.
constexpr std::size_t kBalancePeaks = 12;
// And the take must fit its place in the song better than any other: the alignment at the best
// other place the votes find (see checkInTime) stays below kBalancedPlace times the match's z.
// (On the development corpus, takes matched this way reach 0.92 there, and a take matched at a
// repeat of its passage 1.07.)
constexpr double kBalancedPlace = 0.95;
constexpr double kSureConfidence = 1.25;
constexpr double kPromisingConfidence = 0.6;

// A match must be consistent in time (see the lookup's checkInTime): the take is cut into
// kParts parts by time, and each part's own landmarks vote for places in the matched song. A
// part whose votes gather kPartVotes or more at one place of the song (see kPartStrength),
// and fewer than kPartShare of those at the match's place, while its peaks line up with the
// song better there than at the match's place, shows that the take lines up with the song only
// in part, or at different places in its different parts (a loop two pieces share, pieces of
// one song strung together). A part without such a place (quiet, or drowned in noise) says
// nothing. Chosen on the recognition benchmark's development corpus. (A song that repeats itself
// exactly, or a loop that two pieces share under melodies it drowns, lines up with the take at
// every repeat alike; time does not tell those apart.)
// The peaks have the last word because votes come in pairs: one anchor peak on a held chord
// pairs with several of its notes, so a few peaks can gather a part's votes at a place where
// the rest of the part does not line up at all. In a large catalogue, where a part has only a
// dozen votes, that outvoted true matches that stand far above chance (at 100 hours, a take
// at z 35 whose first part gave 9 votes to a place where its peaks stand 1.5 above chance).
constexpr int kParts = 3;
constexpr int kPartVotes = 8;
constexpr double kPartShare = 0.5;
// A part's own place counts only when it gathers kPartStrength of the votes that the
// strongest part gives the match's place: in a noisy take, chance gathers a few votes
// somewhere in a part that the noise drowned.
constexpr double kPartStrength = 0.5;
// A part's votes this close to the match's place are the match's.
constexpr long kPartDriftFrames = 4;

// One bucket of the catalogue's index to read for a take's landmark.
struct Probe {
    std::uint32_t hash;
    std::uint32_t frame;  // the take's anchor frame
    std::uint32_t size;   // landmarks in the bucket
};

// The buffers of one speed's votes. They hold up to about 2 MB (kVoteBudget) and are kept
// between lookups (see ScratchLease): growing them afresh each time costs more than sorting
// the votes.
struct VoteScratch {
    std::vector<Probe> probes;
    std::vector<std::uint32_t> votes, sorted;
    std::vector<std::uint32_t> counts;
};

// Lends a VoteScratch from a shared pool for one speed's votes and gives it back.
class ScratchLease {
  public:
    ScratchLease() {
        std::lock_guard lock(mutex());
        auto& free = pool();
        if (free.empty()) {
            scratch_ = std::make_unique<VoteScratch>();
        } else {
            scratch_ = std::move(free.back());
            free.pop_back();
        }
    }
    ~ScratchLease() {
        std::lock_guard lock(mutex());
        pool().push_back(std::move(scratch_));
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    VoteScratch& operator*() { return *scratch_; }

  private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::unique_ptr<VoteScratch>>& pool() {
        static std::vector<std::unique_ptr<VoteScratch>> instance;
        return instance;
    }
    std::unique_ptr<VoteScratch> scratch_;
};

// How many landmarks or buckets ahead a lookup asks the memory for what it reads next.
constexpr std::size_t kPrefetchAhead = 8;

// Sorts scratch.votes (numbers of `bits` significant bits) in as few passes of at most
// kDigitBits bits as cover them (two for a 100-hour catalogue), counting every pass's digits in
// one read of the votes first.
void radixSort(VoteScratch& scratch, int bits) {
    constexpr int kDigitBits = 13;
    const int passes = std::max(1, (bits + kDigitBits - 1) / kDigitBits);
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << digitBits;
    const std::uint32_t mask = static_cast<std::uint32_t>(buckets - 1);
    std::vector<std::uint32_t>& keys = scratch.votes;
    scratch.sorted.resize(keys.size());
    scratch.counts.assign(buckets * static_cast<std::size_t>(passes), 0);
    for (std::uint32_t key : keys)
        for (int pass = 0; pass < passes; ++pass) ++scratch.counts[pass * buckets + ((key >> (pass * digitBits)) & mask)];
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t* counts = scratch.counts.data() + pass * buckets;
        std::uint32_t total = 0;
        for (std::size_t digit = 0; digit < buckets; ++digit) {
            const std::uint32_t here = counts[digit];
            counts[digit] = total;
            total += here;
        }
        const int shift = pass * digitBits;
        std::uint32_t* sorted = scratch.sorted.data();
        for (std::uint32_t key : keys) sorted[counts[(key >> shift) & mask]++] = key;
        keys.swap(scratch.sorted);
    }
}

// How well a take's peaks coincide with a song's at one alignment, against chance.
struct Alignment {
    // The sum of the two coincidence counts' distances above their chance levels, in standard
    // deviations (see checkAlignment).
    double z = 0;
    int hits = 0;  // take peaks that fall on one of the song's peaks, within a frame and a bin
};

// Counts the take's peaks (moved to the song's time and frequency scale for `speed`, starting
// at `offset` frames into the song) that land on one of the song's peaks, twice: within a
// frame and a bin, and within a frame in the very bin. The chance level of each count comes
// from the same count with the take slid to many other offsets of the same song, so a song
// whose spectrum resembles the take's (the same key, the same instruments) raises its own
// bar: only a real alignment stands far above its neighbours. The exact count is the sharper
// in noise (a chance hit is a third as likely), the tolerant one keeps a take between two
// tried speeds or blurred by a codec; their distances above chance add up.
Alignment checkAlignment(const LandmarkIndex& pairs, std::size_t songIndex, const std::vector<SpectralPeak>& take,
                         long offset, double speed) {
    Alignment result;
    const long songFrames = static_cast<long>(pairs.songFrames(songIndex));
    if (take.empty() || songFrames == 0) return result;
    constexpr long kShiftRange = 240;  // frames either side (about 4 s)
    constexpr long kShiftStep = 6;
    constexpr long kBins = 256;
    std::vector<std::pair<long, long>> moved;
    moved.reserve(take.size());
    long first = LONG_MAX, last = LONG_MIN;
    for (const SpectralPeak& peak : take) {
        long frame = std::lround(peak.frame * speed), bin = std::lround(peak.bin / speed);
        if (bin < 1 || bin >= kBins - 1) continue;
        moved.emplace_back(frame, bin);
        first = std::min(first, frame);
        last = std::max(last, frame);
    }
    if (moved.empty()) return result;
    const long regionStart = std::max(0L, offset + first - kShiftRange - 1);
    const long regionEnd = std::min(songFrames + 1, offset + last + kShiftRange + 2);
    if (regionEnd <= regionStart) return result;
    const long rows = regionEnd - regionStart;
    // One bit a cell, kBins bits a frame, in two planes: cells within a bin of a song's peak
    // and cells in its bin.
    constexpr long kWords = kBins / 64;
    std::vector<std::uint64_t> near(static_cast<std::size_t>(rows * kWords), 0), exact(near.size(), 0);
    auto word = [&](long t, long b) { return static_cast<std::size_t>(t * kWords + b / 64); };
    auto bit = [](long b) { return std::uint64_t(1) << (b % 64); };
    thread_local std::vector<std::uint32_t> song;
    pairs.peaks(songIndex, static_cast<std::uint32_t>(std::max(0L, regionStart - 1)), static_cast<std::uint32_t>(regionEnd),
                song);
    for (std::uint32_t packed : song) {
        const long frame = LandmarkIndex::frameOf(packed), bin = LandmarkIndex::binOf(packed);
        for (long t = frame - 1; t <= frame + 1; ++t) {
            if (t < regionStart || t >= regionEnd) continue;
            exact[word(t - regionStart, bin)] |= bit(bin);
            for (long b = std::max(0L, bin - 1); b <= std::min(kBins - 1, bin + 1); ++b)
                near[word(t - regionStart, b)] |= bit(b);
        }
    }
    struct Hits {
        double near = 0, exact = 0;
    };
    auto count = [&](long shift) {
        Hits hits;
        for (const auto& [frame, bin] : moved) {
            long t = offset + shift + frame;
            if (t < regionStart || t >= regionEnd) continue;
            std::size_t w = word(t - regionStart, bin);
            hits.near += (near[w] & bit(bin)) ? 1 : 0;
            hits.exact += (exact[w] & bit(bin)) ? 1 : 0;
        }
        return hits;
    };
    const Hits aligned = count(0);
    result.hits = static_cast<int>(aligned.near);
    // The chance level: slides that keep the whole take inside the song.
    Hits sum, squares;
    int slides = 0;
    for (long shift = -kShiftRange; shift <= kShiftRange; shift += kShiftStep) {
        if (std::abs(shift) < 4 * kShiftStep) continue;
        if (offset + shift + first < 0 || offset + shift + last >= songFrames) continue;
        Hits hits = count(shift);
        sum.near += hits.near, squares.near += hits.near * hits.near;
        sum.exact += hits.exact, squares.exact += hits.exact * hits.exact;
        ++slides;
    }
    if (slides < 8) {
        // A take near the song's ends: the song's own peak density gives the chance levels.
        double cells = double(rows) * (LandmarkFingerprinter::highBin() - LandmarkFingerprinter::lowBin());
        auto fromDensity = [&](const std::vector<std::uint64_t>& grid, double hits) {
            double set = 0;
            for (std::uint64_t bits : grid) set += std::popcount(bits);
            double p = std::min(1.0, set / std::max(1.0, cells));
            double chance = p * double(moved.size());
            return (hits - chance) / std::sqrt(std::max(1.0, chance * (1 - p)));
        };
        result.z = fromDensity(near, aligned.near) + fromDensity(exact, aligned.exact);
        return result;
    }
    // Slides of one take are not independent draws: keep the spread from looking smaller than
    // counting noise alone would make it.
    auto fromSlides = [&](double hits, double total, double totalSquares) {
        double chance = total / slides;
        double variance = std::max(0.0, totalSquares / slides - chance * chance);
        return (hits - chance) / std::sqrt(std::max({variance, chance, 1.0}));
    };
    result.z = fromSlides(aligned.near, sum.near, squares.near) + fromSlides(aligned.exact, sum.exact, squares.exact);
    return result;
}

// The votes (sorted song offsets) at a place with its two neighbours, as the lookup counts them.
long votesAround(const std::vector<long>& sorted, long at) {
    return std::upper_bound(sorted.begin(), sorted.end(), at + 1) - std::lower_bound(sorted.begin(), sorted.end(), at - 1);
}

// Where votes (sorted song offsets) gather, seen from a match at `offset`: the most votes around
// a place within kPartDriftFrames of it (a take a little fast or slow drifts by a frame or two
// between its parts, and a codec smears its peaks: votes that close are the match's), around
// the best place anywhere, and around the best place further away.
struct VotePlaces {
    long here = 0;
    long best = 0, bestAt = 0;
    long away = 0;
    std::optional<long> awayAt;  // none without votes away from the match
};
VotePlaces votePlaces(const std::vector<long>& sorted, long offset) {
    VotePlaces places;
    places.bestAt = offset;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0 && sorted[i] == sorted[i - 1]) continue;
        const long votes = votesAround(sorted, sorted[i]);
        if (votes > places.best) places.best = votes, places.bestAt = sorted[i];
        if (std::abs(sorted[i] - offset) <= kPartDriftFrames) {
            places.here = std::max(places.here, votes);
        } else if (votes > places.away) {
            places.away = votes;
            places.awayAt = sorted[i];
        }
    }
    return places;
}

// How far the take's peaks that fall on the song's (within a frame and a bin, at `offset` and
// `speed`) stand from the song's own levels: the spread (standard deviation, in dB) of the
// differences between the take's strength and the song's, over the coinciding peaks where the
// song is loudest (the louder half by the song's strength). Noise lifts a song's weak peaks,
// not its loud ones, and a take's overall level drops out. -1 when fewer than kBalancePeaks
// peaks coincide there.
double levelSpread(const LandmarkIndex& pairs, std::size_t songIndex, const std::vector<SpectralPeak>& take,
                   long offset, double speed) {
    if (take.empty() || pairs.songFrames(songIndex) == 0) return -1;
    struct Moved {
        long frame, bin;
        int strength;
    };
    std::vector<Moved> moved;
    moved.reserve(take.size());
    long first = LONG_MAX, last = LONG_MIN;
    for (const SpectralPeak& peak : take) {
        const long frame = offset + std::lround(peak.frame * speed);
        if (frame < 0) continue;
        moved.push_back({frame, std::lround(peak.bin / speed), peak.strength});
        first = std::min(first, frame);
        last = std::max(last, frame);
    }
    if (moved.empty()) return -1;
    thread_local std::vector<std::uint32_t> song;
    thread_local std::vector<std::uint8_t> strengths;
    pairs.peaks(songIndex, static_cast<std::uint32_t>(std::max(0L, first - 1)), static_cast<std::uint32_t>(last + 1), song,
                &strengths);
    struct Level {
        int take, song;
    };
    std::vector<Level> levels;
    for (const Moved& peak : moved) {
        // The song's loudest peak within a frame and a bin (its peaks ascend by frame, then bin).
        const auto from = std::lower_bound(song.begin(), song.end(), static_cast<std::uint32_t>(std::max(0L, peak.frame - 1)) << 8);
        int loudest = -1;
        for (auto it = from; it != song.end() && long(LandmarkIndex::frameOf(*it)) <= peak.frame + 1; ++it)
            if (std::abs(long(LandmarkIndex::binOf(*it)) - peak.bin) <= 1)
                loudest = std::max(loudest, int(strengths[static_cast<std::size_t>(it - song.begin())]));
        if (loudest >= 0) levels.push_back({peak.strength, loudest});
    }
    if (levels.size() < 2 * kBalancePeaks) return -1;
    std::vector<int> songLevels;
    for (const Level& level : levels) songLevels.push_back(level.song);
    std::nth_element(songLevels.begin(), songLevels.begin() + static_cast<std::ptrdiff_t>(songLevels.size() / 2), songLevels.end());
    const int median = songLevels[songLevels.size() / 2];
    double sum = 0, squares = 0;
    std::size_t count = 0;
    for (const Level& level : levels) {
        if (level.song < median) continue;
        const double difference = level.take - level.song;
        sum += difference, squares += difference * difference;
        ++count;
    }
    if (count < kBalancePeaks) return -1;
    const double mean = sum / double(count);
    // Strengths are in half decibels.
    return std::sqrt(std::max(0.0, squares / double(count) - mean * mean)) / 2.0;
}

}  // namespace

CatalogueMatch lookUpTake(const LandmarkIndex& pairs, const std::vector<std::shared_ptr<const CatalogueSong>>& songs,
                          const std::vector<SpectralPeak>& takePeaks) {
    CatalogueMatch match;
    if (songs.empty() || takePeaks.empty()) return match;

    struct Candidate {
        int score = 0;
        std::uint32_t song = 0;
        double offsetFrames = 0;
    };
    const double meanBucket = double(pairs.landmarks()) / double(LandmarkIndex::kHashes);
    const int pairedPeaks = meanBucket <= kPairedBucket
                                ? kPairedPeaks
                                : std::max(kPairedPeaksLeast, static_cast<int>(std::lround(
                                                                  kPairedPeaks * std::sqrt(kPairedBucket / meanBucket))));
    const std::vector<SpectralPeak> pairedTakePeaks = Fingerprinter::strongest(takePeaks, pairedPeaks);
    const std::uint32_t totalFrames = pairs.start(pairs.songs());
    // Votes for (song, offset) pairs at one speed. A vote is a place on the catalogue's time
    // line (a song's offsets follow the one before it), so the votes are plain numbers that
    // a radix sort groups in two or three passes over memory, faster than counting them in a
    // histogram of the whole time line. The best few songs come out.
    // The song whose stretch of the time line holds a place (the last song starting at or
    // before it).
    auto songAt = [&](std::uint32_t place) {
        std::size_t low = 0, high = pairs.songs();
        while (high - low > 1) {
            std::size_t middle = (low + high) / 2;
            (pairs.start(middle) <= place ? low : high) = middle;
        }
        return static_cast<std::uint32_t>(low);
    };
    // The buckets to read for a take's landmarks: each landmark's, with its time difference
    // probed (kTimeProbe). When they hold more than kVoteBudget landmarks, the largest are left
    // out. Answers the landmarks the kept buckets hold.
    auto probesOf = [&](const std::vector<Landmark>& landmarks, std::vector<Probe>& probes) {
        probes.clear();
        std::size_t total = 0;
        for (std::size_t i = 0; i < landmarks.size(); ++i) {
            if (i + kPrefetchAhead < landmarks.size()) pairs.prefetchEntry(landmarks[i + kPrefetchAhead].hash);
            const Landmark& landmark = landmarks[i];
            if (landmark.frame >= kLookupTakeFrames) continue;
            const std::uint32_t dt = landmark.hash & 63u;
            for (int pdt = -kTimeProbe; pdt <= kTimeProbe; ++pdt) {
                long ndt = long(dt) + pdt;
                if (ndt < 1 || ndt > 63) continue;
                std::uint32_t hash = (landmark.hash & ~std::uint32_t(63)) | std::uint32_t(ndt);
                std::uint32_t size = pairs.bucketSize(hash);
                if (size == 0) continue;
                probes.push_back({hash, landmark.frame, size});
                total += size;
            }
        }
        if (total > kVoteBudget) {
            std::sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.size < b.size; });
            std::size_t kept = 0;
            total = 0;
            while (kept < probes.size() && total + probes[kept].size <= kVoteBudget) total += probes[kept++].size;
            probes.resize(kept);
        }
        return total;
    };
    // Calls read(probe) for each probe in order, asking the memory for the buckets ahead.
    auto readProbes = [&](const std::vector<Probe>& probes, const auto& read) {
        const std::size_t count = probes.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 * kPrefetchAhead < count) pairs.prefetchEntry(probes[i + 2 * kPrefetchAhead].hash);
            if (i + kPrefetchAhead < count) pairs.prefetchPlaces(probes[i + kPrefetchAhead].hash);
            read(probes[i]);
        }
    };
    const int voteBits = std::max(1, static_cast<int>(std::bit_width(std::uint64_t(totalFrames) + kLookupTakeFrames + 2)));
    // The best songs of a speed's votes; `read` receives the buckets the votes were read from.
    auto scoreAtSpeed = [&](double speed, std::vector<Probe>& read) {
        std::vector<Candidate> leading;
        std::vector<Landmark> landmarks =
            Fingerprinter::pairs(pairedTakePeaks, Fingerprinter::kTakeDensity.fanOut, speed);
        ScratchLease scratch;
        std::vector<Probe>& probes = (*scratch).probes;
        const std::size_t total = probesOf(landmarks, probes);
        std::vector<std::uint32_t>& votes = (*scratch).votes;
        votes.resize(total);
        std::uint32_t* filled = votes.data();
        readProbes(probes, [&](const Probe& probe) {
            const std::uint32_t shift = 1 + kLookupTakeFrames - probe.frame;
            std::uint32_t* out = filled;
            pairs.forEachPlace(probe.hash, [&out, shift](std::uint32_t place) { *out++ = place + shift; });
            filled = out;
        });
        votes.resize(static_cast<std::size_t>(filled - votes.data()));
        radixSort(*scratch, voteBits);
        // Each offset's count with its two neighbours, so that a take whose frames fall
        // between the song's still counts whole; the best offset of each song. The runs of
        // equal votes are read in one pass, three at a time, within each cluster of votes no
        // more than a place apart: a vote further than that from any other scores one and
        // adds to no other's count, and most votes are such. The places ascend, so the songs
        // do: each song's best is the last candidate until the song changes.
        const std::uint32_t* sorted = votes.data();
        const std::size_t count = votes.size();
        std::uint32_t song = 0;
        bool songKnown = false;
        auto scoreCluster = [&](std::size_t from, std::size_t to) {
            auto runAt = [&](std::size_t& i, std::uint32_t& place, int& count) {
                if (i >= to) return false;
                std::size_t j = i;
                while (j < to && sorted[j] == sorted[i]) ++j;
                place = sorted[i];
                count = static_cast<int>(j - i);
                i = j;
                return true;
            };
            std::size_t next = from;
            std::uint32_t previousAt = 0, at = 0, nextAt = 0;
            int previousCount = 0, here = 0, nextCount = 0;
            bool haveNext = runAt(next, nextAt, nextCount);
            while (haveNext) {
                previousAt = at, previousCount = here;
                at = nextAt, here = nextCount;
                haveNext = runAt(next, nextAt, nextCount);
                int before = previousCount > 0 && previousAt + 1 == at ? previousCount : 0;
                int after = haveNext && nextAt == at + 1 ? nextCount : 0;
                int score = before + here + after;
                if (score < 3 || here < before || here < after) continue;
                long global = long(at) - 1 - long(kLookupTakeFrames);
                if (global < 0) continue;
                const auto place = static_cast<std::uint32_t>(global);
                if (!songKnown || pairs.start(song) > place || (song + 1 < pairs.songs() && pairs.start(song + 1) <= place))
                    song = songAt(place), songKnown = true;
                if (song >= songs.size()) continue;
                if (leading.empty() || leading.back().song != song) leading.push_back({0, song, 0});
                Candidate& best = leading.back();
                if (score > best.score) {
                    best.score = score;
                    best.offsetFrames = double(global - long(pairs.start(song))) + double(after - before) / score;
                }
            }
        };
        for (std::size_t first = 0; first < count;) {
            std::size_t last = first + 1;
            while (last < count && sorted[last] - sorted[last - 1] <= 1) ++last;
            if (last - first >= 3) scoreCluster(first, last);
            first = last;
        }
        std::size_t keep = std::min(kCandidates, leading.size());
        std::partial_sort(leading.begin(), leading.begin() + static_cast<std::ptrdiff_t>(keep), leading.end(),
                          [](const Candidate& x, const Candidate& y) {
                              return x.score != y.score ? x.score > y.score : x.song < y.song;
                          });
        leading.resize(keep);
        read = probes;
        return leading;
    };

    // Every speed's best songs are checked peak by peak (checkAlignment); the clearest
    // candidate wins if it is clear enough. The speeds of a stage (see kCoarseSpeeds) run at
    // once, each on its own thread.
    struct Checked {
        Candidate candidate;
        double speed = 1.0;
        Alignment alignment;
        // The buckets the votes at this speed were read from (the check in time reads them again).
        std::shared_ptr<const std::vector<Probe>> probes;
        // 1 or more is a match: the larger of the alignment's and the votes' clearness.
        // Votes count only well clear of every other song's (songs of one tempo and key
        // line up with each other's landmarks too).
        double confidence(int otherVotes) const {
            bool voted = alignment.z >= kVotedZ && candidate.score >= kVotedRatio * otherVotes;
            double ratio = std::min(kVotedRatio, double(candidate.score) / std::max(1, otherVotes));
            double together = alignment.z >= kVotedZ ? (alignment.z + kRatioWeight * ratio) / kMatchZ : 0.0;
            return std::max({alignment.z / kMatchZ, voted ? double(candidate.score) / kVotedScore : 0.0, together});
        }
    };
    auto checkSpeed = [&](double speed) {
        std::vector<Checked> checks;
        auto probes = std::make_shared<std::vector<Probe>>();
        for (const Candidate& candidate : scoreAtSpeed(speed, *probes))
            checks.push_back({candidate, speed,
                              checkAlignment(pairs, candidate.song, takePeaks,
                                             std::lround(candidate.offsetFrames), speed),
                              probes});
        return checks;
    };
    std::vector<Checked> checked;
    // The most votes of another song. A copy of the same recording (the same song in two
    // files) lines up at the same offset and speed with like votes: it does not count.
    auto otherVotes = [&](const Checked& entry) {
        int most = 0;
        for (const Checked& other : checked) {
            if (other.candidate.song == entry.candidate.song) continue;
            bool copy = other.speed == entry.speed && 2 * other.candidate.score >= entry.candidate.score &&
                        std::abs(other.candidate.offsetFrames - entry.candidate.offsetFrames) <= 2.0;
            if (!copy) most = std::max(most, other.candidate.score);
        }
        return most;
    };
    const Checked* top = nullptr;
    double topConfidence = 0;
    auto runStage = [&](std::span<const double> speeds) {
        std::vector<std::future<std::vector<Checked>>> running;
        for (std::size_t i = 1; i < speeds.size(); ++i)
            running.push_back(std::async(std::launch::async, checkSpeed, speeds[i]));
        std::vector<Checked> here = checkSpeed(speeds[0]);
        checked.insert(checked.end(), here.begin(), here.end());
        for (auto& other : running) {
            std::vector<Checked> there = other.get();
            checked.insert(checked.end(), there.begin(), there.end());
        }
        top = nullptr;
        topConfidence = 0;
        for (const Checked& entry : checked) {
            double confidence = entry.confidence(otherVotes(entry));
            if (!top || confidence > topConfidence) top = &entry, topConfidence = confidence;
        }
    };
    // Sure is an alignment far above chance: votes alone can favour one of a song's repeats
    // when the take is a little fast or slow.
    auto sure = [&] { return top && top->alignment.z >= kSureConfidence * kMatchZ; };
    runStage(kNormalSpeed);
    if (!sure()) runStage(kCoarseSpeeds);
    if (!sure() && topConfidence >= kPromisingConfidence) {
        const double fine[] = {top->speed - kFineStep, top->speed + kFineStep};
        runStage(fine);
    }
    // How the match holds in time: `weakest`, the smallest share, over the take's parts, of a
    // part's votes at the match's place against its votes at its own best place in the song (1
    // when no part has a clear place of its own, or when its peaks line up better at the
    // match's); and `elsewhere`, the whole take's votes at its best other place in the song
    // against those at the match's (a repeat of the passage, or a loop the song shares, draws
    // as many).
    struct InTime {
        double weakest = 1.0, elsewhere = 0.0;
        std::optional<long> elsewhereAt;  // that other place (none without votes away from the match)
    };
    auto checkInTime = [&](const Checked& entry) {
        InTime result;
        const std::uint32_t song = entry.candidate.song;
        const long songBegin = pairs.start(song), songEnd = pairs.start(song + 1);
        const long offset = std::lround(entry.candidate.offsetFrames);
        // The buckets each part reads, as the votes read them (none: no part has a place).
        const std::vector<Probe>& probes = *entry.probes;
        if (probes.empty()) return result;
        const std::uint32_t first = takePeaks.front().frame, span = takePeaks.back().frame - first + 1;
        // Each part's votes in the song, read in one pass over the buckets (a bucket's places
        // ascend: it is read up to the song's end only).
        std::array<std::vector<long>, kParts> partOffsets;
        std::array<std::uint32_t, kParts + 1> bounds;
        for (int k = 0; k <= kParts; ++k) bounds[k] = first + span * k / kParts;
        readProbes(probes, [&](const Probe& probe) {
            int k = 0;
            while (k < kParts && !(probe.frame >= bounds[k] && probe.frame < bounds[k + 1])) ++k;
            if (k == kParts) return;
            std::vector<long>& offsets = partOffsets[k];
            pairs.forEachPlaceBefore(probe.hash, static_cast<std::uint32_t>(songEnd), [&](std::uint32_t place) {
                if (long(place) >= songBegin) offsets.push_back(long(place) - songBegin - long(probe.frame));
            });
        });
        // Each part's votes at its own best place and at the match's.
        std::array<VotePlaces, kParts> parts;
        long strongestHere = 0;
        for (int k = 0; k < kParts; ++k) {
            std::vector<long>& offsets = partOffsets[k];
            std::sort(offsets.begin(), offsets.end());
            parts[k] = votePlaces(offsets, offset);
            strongestHere = std::max(strongestHere, parts[k].here);
        }
        for (int k = 0; k < kParts; ++k) {
            const VotePlaces& part = parts[k];
            if (part.best < kPartVotes || part.best < kPartStrength * strongestHere) continue;
            double share = double(part.here) / double(part.best);
            if (share < kPartShare) {
                // The votes say elsewhere: so must the part's peaks.
                std::vector<SpectralPeak> own;
                for (const SpectralPeak& peak : takePeaks)
                    if (peak.frame >= bounds[k] && peak.frame < bounds[k + 1]) own.push_back(peak);
                const double here = checkAlignment(pairs, song, own, offset, entry.speed).z;
                if (here >= checkAlignment(pairs, song, own, part.bestAt, entry.speed).z) share = 1.0;
            }
            result.weakest = std::min(result.weakest, share);
        }
        // The whole take's votes, at the match's place and at its best place away from it.
        std::vector<long> all;
        for (const std::vector<long>& offsets : partOffsets) all.insert(all.end(), offsets.begin(), offsets.end());
        std::sort(all.begin(), all.end());
        const VotePlaces whole = votePlaces(all, offset);
        result.elsewhereAt = whole.awayAt;
        result.elsewhere = double(whole.away) / double(std::max(1L, whole.here));
        return result;
    };
    if (!top) return match;
    match.runnerUpScore = otherVotes(*top);
    match.score = top->candidate.score;
    match.alignmentZ = top->alignment.z;
    match.candidate = songs[top->candidate.song];
    match.offsetSeconds = std::max(0.0, top->candidate.offsetFrames * Fingerprinter::kSecondsPerFrame);
    match.speed = top->speed;
    match.levelSpreadDb = levelSpread(pairs, top->candidate.song, takePeaks, std::lround(top->candidate.offsetFrames), top->speed);
    // A candidate that another song outvotes is a match by its alignment alone.
    const bool leads = match.score >= match.runnerUpScore;
    const bool clear = top->alignment.z >= kMatchZ || (leads && topConfidence >= 1.0);
    if (!clear) {
        // Not clear enough by itself: it may still be the very recording in a noisy room.
        const double ratio = std::min(kVotedRatio, double(match.score) / std::max(1, match.runnerUpScore));
        const bool balanced = match.levelSpreadDb >= 0 && match.levelSpreadDb <= kBalanceSpreadDb;
        if (!leads || !balanced || top->alignment.z < kBalancedZ ||
            top->alignment.z + kRatioWeight * ratio < kBalancedMatch)
            return match;
    }
    // A strong match must also be one in time (checkInTime).
    const InTime inTime = checkInTime(*top);
    match.weakestPartShare = inTime.weakest;
    match.elsewhereShare = inTime.elsewhere;
    if (match.weakestPartShare < kPartShare) return match;
    if (!clear && inTime.elsewhereAt) {
        // The balance tells the recording, not the place in it: a passage the song repeats, or a
        // loop it shares at the same level with another piece, keeps it at every repeat.
        match.elsewhereZ = checkAlignment(pairs, top->candidate.song, takePeaks, *inTime.elsewhereAt, top->speed).z;
        if (match.elsewhereZ >= kBalancedPlace * top->alignment.z) return match;
    }
    match.status = CatalogueMatch::Status::Match;
    match.song = match.candidate;
    return match;
}

}  // namespace sondrift::services
