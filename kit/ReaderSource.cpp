/*
 * Adapts the reader to the AudioSource interface. open opens the url at the asked rate and channel
 * count. Both read calls share one template that pulls consecutive 16-bit planes, one per channel,
 * and interleaves them as integers or floats. position counts the frames handed out.
 */
#include "kit/ReaderSource.h"

#include <cmath>
#include <type_traits>

namespace sondrift::kit {

std::unique_ptr<ReaderSource> ReaderSource::open(const std::string& url, double sampleRate,
                                                 int channels, std::int32_t* status) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ReaderSource> source(new ReaderSource());
    const std::int32_t opened = source->reader_.openFileForRead(url, sampleRate, channels);
    if (status) *status = opened;
    if (opened != 0) return nullptr;
    source->channels_ = channels;
    source->length_ = source->reader_.fileNumFrames();
    return source;
}

ReaderSource::~ReaderSource() {
    reader_.closeFile();
}

int ReaderSource::sampleRate() const {
    // Rounded, not truncated: a rate of 44099.6 answers 44100.
    return static_cast<int>(std::lround(reader_.playbackSampleRate()));
}

template <typename Sample>
std::int64_t ReaderSource::readInterleaved(Sample* interleaved, std::int64_t frames) {
    if (frames <= 0) return 0;
    planes_.resize(static_cast<std::size_t>(channels_));
    std::vector<std::int16_t*> pointers(static_cast<std::size_t>(channels_));
    for (int c = 0; c < channels_; ++c) {
        planes_[c].resize(static_cast<std::size_t>(frames));
        pointers[c] = planes_[c].data();
    }
    const std::int32_t got = reader_.readSInt16Consecutive(frames, pointers.data());
    // Zero or a negative reader status goes back as is, and position does not move.
    if (got <= 0) return got;
    for (std::int64_t j = 0; j < got; ++j)
        for (int c = 0; c < channels_; ++c) {
            const std::int16_t sample = planes_[c][static_cast<std::size_t>(j)];
            // Floats are scaled by 1/32768: -32768 becomes -1.0 and 16384 becomes 0.5.
            if constexpr (std::is_same_v<Sample, float>)
                interleaved[j * channels_ + c] = sample * (1.0f / 32768.0f);
            else
                interleaved[j * channels_ + c] = sample;
        }
    position_ += got;
    return got;
}

std::int64_t ReaderSource::read(std::int16_t* interleaved, std::int64_t frames) {
    return readInterleaved(interleaved, frames);
}

std::int64_t ReaderSource::readFloat(float* interleaved, std::int64_t frames) {
    return readInterleaved(interleaved, frames);
}

}  // namespace sondrift::kit
