/*
 * Opens decoded sound through AudioDecoder and wraps it as the AudioSource that callers read. open
 * chooses the channel handling by Layout, and DecodedAudioSource answers rate, channel and length
 * queries from its decoder. read and readFloat pass frames through, widening mono to stereo in
 * place when copyMono_ is set. position_ counts the frames handed out and is replaced by a
 * successful seek. lengthFrames converts the decoder's own-rate length into frames at the output
 * rate.
 */
#include "platform/media/AudioSource.h"

#include <cmath>

#include "platform/media/AudioDecoder.h"

namespace sondrift::media {
namespace {

// Spreads mono samples over two channels, from the back so nothing is overwritten before it
// was read.
template <typename Sample>
void spreadMono(Sample* samples, std::int64_t frames) {
    // The sample of frame n moves to slots 2n and 2n+1. Going from the highest n down, slot n is
    // still unread-over when it is read, because every earlier write landed at an index of 2n+2 or
    // above. The buffer must hold frames × 2 samples.
    for (std::int64_t n = frames - 1; n >= 0; --n) samples[2 * n] = samples[2 * n + 1] = samples[n];
}

}  // namespace

std::unique_ptr<AudioSource> AudioSource::open(const std::filesystem::path& path, int sampleRate,
                                               int channels, std::string* error, Layout layout,
                                               int* status) {
    // AsRequested leaves any mixing to the decoder at the asked channel count.
    if (layout == Layout::AsRequested)
        return DecodedAudioSource::open(path, sampleRate, channels, error, status);
    // Opening at the file's own channel count (0) keeps a mono file mono, so it can be copied onto
    // both channels at full level; the channels argument is not used in this layout.
    auto decoder = AudioDecoder::open(path, sampleRate, 0, error, status);
    // With more than two channels the file is opened again asking for two, so the decoder mixes
    // them down; the assignment releases the first decoder.
    if (decoder && decoder->channels() > 2)
        decoder = AudioDecoder::open(path, sampleRate, 2, error, status);
    if (!decoder) return nullptr;
    // Anything but one or two channels at this point is refused.
    if (decoder->channels() != 1 && decoder->channels() != 2) {
        if (error) *error = "unsupported channel layout in " + path.string();
        return nullptr;
    }
    const bool mono = decoder->channels() == 1;
    return std::make_unique<DecodedAudioSource>(std::move(decoder), mono);
}

std::unique_ptr<DecodedAudioSource> DecodedAudioSource::open(const std::filesystem::path& path,
                                                             int sampleRate, int channels,
                                                             std::string* error, int* status) {
    auto decoder = AudioDecoder::open(path, sampleRate, channels, error, status);
    if (!decoder) return nullptr;
    return std::make_unique<DecodedAudioSource>(std::move(decoder));
}

DecodedAudioSource::DecodedAudioSource(std::unique_ptr<AudioDecoder> decoder, bool copyMono)
    : decoder_(std::move(decoder)), copyMono_(copyMono) {}

DecodedAudioSource::~DecodedAudioSource() = default;

int DecodedAudioSource::sampleRate() const {
    return decoder_->sampleRate();
}

int DecodedAudioSource::channels() const {
    return copyMono_ ? 2 : decoder_->channels();
}

int DecodedAudioSource::sourceSampleRate() const {
    return decoder_->sourceSampleRate();
}

int DecodedAudioSource::sourceChannels() const {
    return decoder_->sourceChannels();
}

std::int64_t DecodedAudioSource::sourceLengthFrames() const {
    return decoder_->sourceLengthFrames();
}

double DecodedAudioSource::durationSeconds() const {
    return decoder_->durationSeconds();
}

// Scales the file's own length to the output rate and rounds to the nearest frame. For example,
// 100000 frames at 48000 Hz read at 44100 Hz give llround(100000 × 44100 / 48000) = 91875. An
// unknown length or rate gives 0.
std::int64_t DecodedAudioSource::lengthFrames() const {
    const std::int64_t own = decoder_->sourceLengthFrames();
    const int from = decoder_->sourceSampleRate();
    const int to = decoder_->sampleRate();
    if (own <= 0 || from <= 0 || to <= 0) return 0;
    if (from == to) return own;
    return static_cast<std::int64_t>(std::llround(double(own) * to / from));
}

// For a mono file the decoder fills got samples and spreadMono widens them to got × 2, so the
// caller sizes the buffer by channels(), which answers 2. A negative got passes through and leaves
// position_ unchanged.
std::int64_t DecodedAudioSource::read(std::int16_t* interleaved, std::int64_t frames) {
    const std::int64_t got = decoder_->read(interleaved, frames);
    if (got > 0) {
        if (copyMono_) spreadMono(interleaved, got);
        position_ += got;
    }
    return got;
}

std::int64_t DecodedAudioSource::readFloat(float* interleaved, std::int64_t frames) {
    const std::int64_t got = decoder_->readFloat(interleaved, frames);
    if (got > 0) {
        if (copyMono_) spreadMono(interleaved, got);
        position_ += got;
    }
    return got;
}

// position_ follows only a seek the decoder accepted; on failure it keeps its old value.
bool DecodedAudioSource::seek(std::int64_t frame) {
    if (!decoder_->seek(frame)) return false;
    position_ = frame;
    return true;
}

}  // namespace sondrift::media
