/*
 * Exports a sound file as an m4a file: an AAC stream is copied packet by packet into the ipod
 * muxer, and anything else is decoded and encoded to AAC. exportSynchronously does the work,
 * either directly or from a global queue through exportAsynchronously. Output goes to a staged
 * working file, committed only after the copy or encode succeeds. Failures keep a text in error_
 * and the first core::Error in why_. cancelled_ is polled between blocks and packets, and progress
 * reaches the main loop in whole-percent steps.
 */
#include "platform/media/M4AExportSession.h"

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/FfmpegError.h"
#include "platform/media/StreamCopy.h"
#include "platform/media/InputFile.h"

namespace sondrift::media {
namespace {

// Frames decoded and encoded per step; the block buffer holds this many frames times the channel
// count.
constexpr std::int64_t kBlockFrames = 4096;
constexpr const char* kUnwritable = "The export cannot be written";

// Set by failNextExportForTesting; exportSynchronously takes them with exchange, so one armed
// failure hits only the next export.
std::atomic<bool> gFailNext{false};
std::atomic<int> gFailErrno{0};

// The rates FFmpeg's AAC encoder takes.
bool aacTakesRate(int rate) {
    // Example: a 44100 Hz source keeps its rate, while a 45000 Hz source is encoded at 44100.
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// Owns the FFmpeg objects of a stream copy, so every way out releases them.
}  // namespace

std::shared_ptr<M4AExportSession> M4AExportSession::exportSessionWithMediaItem(
    const MediaItem& item) {
    return exportSessionWithPath(item.path);
}

std::shared_ptr<M4AExportSession> M4AExportSession::exportSessionWithPath(
    const std::filesystem::path& source) {
    // Made as a shared_ptr, which exportAsynchronously and reportProgress need for
    // shared_from_this and weak_from_this.
    auto session = std::shared_ptr<M4AExportSession>(new M4AExportSession(source));
    session->status_.store(Status::Waiting);
    return session;
}

std::string M4AExportSession::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

core::Error M4AExportSession::failure() const {
    std::lock_guard lock(errorMutex_);
    // A cancelled session reports cancellation whatever cause was recorded; with no cause it gives
    // the generic unwritable error.
    if (status_.load() == Status::Cancelled) return core::Error::cancelled();
    return why_ ? *why_ : core::Error(kUnwritable);
}

void M4AExportSession::exportAsynchronously(std::function<void(core::Result<>)> completion) {
    exportAsynchronouslyWithCompletionHandler(
        [self = shared_from_this(), completion = std::move(completion)] {
            if (!completion) return;
            // Success only when the export ended Completed; Failed and Cancelled both go through
            // failure().
            if (self->status() == Status::Completed)
                completion(core::Result<>::success());
            else
                completion(self->failure());
        });
}

void M4AExportSession::exportAsynchronouslyWithCompletionHandler(std::function<void()> handler) {
    // The session keeps itself alive until its handler has run, once, on the main loop.
    auto self = shared_from_this();
    // The job itself always answers success; the outcome lives in status_ and why_.
    core::BackgroundJob::run<core::Done>(
        core::DispatchQueue::global(),
        [self](core::JobContext&) {
            self->exportSynchronously();
            return core::Result<>::success();
        },
        {},
        [self, handler = std::move(handler)](core::Result<>) {
            if (handler) handler();
        });
}

bool M4AExportSession::isAACEncodingAvailable() {
    return avcodec_find_encoder_by_name("aac") != nullptr;
}

void M4AExportSession::failNextExportForTesting(int errorNumber) {
    gFailErrno.store(errorNumber);
    gFailNext.store(true);
}

core::Error M4AExportSession::injectedError() const {
    return failingErrno_ != 0 ? core::Error::fromErrno(failingErrno_).within(kUnwritable)
                              : core::Error(kUnwritable);
}

bool M4AExportSession::injectedFailure() {
    return failing_;
}

void M4AExportSession::reportProgress(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    progress_.store(fraction);
    if (!progressHandler_) return;
    // Posts to the main loop only when the whole percent rises: 0.503 and then 0.507 are both 50,
    // so the second is stored but not posted.
    const int percent = static_cast<int>(fraction * 100);
    if (percent <= shownPercent_.load()) return;
    shownPercent_.store(percent);
    // The post holds the session weakly, so a session gone by then gets no call.
    std::weak_ptr<M4AExportSession> weak = weak_from_this();
    core::MainQueue::async([weak, fraction] {
        auto self = weak.lock();
        if (self && self->progressHandler_) self->progressHandler_(fraction);
    });
}

// Records the text and marks the session Failed; a cause already in why_ stays.
M4AExportSession::Status M4AExportSession::fail(const std::string& reason) {
    {
        std::lock_guard lock(errorMutex_);
        error_ = reason;
    }
    status_.store(Status::Failed);
    return Status::Failed;
}

// Keeps only the first cause, so the one recorded where the failure began survives the later
// fail(reason) in exportSynchronously; answers false for the caller to return directly.
bool M4AExportSession::failWith(core::Error why, std::string* reason, std::string detail) {
    {
        std::lock_guard lock(errorMutex_);
        if (!why_) why_ = std::move(why);
    }
    *reason = std::move(detail);
    return false;
}

M4AExportSession::Status M4AExportSession::fail(core::Error why, const std::string& reason) {
    {
        std::lock_guard lock(errorMutex_);
        if (!why_) why_ = std::move(why);
    }
    return fail(reason);
}

M4AExportSession::Status M4AExportSession::exportSynchronously() {
    // A session cancelled before it starts ends Cancelled without touching the output.
    if (cancelled_.load()) {
        status_.store(Status::Cancelled);
        return Status::Cancelled;
    }
    status_.store(Status::Exporting);
    if (output_.empty()) return fail(core::Error(kUnwritable), "no output file was given");
    const core::Error unreadable(core::ErrorKind::Unreadable, "");
    MediaInfo info;
    if (!probeMedia(source_, info)) return fail(unreadable, "cannot open " + source_.string());
    if (!info.hasAudio)
        return fail(core::Error(core::ErrorKind::NoSound, ""),
                    source_.string() + " holds no sound");
    // Example: a header claiming 500 Hz fails here, before any working file is made.
    if (!InputFile::isSaneSampleRate(info.sampleRate))
        return fail(unreadable, source_.string() + ": unsupported sample rate " +
                                    std::to_string(info.sampleRate) + " Hz");

    // The armed test failure is taken here, once per export, together with its errno.
    failing_ = gFailNext.exchange(false);
    if (failing_) failingErrno_ = gFailErrno.exchange(0);
    // All writing goes to staged.path(); commit is called only after the copy or encode succeeded.
    core::StagedFile staged(output_);
    if (!staged.isValid())
        return fail(staged.error().within(kUnwritable),
                    "no working file can be made in " + output_.parent_path().string());
    std::string reason;
    // An AAC source is copied unchanged; any other codec is decoded and encoded.
    const bool copy = info.audioCodec == "aac";
    const bool ok = copy ? copyStream(staged.path(), &reason) : encode(staged.path(), &reason);
    // Cancellation is checked even after success, so a cancel during the last block still ends
    // Cancelled with nothing committed.
    if (!ok || cancelled_.load()) {
        if (cancelled_.load()) {
            status_.store(Status::Cancelled);
            return Status::Cancelled;
        }
        return fail(reason);
    }
    if (!staged.commit())
        return fail(staged.error().within("The export cannot be stored"),
                    output_.filename().string() + " cannot be replaced");
    reportProgress(1.0);
    copied_.store(copy);
    status_.store(Status::Completed);
    return Status::Completed;
}

bool M4AExportSession::copyStream(const std::filesystem::path& target, std::string* reason) {
    StreamCopy c;
    const int index = c.openInput(source_, reason);
    if (index < 0) return failWith(core::Error(core::ErrorKind::Unreadable, ""), reason, *reason);
    int status = 0;
    AVStream* in = c.input->streams[index];
    // Progress counts from the stream's start time. length comes from the stream's own duration in
    // its time base, else from the container's in AV_TIME_BASE units, else 0, which turns progress
    // off: 441000 ticks at 1/44100 give 10 s.
    const std::int64_t origin = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    const double length = in->duration != AV_NOPTS_VALUE && in->duration > 0
                              ? static_cast<double>(in->duration) * av_q2d(in->time_base)
                          : c.input->duration > 0
                              ? static_cast<double>(c.input->duration) / AV_TIME_BASE
                              : 0.0;
    status = avformat_alloc_output_context2(&c.output, nullptr, "ipod", target.c_str());
    if (status < 0 || !c.output) return failWith(core::Error(kUnwritable), reason, "no m4a muxer");
    AVStream* out = avformat_new_stream(c.output, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
        return failWith(core::Error(kUnwritable), reason, "cannot set up the m4a stream");
    // A zero tag lets the muxer pick its own tag instead of keeping the input container's.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    av_dict_copy(&c.output->metadata, c.input->metadata, 0);
    status = avio_open(&c.output->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (status < 0)
        return failWith(ffmpegError(status).within(kUnwritable), reason,
                        "cannot create " + output_.string() + ": " + ffmpegErrorText(status));
    status = avformat_write_header(c.output, nullptr);
    if (status < 0)
        return failWith(ffmpegError(status).within(kUnwritable), reason,
                        "cannot start the m4a file: " + ffmpegErrorText(status));
    c.packet = av_packet_alloc();
    if (!c.packet)
        return failWith(core::Error("There is not enough memory for this work"), reason,
                        "out of memory");
    // The loop ends on a read error or at the end of input; packets of other streams are dropped.
    while ((status = av_read_frame(c.input, c.packet)) >= 0) {
        if (cancelled_.load()) return false;
        if (c.packet->stream_index != index) {
            av_packet_unref(c.packet);
            continue;
        }
        // Seconds up to the end of this packet: pts 219476, duration 1024, origin 0 at 1/44100
        // give 5.0 s, progress 0.5 of 10 s; a packet without pts counts as 0.
        const double seconds =
            c.packet->pts == AV_NOPTS_VALUE
                ? 0
                : static_cast<double>(c.packet->pts + c.packet->duration - origin) *
                      av_q2d(in->time_base);
        // The muxer may set its own time base while writing the header, so timestamps are
        // rescaled.
        av_packet_rescale_ts(c.packet, in->time_base, out->time_base);
        c.packet->stream_index = out->index;
        c.packet->pos = -1;
        status = av_interleaved_write_frame(c.output, c.packet);
        av_packet_unref(c.packet);
        if (status < 0)
            return failWith(ffmpegError(status).within(kUnwritable), reason,
                            "cannot write the m4a file: " + ffmpegErrorText(status));
        if (injectedFailure())
            return failWith(injectedError(), reason,
                            "cannot write the m4a file: the encoder failed");
        if (length > 0) reportProgress(seconds / length);
    }
    // Anything but the end of input is a read failure.
    if (status != AVERROR_EOF)
        return failWith(ffmpegError(status).within("The sound cannot be read"), reason,
                        "cannot read " + source_.string() + ": " + ffmpegErrorText(status));
    status = av_write_trailer(c.output);
    // What the output still buffered reaches the disk now: a full disk often shows only here.
    if (status >= 0 && c.output->pb && c.output->pb->error < 0) status = c.output->pb->error;
    // Closing flushes what the output still buffers, so a failure here counts as a write failure
    // too.
    if (status >= 0 && c.output->pb) status = avio_closep(&c.output->pb);
    if (status < 0)
        return failWith(ffmpegError(status).within(kUnwritable), reason,
                        "cannot complete the m4a file: " + ffmpegErrorText(status));
    return true;
}

bool M4AExportSession::encode(const std::filesystem::path& target, std::string* reason) {
    std::string error;
    const core::Error unreadable(core::ErrorKind::Unreadable, "");
    // A first decoder, opened with 0 for rate and channels, only supplies the source's rate and
    // channel count.
    auto probe = AudioDecoder::open(source_, 0, 0, &error);
    if (!probe) return failWith(unreadable, reason, error);
    const int rate = aacTakesRate(probe->sourceSampleRate()) ? probe->sourceSampleRate() : 44100;
    // Example: a 6-channel source is encoded as stereo, and a mono one stays mono.
    const int channels = std::clamp(probe->sourceChannels(), 1, 2);
    probe.reset();
    auto decoder = AudioDecoder::open(source_, rate, channels, &error);
    if (!decoder) return failWith(unreadable, reason, error);
    auto encoder =
        AudioEncoder::create(target, AudioEncoder::Format::m4aAac(rate, channels), &error);
    // Estimated frames for progress: 10.0 s at 44100 Hz give 441000; with 0, no progress is
    // reported.
    const auto total = static_cast<std::int64_t>(decoder->durationSeconds() * rate);
    std::int64_t done = 0;
    if (!encoder) return failWith(core::Error(kUnwritable), reason, error);
    std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * channels));
    for (;;) {
        if (cancelled_.load()) return false;
        // read answers the frames read, 0 at the end, or a negative FFmpeg code.
        const std::int64_t got = decoder->read(block.data(), kBlockFrames);
        if (got < 0)
            return failWith(ffmpegError(static_cast<int>(got)).within("The sound cannot be read"),
                            reason,
                            "cannot decode " + source_.string() + ": " +
                                ffmpegErrorText(static_cast<int>(got)));
        if (got == 0) break;
        if (!encoder->write(block.data(), got))
            return failWith(encoder->error().within(kUnwritable), reason,
                            "cannot encode " + output_.string());
        if (injectedFailure())
            return failWith(injectedError(), reason, "cannot encode " + output_.string());
        done += got;
        if (total > 0) reportProgress(static_cast<double>(done) / static_cast<double>(total));
    }
    // finish completes the file; if it fails, the export fails.
    if (!encoder->finish())
        return failWith(encoder->error().within(kUnwritable), reason,
                        "cannot complete " + output_.string());
    return true;
}

}  // namespace sondrift::media
