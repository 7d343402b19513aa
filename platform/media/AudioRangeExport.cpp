#include "platform/media/AudioRangeExport.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/DispatchQueue.h"
#include "platform/core/MainQueue.h"
#include "platform/media/AudioDecoder.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kBlockFrames = 4096;

bool aacTakesRate(int rate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

struct CopyContexts {
    AVFormatContext* input = nullptr;
    AVFormatContext* output = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* previous = nullptr;
    ~CopyContexts() {
        av_packet_free(&previous);
        av_packet_free(&packet);
        if (output) {
            if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }
};

// Copies the AAC packets of [start, end) into `output`.
bool copyRange(const fs::path& source, double start, double end, const fs::path& output,
               const std::atomic<bool>* cancel, double* written, std::string* reason) {
    quietFfmpegLog();
    CopyContexts c;
    int status = avformat_open_input(&c.input, source.c_str(), nullptr, nullptr);
    if (status >= 0) status = avformat_find_stream_info(c.input, nullptr);
    if (status < 0) {
        *reason = "cannot read " + source.string() + ": " + ffmpegErrorText(status);
        return false;
    }
    const int index = av_find_best_stream(c.input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
        *reason = "no sound in " + source.string();
        return false;
    }
    for (unsigned i = 0; i < c.input->nb_streams; ++i)
        if (static_cast<int>(i) != index) c.input->streams[i]->discard = AVDISCARD_ALL;
    AVStream* in = c.input->streams[index];
    const AVRational tb = in->time_base;
    const std::int64_t origin = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
    const std::int64_t startTs = origin + av_rescale_q(std::llround(start * 1e6), {1, 1000000}, tb);
    const std::int64_t endTs = origin + av_rescale_q(std::llround(end * 1e6), {1, 1000000}, tb);

    status = avformat_alloc_output_context2(&c.output, nullptr, "ipod", output.c_str());
    if (status < 0 || !c.output) {
        *reason = "no m4a muxer";
        return false;
    }
    AVStream* out = avformat_new_stream(c.output, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
        *reason = "cannot set up the m4a stream";
        return false;
    }
    out->codecpar->codec_tag = 0;
    out->time_base = tb;
    status = avio_open(&c.output->pb, output.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) {
        *reason = "cannot create " + output.string() + ": " + ffmpegErrorText(status);
        return false;
    }
    status = avformat_write_header(c.output, nullptr);
    if (status < 0) {
        *reason = "cannot start the m4a file: " + ffmpegErrorText(status);
        return false;
    }
    c.packet = av_packet_alloc();
    c.previous = av_packet_alloc();
    if (!c.packet || !c.previous) {
        *reason = "out of memory";
        return false;
    }
    // Land a little before the start, so the packet before the start's is read as well.
    const std::int64_t lead = av_rescale_q(1, {1, 2}, tb);
    av_seek_frame(c.input, index, std::max<std::int64_t>(startTs - lead, INT64_MIN / 2),
                  AVSEEK_FLAG_BACKWARD);

    bool havePrevious = false;
    bool begun = false;
    std::int64_t lastEnd = startTs;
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
        return av_write_frame(c.output, packet);
    };
    while ((status = av_read_frame(c.input, c.packet)) >= 0) {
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
        if (pts + c.packet->duration <= startTs) {
            // Wholly before the range: kept only as the possible lead-in packet.
            av_packet_unref(c.previous);
            av_packet_move_ref(c.previous, c.packet);
            havePrevious = true;
            continue;
        }
        if (!begun) {
            begun = true;
            if (havePrevious && (status = write(c.previous)) < 0) break;
        }
        status = write(c.packet);
        av_packet_unref(c.packet);
        if (status < 0) break;
    }
    if (status < 0 && status != AVERROR_EOF) {
        *reason = "cannot copy the sound of " + source.string() + ": " + ffmpegErrorText(status);
        return false;
    }
    if (!begun) {
        *reason = "the range holds no sound";
        return false;
    }
    status = av_write_trailer(c.output);
    if (status < 0) {
        *reason = "cannot complete the m4a file: " + ffmpegErrorText(status);
        return false;
    }
    *written = static_cast<double>(std::min(lastEnd, endTs) - startTs) * av_q2d(tb);
    return true;
}

// Decodes [start, end) and encodes it as AAC.
bool encodeRange(const fs::path& source, double start, double end, const fs::path& output,
                 const std::atomic<bool>* cancel, double* written, std::string* reason) {
    std::string error;
    auto probe = AudioDecoder::open(source, 0, 0, &error);
    if (!probe) {
        *reason = error;
        return false;
    }
    const int rate = aacTakesRate(probe->sourceSampleRate()) ? probe->sourceSampleRate() : 44100;
    const int channels = std::clamp(probe->sourceChannels(), 1, 2);
    probe.reset();
    auto decoder = AudioDecoder::open(source, rate, channels, &error);
    if (!decoder) {
        *reason = error;
        return false;
    }
    const std::int64_t first = std::llround(start * rate);
    std::int64_t left = std::llround(end * rate) - first;
    if (first > 0 && !decoder->seek(first)) {
        *reason = "cannot seek in " + source.string();
        return false;
    }
    auto encoder =
        AudioEncoder::create(output, AudioEncoder::Format::m4aAac(rate, channels), &error);
    if (!encoder) {
        *reason = error;
        return false;
    }
    std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * channels));
    std::int64_t total = 0;
    while (left > 0) {
        if (cancelled(cancel)) return false;
        const std::int64_t got = decoder->read(block.data(), std::min(kBlockFrames, left));
        if (got < 0) {
            *reason =
                "cannot decode " + source.string() + ": " + ffmpegErrorText(static_cast<int>(got));
            return false;
        }
        if (got == 0) break;
        if (!encoder->write(block.data(), got)) {
            *reason = "cannot encode " + output.string();
            return false;
        }
        left -= got;
        total += got;
    }
    if (total == 0) {
        *reason = "the range holds no sound";
        return false;
    }
    if (!encoder->finish()) {
        *reason = "cannot complete " + output.string();
        return false;
    }
    *written = static_cast<double>(total) / rate;
    return true;
}

}  // namespace

