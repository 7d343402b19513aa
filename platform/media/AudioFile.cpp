/*
 * Opens an audio file once to record its rate, channel count and length, and can keep that reader
 * for the first waveform overview. waveformData() builds a per-channel peak envelope with values
 * from 0 to 1. When asked for a sparse read and the file is long enough, it seeks to and reads a
 * short probe at each point. Otherwise, or when the source cannot seek, it reads every frame: it
 * first finds the peak of each small block, then gathers the blocks into points. Only one call can
 * use a kept reader; every other call opens its own source, so concurrent calls never share one.
 */
#include "platform/media/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "platform/media/AudioSource.h"

namespace sondrift::media {

namespace {

// Frames per first-pass block when the length is unknown; otherwise about four blocks a point.
constexpr std::int64_t kUnknownLengthBlock = 256;
// Frames asked of the source per read in the full pass; the buffer holds kReadFrames × channels
// samples.
constexpr std::int64_t kReadFrames = 4096;
// The frames a sparse overview reads at each point (46 ms at 44100 Hz).
constexpr std::int64_t kProbeFrames = 2048;

}  // namespace

// A static empty vector lets callers take a reference even when there are no channels.
const std::vector<float>& WaveformData::first() const {
    static const std::vector<float> none;
    return channels.empty() ? none : channels.front();
}

// take() moves the reader out under the mutex, so at most one waveformData() call gets it and the
// rest find null.
struct AudioFile::KeptReader {
    std::mutex mutex;
    std::unique_ptr<AudioSource> source;

    std::unique_ptr<AudioSource> take() {
        std::lock_guard lock(mutex);
        return std::move(source);
    }
};

std::shared_ptr<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string* error,
                                           Keep keep) {
    auto source = AudioSource::open(path, 0, 0, error);
    if (!source) return nullptr;
    std::shared_ptr<AudioFile> file(new AudioFile());
    file->path_ = path;
    file->sampleRate_ = source->sampleRate();
    file->channels_ = source->channels();
    file->totalFrames_ = source->lengthFrames();
    // Without readerForOverview the source is destroyed on return, so the file is not held open.
    if (keep == Keep::readerForOverview) {
        file->kept_ = std::make_shared<KeptReader>();
        file->kept_->source = std::move(source);
    }
    return file;
}

