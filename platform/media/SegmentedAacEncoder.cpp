#include "platform/media/SegmentedAacEncoder.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace {

// The frames of one AAC frame.
constexpr std::int64_t kAacFrame = 1024;
// A segment after the first starts encoding this many AAC frames before its part: its window
// decisions and its rate control settle there, on the same sound the segment before saw.
constexpr std::int64_t kLeadFrames = 16;
// The join may be moved this many AAC frames past the segment's nominal start, to a frame
// both encoders windowed alike.
constexpr std::int64_t kJoinFrames = 16;
// A segment before another goes on this many AAC frames past the last join it may make: the
// frame before the join needs the next two frames of sound (its window and the encoder's
// look-ahead), and one more is spare.
constexpr std::int64_t kTailFrames = kJoinFrames + 3;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct CodecDeleter {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

// How the first element of a packet is windowed: its window sequence and window shape, read
// from the start of the raw AAC data. Known for a single channel and for a channel pair with a
// common window; a pair windowed apart (or any other element first) answers nothing.
struct Windowing {
    int sequence = 0;
    int shape = 0;
    bool operator==(const Windowing&) const = default;
};

std::optional<Windowing> windowingOf(const AVPacket& packet) {
    if (packet.size < 3) return std::nullopt;
    std::uint32_t bits = (std::uint32_t(packet.data[0]) << 16) |
                         (std::uint32_t(packet.data[1]) << 8) | packet.data[2];
    auto take = [&bits, used = 0](int count) mutable {
        used += count;
        return int((bits >> (24 - used)) & ((1u << count) - 1));
    };
    const int element = take(3);
    take(4);             // the element's tag
    if (element == 0) {  // a single channel: its global gain, then its ics_info
        take(8);
    } else if (element == 1) {  // a channel pair: ics_info follows only with a common window
        if (!take(1)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    take(1);  // reserved
    Windowing windowing;
    windowing.sequence = take(2);
    windowing.shape = take(1);
    return windowing;
}

struct Segment {
    std::int64_t begin = 0;  // the first frame encoded
    std::int64_t end = 0;    // past the last frame encoded
    Codec codec;
    std::vector<Packet> packets;  // in order, their times in frames from the start of the sound
    bool ok = false;
    std::string error;

    // The packet whose time is `pts`; null when the segment has none.
    const AVPacket* at(std::int64_t pts) const {
        if (packets.empty()) return nullptr;
        const std::int64_t index = (pts - packets.front()->pts) / kAacFrame;
        if (index < 0 || index >= std::int64_t(packets.size())) return nullptr;
        const AVPacket* packet = packets[std::size_t(index)].get();
        return packet->pts == pts ? packet : nullptr;
    }
};

bool failSegment(Segment& segment, int status, const std::string& reason) {
    segment.error = reason + ": " + ffmpegErrorText(status);
    segment.ok = false;
    return false;
}

// Takes every packet the encoder has ready, moving its times to the sound's.
bool drain(Segment& segment) {
    for (;;) {
        Packet packet(av_packet_alloc());
        if (!packet) return failSegment(segment, AVERROR(ENOMEM), "out of memory");
        const int status = avcodec_receive_packet(segment.codec.get(), packet.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
        if (status < 0) return failSegment(segment, status, "encoding failed");
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += segment.begin;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts += segment.begin;
        segment.packets.push_back(std::move(packet));
    }
}

bool openCodec(Segment& segment, const AudioEncoder::Format& format) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(format.codec.c_str());
    if (!encoder)
        return failSegment(segment, AVERROR_ENCODER_NOT_FOUND,
                           "no encoder \"" + format.codec + "\"");
    segment.codec.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* codec = segment.codec.get();
    if (!codec) return failSegment(segment, AVERROR(ENOMEM), "out of memory");
    codec->sample_rate = format.sampleRate;
    av_channel_layout_default(&codec->ch_layout, format.channels);
    codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    if (format.bitRate > 0) codec->bit_rate = format.bitRate;
    codec->time_base = AVRational{1, format.sampleRate};
    // The m4a muxer keeps the decoder's configuration in the file's header.
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int status = 0;
    if (!format.aacCoder.empty()) {
        status = av_opt_set(codec->priv_data, "aac_coder", format.aacCoder.c_str(), 0);
        if (status < 0)
            return failSegment(segment, status, "no AAC coder \"" + format.aacCoder + "\"");
    }
    status = avcodec_open2(codec, encoder, nullptr);
    if (status < 0) return failSegment(segment, status, "cannot open encoder " + format.codec);
    if (codec->frame_size != kAacFrame)
        return failSegment(segment, AVERROR(EINVAL), "not an AAC encoder: " + format.codec);
    return true;
}

// Encodes frames [begin, end) of the sound in AAC frames counted from `begin`, the last one
// shorter when the sound ends there, as the one encoder of AudioEncoder does.
void encodeSegment(Segment& segment, const AudioEncoder::Format& format, const float* interleaved) {
    if (!openCodec(segment, format)) return;
    const int channels = format.channels;
    AVCodecContext* codec = segment.codec.get();
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(),
                                                       [](AVFrame* f) { av_frame_free(&f); });
    if (!frame) {
        failSegment(segment, AVERROR(ENOMEM), "out of memory");
        return;
    }
    segment.packets.reserve(std::size_t((segment.end - segment.begin) / kAacFrame + 4));
    for (std::int64_t at = segment.begin; at < segment.end; at += kAacFrame) {
        const auto count = static_cast<int>(std::min(kAacFrame, segment.end - at));
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = codec->sample_fmt;
        frame->sample_rate = format.sampleRate;
        int status = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
        if (status >= 0) status = av_frame_get_buffer(frame.get(), 0);
        if (status < 0) {
            failSegment(segment, status, "out of memory");
            return;
        }
        for (int channel = 0; channel < channels; ++channel) {
            auto* plane = reinterpret_cast<float*>(frame->extended_data[channel]);
            const float* from = interleaved + at * channels + channel;
            for (int i = 0; i < count; ++i) plane[i] = from[std::size_t(i) * channels];
        }
        frame->pts = at - segment.begin;
        status = avcodec_send_frame(codec, frame.get());
        if (status < 0) {
            failSegment(segment, status, "encoding failed");
            return;
        }
        if (!drain(segment)) return;
    }
    const int status = avcodec_send_frame(codec, nullptr);
    if (status < 0) {
        failSegment(segment, status, "encoding failed");
        return;
    }
    segment.ok = drain(segment);
}

// The time of the first packet the later segment gives to the file: the first candidate from
// its nominal start on where the frame before was windowed alike by both encoders, so the
// overlap of the two frames cancels; the nominal start when none is.
std::int64_t joinAt(const Segment& before, const Segment& after, std::int64_t nominal) {
    for (std::int64_t k = 0; k <= kJoinFrames; ++k) {
        const std::int64_t pts = nominal + k * kAacFrame;
        const AVPacket* earlier = before.at(pts - kAacFrame);
        const AVPacket* later = after.at(pts - kAacFrame);
        if (!earlier || !later || !after.at(pts)) break;
        const auto a = windowingOf(*earlier);
        const auto b = windowingOf(*later);
        if (a && b && *a == *b) return pts;
    }
    return nominal;
}

struct OutputDeleter {
    void operator()(AVFormatContext* output) const {
        if (output->pb) avio_closep(&output->pb);
        avformat_free_context(output);
    }
};

bool writeFile(const std::filesystem::path& path, const AudioEncoder::Format& format,
               std::vector<Segment>& segments, const std::vector<std::int64_t>& joins,
               std::string* error) {
    auto fail = [error](int status, const std::string& reason) {
        if (error) *error = reason + ": " + ffmpegErrorText(status);
        return false;
    };
    AVFormatContext* raw = nullptr;
    int status = avformat_alloc_output_context2(
        &raw, nullptr, format.container.empty() ? nullptr : format.container.c_str(), path.c_str());
    if (status < 0 || !raw)
        return fail(status < 0 ? status : AVERROR_MUXER_NOT_FOUND,
                    "no muxer \"" + format.container + "\"");
    std::unique_ptr<AVFormatContext, OutputDeleter> output(raw);
    AVStream* stream = avformat_new_stream(raw, nullptr);
    if (!stream) return fail(AVERROR(ENOMEM), "out of memory");
    status = avcodec_parameters_from_context(stream->codecpar, segments.front().codec.get());
    if (status < 0) return fail(status, "bad encoder parameters");
    const AVRational timeBase{1, format.sampleRate};
    stream->time_base = timeBase;
    status = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return fail(status, "cannot create " + path.string());
    status = avformat_write_header(raw, nullptr);
    if (status < 0) return fail(status, "cannot write the header");
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const std::int64_t from = k == 0 ? INT64_MIN : joins[k];
        const std::int64_t to = k + 1 == segments.size() ? INT64_MAX : joins[k + 1];
        for (Packet& packet : segments[k].packets) {
            if (packet->pts < from || packet->pts >= to) continue;
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), timeBase, stream->time_base);
            status = av_interleaved_write_frame(raw, packet.get());
            if (status < 0) return fail(status, "cannot write " + path.string());
        }
    }
    status = av_write_trailer(raw);
    if (status < 0) return fail(status, "cannot write the trailer");
    return true;
}

}  // namespace

