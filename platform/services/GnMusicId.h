#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services/GnError.h"
#include "platform/services/GnResponseAlbums.h"

namespace sondrift::services {

class FingerprintCatalogue;
class GnUser;

// Fingerprint types: a take of three or six seconds. Stream6 is the one the recognition
// screen uses.
enum class GnFingerprintType : int { Stream3 = 2, Stream6 = 3 };

// What a lookup should deliver.
enum class GnLookupData : int { ContentData = 1, SonicData = 3 };

// The query's options. Every lookup answers the single best album with its cover, so the
// options are accepted and remembered only.
class GnMusicIdOptions {
  public:
    bool resultSingle(bool enable, GnError* error);
    bool lookupData(GnLookupData data, bool bEnable, GnError* error);
    bool preferResultCoverart(bool enable, GnError* error);

  private:
    std::mutex mutex_;
    bool resultSingle_ = false;
    bool preferCoverart_ = false;
    unsigned lookupData_ = 0;
};

// The music-identification query: gathers a take's fingerprint and looks it up in the
// catalogue of the user's music folder (FingerprintCatalogue).
//
// A take:
//   musicId.fingerprintBegin(GnFingerprintType::Stream6, 44100, 16, 1, &error);
//   while (have 16-bit little-endian samples)
//       if (musicId.fingerprintWrite(bytes, size, &error)) break;  // YES after six seconds
//   musicId.fingerprintEnd(&error);
//   std::string fingerprint = musicId.fingerprintDataGet();
//   auto response = musicId.findAlbumsWithFingerprintData(fingerprint,
//                                                         GnFingerprintType::Stream6, &error);
//
// findAlbumsWithFingerprintData answers:
//   - a response with one album (the song's album, its matched track: position, score, file)
//     when the take is a catalogue song;
//   - a response with no album when it is not (a song outside the catalogue, noise,
//     silence);
//   - nothing, with GnErrorCode::NoCatalogue in the error, before and during the first
//     indexing of the music folder (show "no catalogue yet", not "no result"), and nothing
//     with GnErrorCode::InvalidFingerprint for text the kit did not make.
// Nothing is ever thrown.
//
// Thread safety: the fingerprint calls share the query's one take under a lock (a take is
// gathered by one queue at a time); findAlbumsWithFingerprintData keeps no state and blocks
// only its caller, so several takes' lookups may run at once on their own queues.
class GnMusicId {
  public:
    // initWithGnUser:statusEventsDelegate: (statuses are not reported). A null catalogue
    // means the application's (GnManager::catalogue()).
    explicit GnMusicId(std::shared_ptr<GnUser> user, void* statusEventsDelegate = nullptr,
                       std::shared_ptr<FingerprintCatalogue> catalogue = nullptr);

    GnMusicIdOptions& options() { return options_; }

    // sampleSize is in bits (16 only); 1 or 2 channels (interleaved; mixed to mono).
    bool fingerprintBegin(GnFingerprintType fpType, std::uint32_t audioSampleRate,
                          std::uint32_t audioSampleSize, std::uint32_t audioChannels, GnError* error);
    // Adds little-endian 16-bit samples; answers YES once the take's length (three or six
    // seconds) has been written. Later writes are ignored.
    bool fingerprintWrite(const void* audioData, std::size_t audioDataSize, GnError* error);
    // Closes the take and computes its fingerprint.
    bool fingerprintEnd(GnError* error);
    // The fingerprint of the last take as text; empty before a take was written.
    std::string fingerprintDataGet();

    std::shared_ptr<GnResponseAlbums> findAlbumsWithFingerprintData(const std::string& fpData,
                                                                    GnFingerprintType fpType,
                                                                    GnError* error) const;

  private:
    void computeFingerprint();  // callers hold mutex_

    GnMusicIdOptions options_;
    std::shared_ptr<FingerprintCatalogue> catalogue_;
    std::mutex mutex_;
    bool begun_ = false;
    std::uint32_t sampleRate_ = 44100;
    std::uint32_t channels_ = 1;
    std::size_t targetFrames_ = 0;
    std::vector<std::int16_t> take_;  // mono
    std::string fingerprint_;
};

}  // namespace sondrift::services
