/*
 * Implements the query side of the recognition kit: gathering a take of 16-bit audio, turning it
 * into fingerprint text, and looking that text up in the catalogue. fingerprintBegin sets the
 * format and take length, fingerprintWrite mixes frames to mono until that length, and
 * fingerprintEnd or fingerprintDataGet resample the take, pick its peaks and encode them as hex
 * text. findAlbumsWithFingerprintData parses the text back into peaks, asks the catalogue, and
 * builds a one-album response from the matched song's tags.
 */
#include "platform/services/GnMusicId.h"

#include <algorithm>
#include <cstdio>

#include "platform/media/Resample.h"
#include "platform/services/FingerprintCatalogue.h"
#include "platform/services/GnManager.h"
#include "platform/services/LandmarkFingerprinter.h"

namespace sondrift::services {
namespace {

// The fingerprint text: "SFP1:<take milliseconds>:<peaks in hexadecimal>".
constexpr const char* kFingerprintPrefix = "SFP1:";

// Always eight uppercase hex digits; the nine-byte buffer leaves room for snprintf's terminating
// null.
std::string hex32(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Each byte is xored into the hash, which is then multiplied by the prime; both check tags and
// album identifiers depend on it, so changing it changes every identifier handed out.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A short check tag for an identifier, as the kit pairs each identifier with one.
std::string tagFor(const std::string& identifier) {
    // Folds the 64-bit hash to 32 bits by xoring its high half into its low half; the "tag:"
    // prefix makes the tag differ from a plain hash of the identifier.
    std::uint64_t hash = fnv1a("tag:" + identifier);
    return hex32(static_cast<std::uint32_t>(hash ^ (hash >> 32)));
}

// Inverse of computeFingerprint: for "SFP1:6000:0a1b", takeMs becomes 6000 and the bytes 0x0a,
// 0x1b go to decodePeaks. Any deviation answers false, possibly with takeMs or peaks partly
// written.
bool parseFingerprint(const std::string& text, std::uint64_t& takeMs, std::vector<SpectralPeak>& peaks) {
    std::string prefix = kFingerprintPrefix;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t colon = text.find(':', prefix.size());
    // The take's milliseconds must be one to nine digits, which keeps the value far below uint64
    // overflow.
    if (colon == std::string::npos || colon == prefix.size() || colon - prefix.size() > 9) return false;
    takeMs = 0;
    for (std::size_t i = prefix.size(); i < colon; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        takeMs = takeMs * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    std::string digits = text.substr(colon + 1);
    // An odd count of hex digits cannot form whole bytes; either case is accepted, though
    // computeFingerprint writes lower case.
    if (digits.size() % 2) return false;
    std::vector<std::uint8_t> bytes(digits.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int high = nibble(digits[2 * i]), low = nibble(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return LandmarkFingerprinter::decodePeaks(bytes.data(), bytes.size(), peaks);
}

// Dereferences match.song without a check, so it is called only for a Match.
std::shared_ptr<GnResponseAlbums> responseFor(const CatalogueMatch& match, std::uint64_t takeMs) {
    const CatalogueSong& song = *match.song;
    GnTrack::Values track;
    track.title = song.title;
    track.artist = song.artist;
    track.genre = song.genre;
    track.tui = std::to_string(song.persistentID);
    track.tuiTag = tagFor(track.tui);
    track.trackNumber = song.trackNumber;
    track.durationMs = static_cast<std::uint64_t>(std::max(0.0, song.durationSeconds) * 1000.0);
    // The offset rounds to the nearest millisecond: 12.3456 s gives 12345.6 + 0.5, truncated to
    // 12346.
    track.matchPositionMs = static_cast<std::uint64_t>(std::max(0.0, match.offsetSeconds) * 1000.0 + 0.5);
    // Where the song stands at the take's end: a six-second take matched at 12346 ms gives 18346
    // ms.
    track.currentPositionMs = track.matchPositionMs + takeMs;
    track.matchScore = match.score;
    track.assetPath = song.path;

    // The album's texts come from the song's tags; its identifier hashes album artist and album,
    // or the track's identifier, and the shift by one keeps it below 2^63.
    GnAlbum::Values album;
    album.title = song.album;
    album.artist = song.albumArtist;
    album.genre = song.genre;
    // One album identifier for the songs of one album; a song without an album is an album
    // of its own.
    album.tui = std::to_string(fnv1a(song.album.empty() ? "song:" + track.tui
                                                         : "album:" + song.albumArtist + "\n" + song.album) >> 1);
    album.tuiTag = tagFor(album.tui);
    album.year = song.year;
    album.trackCount = song.albumTrackCount;
    album.coverPNG = song.coverPNG;
    auto gnAlbum = std::make_shared<GnAlbum>(
        std::move(album), std::vector<std::shared_ptr<const GnTrack>>{std::make_shared<GnTrack>(std::move(track))});
    return std::make_shared<GnResponseAlbums>(std::vector<std::shared_ptr<const GnAlbum>>{gnAlbum});
}

}  // namespace

bool GnMusicIdOptions::resultSingle(bool enable, GnError* error) {
    std::lock_guard lock(mutex_);
    resultSingle_ = enable;
    GnError::clear(error);
    return true;
}

// Each GnLookupData value sets or clears the bit at its numeric value: ContentData is bit 1 (value
// 2), SonicData bit 3 (value 8).
bool GnMusicIdOptions::lookupData(GnLookupData data, bool bEnable, GnError* error) {
    std::lock_guard lock(mutex_);
    unsigned bit = 1u << static_cast<int>(data);
    lookupData_ = bEnable ? (lookupData_ | bit) : (lookupData_ & ~bit);
    GnError::clear(error);
    return true;
}

bool GnMusicIdOptions::preferResultCoverart(bool enable, GnError* error) {
    std::lock_guard lock(mutex_);
    preferCoverart_ = enable;
    GnError::clear(error);
    return true;
}

// A null catalogue falls back to GnManager::catalogue(); the user and delegate are ignored.
GnMusicId::GnMusicId(std::shared_ptr<GnUser>, void*, std::shared_ptr<FingerprintCatalogue> catalogue)
    : catalogue_(catalogue ? std::move(catalogue) : GnManager::catalogue()) {}

bool GnMusicId::fingerprintBegin(GnFingerprintType fpType, std::uint32_t audioSampleRate,
                                 std::uint32_t audioSampleSize, std::uint32_t audioChannels, GnError* error) {
    // State is reset before validation, so a rejected begin leaves no take and begun_ false, and
    // later writes fail with NotStarted.
    std::lock_guard lock(mutex_);
    begun_ = false;
    take_.clear();
    fingerprint_.clear();
    if (fpType != GnFingerprintType::Stream3 && fpType != GnFingerprintType::Stream6) {
        GnError::set(error, GnErrorCode::InvalidArgument, "unsupported fingerprint type");
        return false;
    }
    if (audioSampleSize != 16 || (audioChannels != 1 && audioChannels != 2) || audioSampleRate < 8000 ||
        audioSampleRate > 192000) {
        GnError::set(error, GnErrorCode::InvalidArgument, "unsupported sample format");
        return false;
    }
    sampleRate_ = audioSampleRate;
    channels_ = audioChannels;
    // The take's length in frames: 44100 Hz for Stream6 gives 264600 frames, reserved up front.
    targetFrames_ = std::size_t(audioSampleRate) * (fpType == GnFingerprintType::Stream6 ? 6 : 3);
    take_.reserve(targetFrames_);
    begun_ = true;
    GnError::clear(error);
    return true;
}

bool GnMusicId::fingerprintWrite(const void* audioData, std::size_t audioDataSize, GnError* error) {
    std::lock_guard lock(mutex_);
    if (!begun_) {
        GnError::set(error, GnErrorCode::NotStarted, "no fingerprint begun");
        return false;
    }
    GnError::clear(error);
    if (take_.size() >= targetFrames_) return true;
    const auto* bytes = static_cast<const std::uint8_t*>(audioData);
    std::size_t frameBytes = 2 * channels_;
    // A trailing partial frame is dropped, and null data counts as no frames.
    std::size_t frames = audioData ? audioDataSize / frameBytes : 0;
    for (std::size_t i = 0; i < frames && take_.size() < targetFrames_; ++i) {
        int sum = 0;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const std::uint8_t* sample = bytes + i * frameBytes + 2 * c;
            sum += static_cast<std::int16_t>(sample[0] | (sample[1] << 8));
        }
        // Channels are averaged with integer division toward zero: 100 and -301 give -201 / 2 =
        // -100.
        take_.push_back(static_cast<std::int16_t>(sum / static_cast<int>(channels_)));
    }
    return take_.size() >= targetFrames_;
}

bool GnMusicId::fingerprintEnd(GnError* error) {
    std::lock_guard lock(mutex_);
    if (!begun_) {
        GnError::set(error, GnErrorCode::NotStarted, "no fingerprint begun");
        return false;
    }
    // The fingerprint is computed even for a short take; a take with no frames gives empty text.
    computeFingerprint();
    begun_ = false;
    GnError::clear(error);
    return true;
}

std::string GnMusicId::fingerprintDataGet() {
    std::lock_guard lock(mutex_);
    // Asked before fingerprintEnd, it fingerprints the take gathered so far; after fingerprintEnd
    // it returns the stored text until the next fingerprintBegin clears it.
    if (begun_ && fingerprint_.empty()) computeFingerprint();
    return fingerprint_;
}

void GnMusicId::computeFingerprint() {
    if (take_.empty()) {
        fingerprint_.clear();
        return;
    }
    // The take is resampled to the fingerprinter's rate and its peaks picked at take density, the
    // density lookup expects.
    std::vector<float> samples =
        media::resampleMono(take_.data(), take_.size(), static_cast<int>(sampleRate_),
                            LandmarkFingerprinter::kSampleRate);
    std::vector<SpectralPeak> peaks = LandmarkFingerprinter::peaks(
        samples.data(), samples.size(), LandmarkFingerprinter::kTakeDensity);
    std::vector<std::uint8_t> bytes = LandmarkFingerprinter::encodePeaks(peaks);
    static const char* digits = "0123456789abcdef";
    std::string text = kFingerprintPrefix;
    // Milliseconds from frames truncate: 264600 frames at 44100 Hz give 6000.
    text += std::to_string(take_.size() * 1000 / sampleRate_) + ":";
    text.reserve(text.size() + bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    fingerprint_ = std::move(text);
}

std::shared_ptr<GnResponseAlbums> GnMusicId::findAlbumsWithFingerprintData(const std::string& fpData,
                                                                           GnFingerprintType fpType,
                                                                           GnError* error) const {
    GnError::clear(error);
    if (fpType != GnFingerprintType::Stream3 && fpType != GnFingerprintType::Stream6) {
        GnError::set(error, GnErrorCode::InvalidArgument, "unsupported fingerprint type");
        return nullptr;
    }
    std::uint64_t takeMs = 0;
    std::vector<SpectralPeak> peaks;
    if (!parseFingerprint(fpData, takeMs, peaks)) {
        GnError::set(error, GnErrorCode::InvalidFingerprint, "invalid fingerprint data");
        return nullptr;
    }
    CatalogueMatch match = catalogue_->lookup(peaks);
    switch (match.status) {
        case CatalogueMatch::Status::NoCatalogue:
            GnError::set(error, GnErrorCode::NoCatalogue, "no catalogue yet");
            return nullptr;
        case CatalogueMatch::Status::NoMatch:
            // No match is an empty response rather than an error, so callers can tell it from
            // NoCatalogue's null.
            return std::make_shared<GnResponseAlbums>(std::vector<std::shared_ptr<const GnAlbum>>{});
        case CatalogueMatch::Status::Match:
            break;
    }
    return responseFor(match, takeMs);
}

}  // namespace sondrift::services