int SegmentedAacEncoder::segmentCount(std::int64_t frames, int threads) {
    const std::int64_t bySize = std::max<std::int64_t>(1, frames / kMinSegmentFrames);
    return static_cast<int>(std::clamp<std::int64_t>(bySize, 1, std::max(1, threads)));
}

bool SegmentedAacEncoder::write(const std::filesystem::path& path,
                                const AudioEncoder::Format& format, const float* interleaved,
                                std::int64_t frames, int threads, std::string* error) {
    quietFfmpegLog();
    if (format.sampleRate <= 0 || format.channels <= 0 || frames < 0 ||
        (frames > 0 && !interleaved)) {
        if (error) *error = "bad sound to encode";
        return false;
    }
    const int count = segmentCount(frames, threads);
    // Segment k's own part starts at joins[k], a whole number of AAC frames into the sound (the
    // join itself may move a little later once both sides are encoded).
    std::vector<std::int64_t> joins(static_cast<std::size_t>(count));
    std::vector<Segment> segments(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        joins[std::size_t(k)] = frames * k / count / kAacFrame * kAacFrame;
    for (int k = 0; k < count; ++k) {
        Segment& segment = segments[std::size_t(k)];
        segment.begin = k == 0 ? 0 : joins[std::size_t(k)] - kLeadFrames * kAacFrame;
        segment.begin = std::max<std::int64_t>(0, segment.begin);
        segment.end = k + 1 == count
                          ? frames
                          : std::min(frames, joins[std::size_t(k) + 1] + kTailFrames * kAacFrame);
    }

    {
        std::vector<std::jthread> workers;
        try {
            for (int k = 1; k < count; ++k)
                workers.emplace_back(encodeSegment, std::ref(segments[std::size_t(k)]),
                                     std::cref(format), interleaved);
        } catch (const std::system_error&) {
            // No thread to be had: the segments left over run here, one after another.
            for (auto k = workers.size() + 1; k < segments.size(); ++k)
                encodeSegment(segments[k], format, interleaved);
        }
        encodeSegment(segments[0], format, interleaved);
    }  // the workers are joined here
    for (const Segment& segment : segments)
        if (!segment.ok) {
            if (error) *error = segment.error;
            return false;
        }
    for (int k = 1; k < count; ++k)
        joins[std::size_t(k)] =
            joinAt(segments[std::size_t(k) - 1], segments[std::size_t(k)], joins[std::size_t(k)]);
    return writeFile(path, format, segments, joins, error);
}

}  // namespace sondrift::media
