/*
 * Writes a time range of a file's sound to an m4a file. exportRange checks the range, clamps it to
 * the probed length of the sound and then picks one of two paths. AAC without a volume mix goes to
 * copyRange, which copies the packets untouched into a staged file that is committed only on
 * success. Any other case goes to encodeRange, which decodes through RangeSource and re-encodes as
 * AAC through Transcode. exportMovieRange moves a picture-time range by the sound's lead before
 * handing it to exportRange. Failures come back as core::Error texts that name no file, with the
 * details written to the log.
 */
#include "platform/media/AudioRangeExport.h"

#include <algorithm>
#include <cmath>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/AudioSource.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/StreamCopy.h"
#include "platform/media/Transcode.h"

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

// These are the sample rates encodeRange keeps as they are; a source at any other rate is
// resampled to 44100.
bool aacTakesRate(int rate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

bool cancelled(const core::CancelToken* cancel) {
    return cancel && cancel->isCancelled();
}

using Progress = std::function<void(double done, double total)>;

// The frames of a source from a first frame on, no more than a count of them.
class RangeSource final : public AudioSource {
  public:
    // first_ is an absolute frame of the wrapped source, while position_ and seek() count from it.
    // The caller seeks the source to first_ before the first read.
    RangeSource(std::unique_ptr<AudioSource> source, std::int64_t first, std::int64_t count)
        : source_(std::move(source)), first_(first), count_(count) {}
    int sampleRate() const override { return source_->sampleRate(); }
    int channels() const override { return source_->channels(); }
    std::int64_t lengthFrames() const override { return count_; }
    std::int64_t position() const override { return position_; }
    std::int64_t read(std::int16_t* interleaved, std::int64_t frames) override {
        // The request is cut to what is left, so no read runs past count_. With count_ = 1000,
        // position_ = 900 and 2048 asked, 100 frames are read; at the end, 0 frames are asked.
        const std::int64_t got = source_->read(interleaved, std::min(frames, count_ - position_));
        if (got > 0) position_ += got;
        return got;
    }
    std::int64_t readFloat(float* interleaved, std::int64_t frames) override {
        const std::int64_t got =
            source_->readFloat(interleaved, std::min(frames, count_ - position_));
        if (got > 0) position_ += got;
        return got;
    }
    bool seek(std::int64_t frame) override {
        // Accepts 0 … count_ inclusive, and moves the wrapped source to first_ + frame.
        if (frame < 0 || frame > count_ || !source_->seek(first_ + frame)) return false;
        position_ = frame;
        return true;
    }

  private:
    std::unique_ptr<AudioSource> source_;
    std::int64_t first_;
    std::int64_t count_;
    std::int64_t position_ = 0;
};

constexpr const char* kUnwritable = "The export cannot be written";

// Copies the AAC packets of [start, end) into `output`. A failure is logged with its detail and
// answered in words (*failure) that name no file.
bool copyRange(const fs::path& source, double start, double end, const fs::path& output,
               const core::CancelToken* cancel, const Progress& progress, double* written,
               std::optional<core::Error>* failure) {
    std::string detail;
    auto fail = [&](core::Error why, const std::string& what) {
        core::logLine("The range export of %s failed: %s", source.c_str(), what.c_str());
        *failure = std::move(why);
        return false;
    };
    StreamCopy c;
    // On success this answers the index of the audio stream; a negative index means the input
    // could not be opened.
    const int index = c.openInput(source, &detail);
    if (index < 0) return fail(core::Error(core::ErrorKind::Unreadable, ""), detail);
    int status = 0;
    for (unsigned i = 0; i < c.input->nb_streams; ++i)
        if (static_cast<int>(i) != index) c.input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* in = c.input->streams[index];
    const AVRational tb = in->time_base;
    const std::int64_t origin = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    // Seconds go through microseconds into the stream's time base. With a time base of 1/44100,
    // start = 2.5 gives 2500000 µs, which becomes 110250, plus origin.
    const std::int64_t startTs = origin + av_rescale_q(std::llround(start * 1e6), {1, 1000000}, tb);
    const std::int64_t endTs = origin + av_rescale_q(std::llround(end * 1e6), {1, 1000000}, tb);

    status = avformat_alloc_output_context2(&c.output, nullptr, "ipod", output.c_str());
    if (status < 0 || !c.output) return fail(core::Error(kUnwritable), "no m4a muxer");
    AVStream* out = avformat_new_stream(c.output, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
        return fail(core::Error(kUnwritable), "cannot set up the m4a stream");
    // A zero tag lets the m4a muxer choose its own tag instead of keeping the input container's.
    out->codecpar->codec_tag = 0;
    out->time_base = tb;
    status = avio_open(&c.output->pb, output.c_str(), AVIO_FLAG_WRITE);
    if (status < 0)
        return fail(ffmpegError(status).within(kUnwritable),
                    "cannot create " + output.string() + ": " + ffmpegErrorText(status));
    status = avformat_write_header(c.output, nullptr);
    if (status < 0)
        return fail(ffmpegError(status).within(kUnwritable),
                    "cannot start the m4a file: " + ffmpegErrorText(status));
    c.packet = av_packet_alloc();
    c.previous = av_packet_alloc();
    if (!c.packet || !c.previous)
        return fail(core::Error("There is not enough memory for this work"), "out of memory");
    // Land a little before the start, so the packet before the start's is read as well.
    const std::int64_t lead = av_rescale_q(1, {1, 2}, tb);
    av_seek_frame(c.input, index, std::max<std::int64_t>(startTs - lead, INT64_MIN / 2),
                  AVSEEK_FLAG_BACKWARD);

    bool havePrevious = false;
    bool begun = false;
    bool writing = false;
    std::int64_t lastEnd = startTs;
    // Shifts each packet's times so that the range starts at 0; the lead-in packet ends up with a
    // negative pts. lastEnd tracks the furthest end written, after trimming.
    auto write = [&](AVPacket* packet) {
        const std::int64_t pts = packet->pts;
        // The packet that runs past the end is shortened: the file's edit list then ends the
        // sound at the end exactly, as it begins it at the start.
        if (packet->duration > 0 && pts + packet->duration > endTs)
            packet->duration = std::max<std::int64_t>(1, endTs - pts);
        const std::int64_t duration = packet->duration;
        packet->pts -= startTs;
        packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts - startTs;
        packet->stream_index = out->index;
        packet->pos = -1;
        lastEnd = std::max(lastEnd, pts + duration);
        const int wrote = av_write_frame(c.output, packet);
        // This records whether the last failure came from writing. The final error then reads as
        // unwritable rather than unreadable.
        writing = wrote < 0;
        return wrote;
    };
    while ((status = av_read_frame(c.input, c.packet)) >= 0) {
        // Cancelling returns false with no failure set; exportRange checks the token first and
        // answers cancelled.
        if (cancelled(cancel)) return false;
        if (c.packet->stream_index != index || c.packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(c.packet);
            continue;
        }
        const std::int64_t pts = c.packet->pts;
        if (pts >= endTs) {
            av_packet_unref(c.packet);
            break;
        }
        // Each packet that lies wholly before the range replaces the one kept before it, so at
        // most one packet, the last before the range, is kept.
        if (pts + c.packet->duration <= startTs) {
            // Wholly before the range: kept only as the possible lead-in packet.
            av_packet_unref(c.previous);
            av_packet_move_ref(c.previous, c.packet);
            havePrevious = true;
            continue;
        }
        if (!begun) {
            begun = true;
            // The kept lead-in packet is written once, just before the first packet that reaches
            // the range.
            if (havePrevious && (status = write(c.previous)) < 0) break;
        }
        status = write(c.packet);
        av_packet_unref(c.packet);
        if (status < 0) break;
        // Progress is reported in seconds: the part of the range written so far against the
        // range's length.
        if (progress) progress(static_cast<double>(lastEnd - startTs) * av_q2d(tb), end - start);
    }
    // AVERROR_EOF from av_read_frame is the normal end of the input and not an error.
    if (status < 0 && status != AVERROR_EOF)
        return fail(ffmpegError(status).within(writing ? kUnwritable : "The sound cannot be read"),
                    "cannot copy the sound: " + ffmpegErrorText(status));
    // No packet overlapped the range, so nothing but the header was written.
    if (!begun)
        return fail(core::Error(core::ErrorKind::NoSound, "The range holds no sound"),
                    "the range holds no sound");
    status = av_write_trailer(c.output);
    // What the output still buffered reaches the disk now: a full disk often shows only here.
    if (status >= 0 && c.output->pb && c.output->pb->error < 0) status = c.output->pb->error;
    if (status >= 0 && c.output->pb) status = avio_closep(&c.output->pb);
    if (status < 0)
        return fail(ffmpegError(status).within(kUnwritable),
                    "cannot complete the m4a file: " + ffmpegErrorText(status));
    *written = static_cast<double>(std::min(lastEnd, endTs) - startTs) * av_q2d(tb);
    return true;
}

// Decodes [start, end) and encodes it as AAC through the transcode step.
// With a mix, each sample is scaled by the mix's volume at its time in the source.
core::Result<std::int64_t> encodeRange(const fs::path& source, double start, double end,
                                       const fs::path& output, const VolumeMix& mix,
                                       const core::CancelToken* cancel, const Progress& progress,
                                       int* rate) {
    std::string error;
    const core::Error unreadable(core::ErrorKind::Unreadable, "");
    // Rate and channel 0 open the file in its own format only to read its sample rate and channel
    // count.
    auto probe = DecodedAudioSource::open(source, 0, 0, &error);
    if (!probe) {
        core::logLine("The range export cannot read %s: %s", source.c_str(), error.c_str());
        return unreadable;
    }
    *rate = aacTakesRate(probe->sourceSampleRate()) ? probe->sourceSampleRate() : 44100;
    // A six-channel source becomes stereo and a mono source stays mono.
    const int channels = std::clamp(probe->sourceChannels(), 1, 2);
    probe.reset();
    auto decoded = AudioSource::open(source, *rate, channels, &error);
    if (!decoded) {
        core::logLine("The range export cannot read %s: %s", source.c_str(), error.c_str());
        return unreadable;
    }
    // Example at 44100 Hz: start 1.5 s and end 4 s give first = 66150 and count = 110250 frames.
    const std::int64_t first = std::llround(start * *rate);
    const std::int64_t count = std::llround(end * *rate) - first;
    // A range that starts at frame 0 needs no seek.
    if (first > 0 && !decoded->seek(first)) {
        core::logLine("The range export cannot seek in %s", source.c_str());
        return unreadable;
    }
    RangeSource range(std::move(decoded), first, count);
    Transcode::Options options;
    options.cancel = cancel;
    options.stopAtLength = true;
    options.requireFrames = true;
    options.sourceName = "the range";
    options.resultName = "the export";
    const int outRate = *rate;
    std::int64_t framesDone = 0;
    if (!mix.empty())
        options.work = [&mix, &framesDone, first, outRate](std::int16_t* block, std::int64_t frames,
                                                           int channels) {
            for (std::int64_t i = 0; i < frames; ++i) {
                const double seconds = static_cast<double>(first + framesDone + i) / outRate;
                const float gain = mix.volumeAt(seconds);
                if (gain == 1.0f) continue;
                std::int16_t* frame = block + i * channels;
                for (int c = 0; c < channels; ++c) {
                    const long scaled = std::lround(frame[c] * gain);
                    frame[c] = static_cast<std::int16_t>(std::clamp(scaled, -32768L, 32767L));
                }
            }
            framesDone += frames;
            return true;
        };
    if (progress)
        options.progress = [&progress, outRate](std::int64_t done, std::int64_t total) {
            progress(static_cast<double>(done) / outRate, static_cast<double>(total) / outRate);
        };
    return Transcode::run(
        range, output,
        [outRate, channels](const fs::path& staging, std::string* why) {
            return std::unique_ptr<AudioSink>(AudioEncoder::create(
                staging, AudioEncoder::Format::m4aAac(outRate, channels), why));
        },
        options);
}

}  // namespace

core::Result<AudioRangeExport::Written> AudioRangeExport::exportRange(
    const fs::path& source, double start, double end, const fs::path& output,
    const core::CancelToken* cancel, const std::function<void(double, double)>& progress) {
    // The same export without a volume mix, which lets an AAC source take the packet-copy path.
    return exportRange(source, start, end, output, VolumeMix(), cancel, progress);
}

core::Result<AudioRangeExport::Written> AudioRangeExport::exportRange(
    const fs::path& source, double start, double end, const fs::path& output, const VolumeMix& mix,
    const core::CancelToken* cancel, const std::function<void(double, double)>& progress) {
    using Answer = core::Result<Written>;
    if (cancelled(cancel)) return Answer::cancelled();
    // NaN, infinite values and an empty or reversed range are refused. A negative start is moved
    // to 0.
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start))
        return Answer::failure("the range is empty");
    start = std::max(0.0, start);
    MediaInfo info;
    // A file that cannot be probed is answered NotFound when it is missing and Unreadable when it
    // exists.
    if (!probeMedia(source, info)) {
        core::logLine("The range export cannot open %s", source.c_str());
        std::error_code ec;
        return core::Error(
            fs::exists(source, ec) ? core::ErrorKind::Unreadable : core::ErrorKind::NotFound, "");
    }
    if (!info.hasAudio) return core::Error(core::ErrorKind::NoSound, "");
    // No range runs past the end of the sound.
    const double length =
        info.audioDurationSeconds > 0 ? info.audioDurationSeconds : info.durationSeconds;
    if (length > 0) end = std::min(end, length);
    if (!(end > start))
        return core::Error(core::ErrorKind::TooShort, "The range lies past the end of the sound");

    Written written;
    // Only an AAC source with no mix is copied; any other codec, or any mix, is re-encoded.
    if (info.audioCodec != "aac" || !mix.empty()) {
        int rate = 44100;
        auto frames = encodeRange(source, start, end, output, mix, cancel, progress, &rate);
        if (!frames) return std::move(frames).reason();
        // The frame count is turned into seconds at the rate encodeRange chose.
        written.seconds = static_cast<double>(frames.value()) / rate;
        return Answer::success(written);
    }
    // The copy writes to staged.path() and reaches `output` only through commit(), after the whole
    // copy has succeeded.
    core::StagedFile staged(output);
    if (!staged.isValid()) return staged.error().within(kUnwritable);
    std::optional<core::Error> failure;
    const bool ok =
        copyRange(source, start, end, staged.path(), cancel, progress, &written.seconds, &failure);
    // Cancellation is checked before `ok` because a cancelled copy returns false without setting a
    // failure.
    if (cancelled(cancel)) return Answer::cancelled();
    // A failure with no recorded reason is answered as unwritable.
    if (!ok) return failure ? *failure : core::Error(kUnwritable);
    if (!staged.commit()) return staged.error().within("The export cannot be stored");
    written.copiedStream = true;
    return Answer::success(written);
}

core::Result<AudioRangeExport::Written> AudioRangeExport::exportMovieRange(
    const fs::path& source, double startSeconds, double endSeconds, const fs::path& output,
    const core::CancelToken* cancel) {
    MediaInfo info;
    // The same moment of the sound lies earlier or later by as much as the sound starts after
    // the picture. What cannot be probed is answered by exportRange in its own words.
    if (probeMedia(source, info) && info.soundLeadSeconds != 0 && std::isfinite(startSeconds) &&
        std::isfinite(endSeconds) && endSeconds > startSeconds) {
        // Example: with a lead of 0.5 s, the range 10–12 becomes 9.5–11.5. The range 0–0.3 becomes
        // -0.5 to -0.2, which is refused below; a start that is only negative is later clamped to
        // 0 by exportRange.
        startSeconds -= info.soundLeadSeconds;
        endSeconds -= info.soundLeadSeconds;
        if (!(endSeconds > 0))
            return core::Error(core::ErrorKind::TooShort, "The range ends before the sound starts");
    }
    return exportRange(source, startSeconds, endSeconds, output, cancel);
}

}  // namespace sondrift::media
