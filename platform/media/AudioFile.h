#pragma once

// Stand-in for the shared waveform package until it lands on main (same interface).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Result.h"

namespace sondrift::media {

struct WaveformData {
    std::vector<std::vector<float>> channels;
    int pointCount = 0;
    const std::vector<float>& first() const {
        static const std::vector<float> none;
        return channels.empty() ? none : channels.front();
    }
};

class AudioFile {
  public:
    static constexpr int kDefaultWaveformPoints = 1024;
    static std::shared_ptr<AudioFile> open(const std::filesystem::path& path,
                                           std::string* error = nullptr);
    const std::filesystem::path& url() const { return url_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t totalFrames() const { return totalFrames_; }
    double duration() const {
        return sampleRate_ > 0 ? static_cast<double>(totalFrames_) / sampleRate_ : 0;
    }
    core::Result<WaveformData> waveformData(int points = kDefaultWaveformPoints,
                                            const core::CancelToken* cancel = nullptr) const;
    template <typename Owner>
    std::shared_ptr<core::BackgroundJob> getWaveformData(
        const std::shared_ptr<Owner>& owner,
        std::function<void(Owner&, core::Result<WaveformData>)> done,
        int points = kDefaultWaveformPoints) const {
        auto path = url_;
        return core::BackgroundJob::start<Owner, WaveformData>(
            core::DispatchQueue::global(), owner,
            [path, points](core::JobContext& job) -> core::Result<WaveformData> {
                auto file = AudioFile::open(path);
                if (!file) return core::Result<WaveformData>::failure("unreadable");
                return file->waveformData(points, job.token().get());
            },
            {}, std::move(done));
    }

  private:
    std::filesystem::path url_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t totalFrames_ = 0;
};

}  // namespace sondrift::media
