#include "platform/media/AudioFile.h"

#include <algorithm>
#include <cmath>

#include "platform/media/AudioSource.h"

namespace sondrift::media {

std::shared_ptr<AudioFile> AudioFile::open(const std::filesystem::path& path, std::string* error) {
    auto source = AudioSource::open(path, 0, 0, error);
    if (!source) return nullptr;
    auto file = std::make_shared<AudioFile>();
    file->url_ = path;
    file->sampleRate_ = source->sampleRate();
    file->channels_ = source->channels();
    file->totalFrames_ = source->lengthFrames();
    return file;
}

core::Result<WaveformData> AudioFile::waveformData(int points,
                                                   const core::CancelToken* cancel) const {
    auto source = AudioSource::open(url_, 0, 0);
    if (!source || points <= 0) return core::Result<WaveformData>::failure("unreadable");
    WaveformData data;
    data.pointCount = points;
    const int channels = source->channels();
    data.channels.assign(static_cast<std::size_t>(channels),
                         std::vector<float>(static_cast<std::size_t>(points), 0.0f));
    const std::int64_t total = std::max<std::int64_t>(1, totalFrames_);
    std::vector<float> block(4096 * static_cast<std::size_t>(channels));
    std::int64_t at = 0;
    for (std::int64_t got; (got = source->readFloat(block.data(), 4096)) > 0;) {
        if (cancel && cancel->isCancelled()) return core::Result<WaveformData>::cancelled();
        for (std::int64_t i = 0; i < got; ++i, ++at) {
            const auto point = static_cast<std::size_t>(
                std::min<std::int64_t>(points - 1, at * points / total));
            for (int c = 0; c < channels; ++c) {
                float& peak = data.channels[static_cast<std::size_t>(c)][point];
                peak = std::max(peak, std::fabs(block[static_cast<std::size_t>(i * channels + c)]));
            }
        }
    }
    return core::Result<WaveformData>::success(std::move(data));
}

}  // namespace sondrift::media
