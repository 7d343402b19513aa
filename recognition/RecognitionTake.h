#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/services/GnError.h"
#include "platform/services/GnResponseAlbums.h"

namespace sondrift::services {
class GnMusicId;
}

namespace sondrift::recognition {

// One take's identification: its own take file, its own reader and its own fingerprint
// session, so a take still being identified never shares anything with the next take the
// user starts. Made on the main thread when the take has ended; run once on the take's own
// serial queue ("fingerprintQueue"); it removes its take file when it is done.
class RecognitionTake {
  public:
    static constexpr std::uint32_t kSampleRate = 44100;
    static constexpr int kBlockFrames = 1024;

    struct Outcome {
        // The kit's answer; null when the lookup failed (error tells why).
        std::shared_ptr<services::GnResponseAlbums> response;
        services::GnError error;
        // What the fingerprint was given: frames written and the fingerprint's text.
        std::int64_t framesWritten = 0;
        std::string fingerprint;
    };

    // The session is a query of its own for this take (its options set by the caller).
    RecognitionTake(std::filesystem::path takeFile, std::shared_ptr<services::GnMusicId> session);
    ~RecognitionTake();
    RecognitionTake(const RecognitionTake&) = delete;
    RecognitionTake& operator=(const RecognitionTake&) = delete;

    const std::filesystem::path& takeFile() const { return takeFile_; }

    // Fingerprints the take file (16-bit mono at 44100 Hz, 1024 frames a write, until the kit
    // says the fingerprint is complete or the reader gives nothing more) and looks the
    // fingerprint up; blocks until the lookup answers. Any thread but the main one.
    Outcome generateFingerprintAndIdentify();

  private:
    std::filesystem::path takeFile_;
    std::shared_ptr<services::GnMusicId> session_;
};

}  // namespace sondrift::recognition