namespace {

// Reads every frame of the source: the peak of each block of frames, then the blocks gathered
// into the points asked for (fewer when the source has fewer blocks).
core::Result<WaveformData> readWhole(AudioSource& source, int points,
                                     const core::CancelToken* cancel) {
    // At least one channel keeps the buffer and block lists non-empty, which blocks.front() below
    // relies on.
    const int channels = std::max(1, source.channels());

    // First pass: the peak of each block of frames, per channel.
    const std::int64_t length = source.lengthFrames();
    // For example, with 1,000,000 frames and 500 points, a block is 1,000,000 / 2000 = 500 frames,
    // giving about 2000 blocks, four per point. A file shorter than points × 4 frames gets blocks
    // of 1 frame.
    const std::int64_t block =
        length > 0 ? std::max<std::int64_t>(1, length / (static_cast<std::int64_t>(points) * 4))
                   : kUnknownLengthBlock;
    std::vector<std::vector<float>> blocks(static_cast<size_t>(channels));
    std::vector<float> peak(static_cast<size_t>(channels), 0.0f);
    std::int64_t inBlock = 0;
    std::vector<float> buffer(static_cast<size_t>(kReadFrames * channels));
    for (;;) {
        if (cancel && cancel->isCancelled()) return core::Result<WaveformData>::cancelled();
        const std::int64_t got = source.readFloat(buffer.data(), kReadFrames);
        if (got < 0) return core::Result<WaveformData>::failure("the file cannot be read");
        if (got == 0) break;
        const float* frame = buffer.data();
        for (std::int64_t i = 0; i < got; ++i, frame += channels) {
            for (int c = 0; c < channels; ++c) {
                peak[static_cast<size_t>(c)] =
                    std::max(peak[static_cast<size_t>(c)], std::fabs(frame[c]));
            }
            if (++inBlock == block) {
                for (int c = 0; c < channels; ++c) {
                    blocks[static_cast<size_t>(c)].push_back(peak[static_cast<size_t>(c)]);
                    peak[static_cast<size_t>(c)] = 0.0f;
                }
                inBlock = 0;
            }
        }
    }
    // The trailing partial block still counts, so the end of the file shows in the last point.
    if (inBlock > 0) {
        for (int c = 0; c < channels; ++c)
            blocks[static_cast<size_t>(c)].push_back(peak[static_cast<size_t>(c)]);
    }

    // Second pass: the blocks gathered into the points asked for.
    WaveformData data;
    // When nothing was read, count is 0: pointCount becomes 0 and each channel an empty vector.
    const auto count = static_cast<std::int64_t>(blocks.front().size());
    data.pointCount = static_cast<int>(std::min<std::int64_t>(points, count));
    data.channels.resize(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const auto& from = blocks[static_cast<size_t>(c)];
        auto& to = data.channels[static_cast<size_t>(c)];
        to.resize(static_cast<size_t>(data.pointCount));
        for (std::int64_t p = 0; p < data.pointCount; ++p) {
            // For example, with 10 blocks and 4 points, the slices begin at 0, 2, 5 and 7 and end
            // at 2, 5, 7 and 10. The max keeps each point at least one block wide.
            const std::int64_t begin = p * count / data.pointCount;
            const std::int64_t end = std::max(begin + 1, (p + 1) * count / data.pointCount);
            float top = 0.0f;
            for (std::int64_t b = begin; b < end; ++b)
                top = std::max(top, from[static_cast<size_t>(b)]);
            // Float samples may exceed full scale, so peaks are clamped to 1.
            to[static_cast<size_t>(p)] = std::min(1.0f, top);
        }
    }
    return core::Result<WaveformData>::success(std::move(data));
}

// Reads kProbeFrames frames at the start of each point's slice of the source and answers
// their peaks; nothing when the source cannot seek.
std::optional<core::Result<WaveformData>> readSparse(AudioSource& source, int points,
                                                     const core::CancelToken* cancel) {
    const int channels = std::max(1, source.channels());
    const std::int64_t length = source.lengthFrames();
    WaveformData data;
    data.pointCount = points;
    data.channels.assign(static_cast<size_t>(channels),
                         std::vector<float>(static_cast<size_t>(points), 0.0f));
    std::vector<float> buffer(static_cast<size_t>(kProbeFrames * channels));
    for (int p = 0; p < points; ++p) {
        if (cancel && cancel->isCancelled()) return core::Result<WaveformData>::cancelled();
        // Each probe starts its point's slice at p × length / points. A failure at the first point
        // means the source cannot seek, so the caller falls back to a full read; a later failure
        // is an error.
        if (!source.seek(static_cast<std::int64_t>(p) * length / points)) {
            if (p == 0) return std::nullopt;
            return core::Result<WaveformData>::failure("the file cannot be read");
        }
        // Near the end fewer frames may come back; a point with none stays 0.
        const std::int64_t got = source.readFloat(buffer.data(), kProbeFrames);
        if (got < 0) return core::Result<WaveformData>::failure("the file cannot be read");
        const float* frame = buffer.data();
        for (std::int64_t i = 0; i < got; ++i, frame += channels) {
            for (int c = 0; c < channels; ++c) {
                float& top = data.channels[static_cast<size_t>(c)][static_cast<size_t>(p)];
                top = std::min(1.0f, std::max(top, std::fabs(frame[c])));
            }
        }
    }
    return core::Result<WaveformData>::success(std::move(data));
}

}  // namespace

core::Result<WaveformData> AudioFile::waveformData(int points, const core::CancelToken* cancel,
                                                   WaveformRead read) const {
    if (points <= 0) return core::Result<WaveformData>::failure("no points asked for");
    std::string error;
    std::unique_ptr<AudioSource> source = kept_ ? kept_->take() : nullptr;
    if (!source) source = AudioSource::open(path_, 0, 0, &error);
    if (!source) return core::Result<WaveformData>::failure(error);
    // Probes that would cover much of the file cost as much as reading all of it.
    const std::int64_t length = source->lengthFrames();
    // With 500 points, the sparse read is used only for sources longer than 2,048,000 frames,
    // about 46 s at 44100 Hz.
    if (read == WaveformRead::sparse && length > 2 * kProbeFrames * points) {
        if (auto sparse = readSparse(*source, points, cancel)) return std::move(*sparse);
        // A fresh source starts at the first frame, whatever the failed seek left in the old one.
        source = AudioSource::open(path_, 0, 0, &error);
        if (!source) return core::Result<WaveformData>::failure(error);
    }
    return readWhole(*source, points, cancel);
}

}  // namespace sondrift::media
