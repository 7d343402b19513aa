#pragma once

// AudioFile: a reader over one sound file that answers its format and an overview of its
// waveform, the peaks the editors and the player draw.
//
//   auto file = media::AudioFile::open(path, &error);           // null when unreadable
//   file->duration();                                          // seconds
//   job_ = file->getWaveformData<MyScreen>(self, [](MyScreen& screen, auto result) {
//       if (result) screen.plot().updateBuffer(result.value().first().data(),
//                                              result.value().pointCount);
//   });
//
// The overview is read on a background queue with its own decoder, so one AudioFile can be
// asked again while a player reads the same file. Its completion runs once on the main loop,
// only while the owner lives and the job is not cancelled: cancel the job when the file is
// replaced so a late overview never lands on the next one.
//
// Thread safety: the accessors are plain values; waveformData() may run on any thread.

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

// Peaks of a file: per channel, pointCount values in 0 … 1 (the largest magnitude within each
// of pointCount equal slices of the file).
struct WaveformData {
    std::vector<std::vector<float>> channels;
    int pointCount = 0;

    // Channel 0 (empty when there is none).
    const std::vector<float>& first() const;
};

class AudioSource;

class AudioFile {
  public:
    static constexpr int kDefaultWaveformPoints = 1024;

    // What open() keeps of the reader it made to learn the file's format.
    enum class Keep {
        nothing,
        // The reader waits for the first overview, which then need not open the file again
        // (a long m4a's index takes as long to read as a sparse overview).
        readerForOverview,
    };

    // Null when the file cannot be read, with the reason in *error.
    static std::shared_ptr<AudioFile> open(const std::filesystem::path& path,
                                           std::string* error = nullptr, Keep keep = Keep::nothing);

    const std::filesystem::path& url() const { return path_; }
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    std::int64_t totalFrames() const { return totalFrames_; }
    double duration() const {
        return sampleRate_ > 0 ? static_cast<double>(totalFrames_) / sampleRate_ : 0.0;
    }

    // How an overview reads the file.
    enum class WaveformRead {
        // Every frame: each point is the true peak of its slice (the editors, whose marks
        // fall on what the wave shows).
        whole,
        // A short stretch at the start of each point's slice, found by seeking: a long file's
        // overview comes in moments, whatever its length (the player, which starts playing
        // once it has arrived). A file too short to gain from it is read whole.
        sparse,
    };

    // Answers `points` peaks per channel (fewer points than asked when the file has fewer
    // frames). Cancelled when `cancel` is set.
    core::Result<WaveformData> waveformData(int points = kDefaultWaveformPoints,
                                            const core::CancelToken* cancel = nullptr,
                                            WaveformRead read = WaveformRead::whole) const;

    // waveformData() on a background queue; `done` runs once on the main loop while `owner`
    // lives and the returned job is not cancelled.
    template <typename Owner>
    std::shared_ptr<core::BackgroundJob> getWaveformData(
        const std::shared_ptr<Owner>& owner,
        std::function<void(Owner&, core::Result<WaveformData>)> done,
        int points = kDefaultWaveformPoints, WaveformRead read = WaveformRead::whole) const {
        auto self = std::make_shared<AudioFile>(*this);
        // The job's token is known once start() answers, which is before `done` can run (both
        // on the main loop); a result that arrives after cancel() is dropped.
        auto token = std::make_shared<std::shared_ptr<core::CancelToken>>();
        auto job = core::BackgroundJob::start<Owner, WaveformData>(
            core::DispatchQueue::global(core::DispatchQueue::Priority::Default), owner,
            [self, points, read](core::JobContext& context) {
                return self->waveformData(points, context.token().get(), read);
            },
            nullptr,
            [token, done = std::move(done)](Owner& alive, core::Result<WaveformData> result) {
                if (*token && (*token)->isCancelled()) return;
                if (done) done(alive, std::move(result));
            });
        *token = job->token();
        return job;
    }

    AudioFile(const AudioFile&) = default;
    AudioFile& operator=(const AudioFile&) = default;

  private:
    AudioFile() = default;
    // The kept reader, handed to the first overview that asks (on any thread).
    struct KeptReader;

    std::shared_ptr<KeptReader> kept_;
    std::filesystem::path path_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::int64_t totalFrames_ = 0;
};

}  // namespace sondrift::media