AudioRangeExport::Result AudioRangeExport::exportRange(const fs::path& source, double start,
                                                       double end, const fs::path& output,
                                                       const std::atomic<bool>* cancel) {
    Result result;
    if (cancelled(cancel)) {
        result.status = Status::Cancelled;
        return result;
    }
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) {
        result.error = "the range is empty";
        return result;
    }
    start = std::max(0.0, start);
    MediaInfo info;
    if (!probeMedia(source, info)) {
        result.error = "cannot open " + source.string();
        return result;
    }
    if (!info.hasAudio) {
        result.error = source.string() + " holds no sound";
        return result;
    }
    // Written beside the output and moved over it once complete, so a failure leaves an
    // earlier result alone and never a half-written file under the output's name.
    fs::path partial = output;
    partial += ".partial";
    std::error_code ec;
    fs::remove(partial, ec);
    const bool copy = info.audioCodec == "aac";
    std::string reason;
    double written = 0;
    const bool ok = copy ? copyRange(source, start, end, partial, cancel, &written, &reason)
                         : encodeRange(source, start, end, partial, cancel, &written, &reason);
    if (!ok || cancelled(cancel)) {
        fs::remove(partial, ec);
        result.status = cancelled(cancel) ? Status::Cancelled : Status::Failed;
        result.error = reason;
        return result;
    }
    fs::rename(partial, output, ec);
    if (ec) {
        fs::remove(partial, ec);
        result.error = "cannot move the result to " + output.string();
        return result;
    }
    result.status = Status::Completed;
    result.copiedStream = copy;
    result.seconds = written;
    return result;
}

std::shared_ptr<std::atomic<bool>> AudioRangeExport::exportAsync(
    const fs::path& source, double start, double end, const fs::path& output,
    std::function<void(Result)> completion) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    core::DispatchQueue::global()->async([=] {
        Result result = exportRange(source, start, end, output, cancel.get());
        core::MainQueue::async([completion, result] {
            if (completion) completion(result);
        });
    });
    return cancel;
}

}  // namespace sondrift::media
