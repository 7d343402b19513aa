#include "recognition/RecognitionTake.h"

#include <system_error>
#include <vector>

#include "kit/EAFRead.h"
#include "platform/core/Log.h"
#include "platform/media/MediaURL.h"
#include "platform/services/GnMusicId.h"
#include "recognition/AudioBuffersSInt16.h"

namespace sondrift::recognition {

RecognitionTake::RecognitionTake(std::filesystem::path takeFile,
                                 std::shared_ptr<services::GnMusicId> session)
    : takeFile_(std::move(takeFile)), session_(std::move(session)) {}

RecognitionTake::~RecognitionTake() {
    std::error_code ec;
    std::filesystem::remove(takeFile_, ec);
}

RecognitionTake::Outcome RecognitionTake::generateFingerprintAndIdentify() {
    using services::GnFingerprintType;
    Outcome outcome;
    services::GnError ignored;
    session_->fingerprintBegin(GnFingerprintType::Stream6, kSampleRate, 16, 1, &ignored);

    kit::EAFRead reader;
    reader.openFileForRead(media::MediaURL::fileURLWithPath(takeFile_), kSampleRate, 1);
    std::int16_t** audio = AllocateAudioBufferSInt16(1, kBlockFrames);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlockFrames) * 2);
    // A file shorter than one block gives the fingerprint nothing.
    if (audio && reader.fileNumFrames() >= kBlockFrames) {
        // Only the frames a read delivered go to the fingerprint, and a read that delivers
        // none (the end of the file, or a failure) ends the take: the file's length is only
        // an estimate for some files, so it cannot be the loop's only bound.
        const std::int64_t fileFrames = reader.fileNumFrames();
        std::int64_t total = 0;
        for (;;) {
            const std::int32_t read = reader.readSInt16Consecutive(kBlockFrames, audio);
            if (read <= 0) break;
            for (std::int32_t i = 0; i < read; ++i) {
                const auto sample = static_cast<std::uint16_t>(audio[0][i]);
                bytes[2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sample & 0xff);
                bytes[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(sample >> 8);
            }
            total += read;
            outcome.framesWritten = total;
            if (session_->fingerprintWrite(bytes.data(), static_cast<std::size_t>(read) * 2,
                                           &ignored))
                break;
            if (fileFrames > 0 && total >= fileFrames) break;
        }
    }
    session_->fingerprintEnd(&ignored);
    reader.closeFile();
    DeallocateAudioBuffer(audio, 1);

    outcome.fingerprint = session_->fingerprintDataGet();
    outcome.response = session_->findAlbumsWithFingerprintData(
        outcome.fingerprint, GnFingerprintType::Stream6, &outcome.error);
    return outcome;
}

}  // namespace sondrift::recognition
