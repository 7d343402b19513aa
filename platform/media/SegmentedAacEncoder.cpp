#include "platform/media/SegmentedAacEncoder.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/core/OrderedThreads.h"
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
    std::int64_t ownBegin = 0;   // the first frame of its own part: the nominal join before it
    std::int64_t begin = 0;      // the first frame encoded
    std::int64_t end = 0;        // past the last frame encoded
    std::vector<float> samples;  // frames [begin, end), interleaved
    Codec codec;
    std::vector<Packet> packets;  // in order, their times in frames from the start of the sound
    bool ok = false;
    std::string error;
    int status = 0;  // FFmpeg's code of the failure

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
    segment.status = status;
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
void encodeSegment(Segment& segment, const AudioEncoder::Format& format) {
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
            const float* from = segment.samples.data() + (at - segment.begin) * channels + channel;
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

}  // namespace

struct SegmentedAacEncoder::State {
    AudioEncoder::Format format;
    std::filesystem::path path;
    std::int64_t length = 0;  // the frames a segment owns
    std::unique_ptr<AVFormatContext, OutputDeleter> output;
    AVStream* stream = nullptr;
    bool headerWritten = false;

    // The sound written and not yet handed to a segment: frames [heldFrom, total).
    std::vector<float> held;
    std::int64_t heldFrom = 0;
    std::int64_t total = 0;
    std::int64_t nextOwn = 0;  // where the next segment's own part begins
    bool started = false;      // a segment has been started

    // The sample buffers of segments encoded, kept for the next ones: the same few buffers
    // serve a sound of any length, so the allocator never has to find room for new ones.
    std::vector<std::vector<float>> spare;

    // Encoded, waiting for the next segment to make its join: its packets from `fromPts` on.
    std::unique_ptr<Segment> previous;
    std::int64_t fromPts = INT64_MIN;

    bool failed = false;
    bool finished = false;
    bool finishResult = false;
    std::string error;
    int failStatus = 0;  // FFmpeg's code of the first failure; 0 when it had none

    // Declared last: its destructor waits for the segments at work before the rest goes.
    core::OrderedThreads<Segment> threads;

    explicit State(int limit) : threads(limit) {}

    // Keeps the first failure: its text for the log and its code for the words.
    bool fail(const std::string& reason, int status = 0) {
        if (!failed) {
            error = reason;
            failStatus = status;
        }
        failed = true;
        return false;
    }
    bool fail(int status, const std::string& reason) {
        return fail(reason + ": " + ffmpegErrorText(status), status);
    }

    // Hands frames [nextOwn - lead, end) to a new segment that owns [nextOwn, ownEnd).
    bool startSegment(std::int64_t ownEnd, std::int64_t end) {
        if (threads.full() && !retire(threads.takeOldest())) return false;
        const int channels = format.channels;
        auto segment = std::make_unique<Segment>();
        if (!spare.empty()) {
            segment->samples = std::move(spare.back());
            spare.pop_back();
        }
        segment->ownBegin = nextOwn;
        segment->begin = std::max<std::int64_t>(0, nextOwn - kLeadFrames * kAacFrame);
        segment->end = end;
        const auto first = std::size_t((segment->begin - heldFrom) * channels);
        const auto last = std::size_t((end - heldFrom) * channels);
        segment->samples.assign(held.begin() + std::ptrdiff_t(first),
                                held.begin() + std::ptrdiff_t(last));
        // The next segment starts encoding a lead before its own part.
        const std::int64_t keep =
            std::clamp<std::int64_t>(ownEnd - kLeadFrames * kAacFrame, heldFrom, total);
        held.erase(held.begin(), held.begin() + std::ptrdiff_t((keep - heldFrom) * channels));
        heldFrom = keep;
        nextOwn = ownEnd;
        started = true;
        threads.start(std::move(segment),
                      [format = format](Segment& s) { encodeSegment(s, format); });
        return true;
    }

    // The oldest segment is encoded: the join with the one before is made and that one's
    // packets go into the file.
    bool retire(std::unique_ptr<Segment> segment) {
        segment->samples.clear();
        spare.push_back(std::move(segment->samples));
        if (!segment->ok) return fail(segment->error, segment->status);
        if (!previous) {
            // Every segment's encoder is set up alike: the first one's parameters head the file.
            int status = avcodec_parameters_from_context(stream->codecpar, segment->codec.get());
            if (status < 0) return fail(status, "bad encoder parameters");
            stream->time_base = AVRational{1, format.sampleRate};
            status = avformat_write_header(output.get(), nullptr);
            if (status < 0) return fail(status, "cannot write the header");
            headerWritten = true;
        } else {
            const std::int64_t join = joinAt(*previous, *segment, segment->ownBegin);
            if (!writePackets(*previous, join)) return false;
            fromPts = join;
        }
        previous = std::move(segment);
        return true;
    }

    // The previous segment's packets from fromPts up to `to`.
    bool writePackets(Segment& segment, std::int64_t to) {
        const AVRational timeBase{1, format.sampleRate};
        for (Packet& packet : segment.packets) {
            if (packet->pts < fromPts || packet->pts >= to) continue;
            packet->stream_index = stream->index;
            av_packet_rescale_ts(packet.get(), timeBase, stream->time_base);
            const int status = av_interleaved_write_frame(output.get(), packet.get());
            if (status < 0) return fail(status, "cannot write " + path.string());
        }
        return true;
    }
};

int SegmentedAacEncoder::segmentCount(std::int64_t frames, int threads) {
    const std::int64_t bySize = std::max<std::int64_t>(1, frames / kMinSegmentFrames);
    return static_cast<int>(std::clamp<std::int64_t>(bySize, 1, std::max(1, threads)));
}

std::int64_t SegmentedAacEncoder::segmentLength(std::int64_t frames, int threads,
                                                std::int64_t longest) {
    // A segment is long enough to hold its joins at both ends.
    const std::int64_t shortest = 2 * (kLeadFrames + kTailFrames) * kAacFrame;
    longest = std::max(shortest, longest > 0 ? longest : kMaxSegmentFrames);
    std::int64_t length = longest;
    if (frames > 0) {
        // One segment per thread, or whole rounds of them: a round in which some threads idle
        // would take as long as a full one.
        std::int64_t count = segmentCount(frames, threads);
        count *= std::max<std::int64_t>(1, (frames + count * longest - 1) / (count * longest));
        length = (frames + count - 1) / count;
    }
    return std::max(shortest, (length + kAacFrame - 1) / kAacFrame * kAacFrame);
}

SegmentedAacEncoder::SegmentedAacEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

SegmentedAacEncoder::~SegmentedAacEncoder() = default;

core::Result<std::unique_ptr<SegmentedAacEncoder>> SegmentedAacEncoder::create(
    const std::filesystem::path& path, const AudioEncoder::Format& format, int threads,
    std::int64_t plannedFrames, std::string* detail, std::int64_t segmentFrames) {
    using Answer = core::Result<std::unique_ptr<SegmentedAacEncoder>>;
    quietFfmpegLog();
    auto fail = [detail](int status, const std::string& reason) -> Answer {
        if (detail) *detail = reason + ": " + ffmpegErrorText(status);
        return ffmpegError(status);
    };
    if (format.sampleRate <= 0 || format.channels <= 0)
        return fail(AVERROR(EINVAL), "bad sample rate or channel count");
    auto state = std::make_unique<State>(std::max(1, threads));
    state->format = format;
    state->path = path;
    state->length = segmentLength(plannedFrames, threads, segmentFrames);
    AVFormatContext* raw = nullptr;
    int status = avformat_alloc_output_context2(
        &raw, nullptr, format.container.empty() ? nullptr : format.container.c_str(), path.c_str());
    if (status < 0 || !raw)
        return fail(status < 0 ? status : AVERROR_MUXER_NOT_FOUND,
                    "no muxer \"" + format.container + "\"");
    state->output.reset(raw);
    state->stream = avformat_new_stream(raw, nullptr);
    if (!state->stream) return fail(AVERROR(ENOMEM), "out of memory");
    status = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return fail(status, "cannot create " + path.string());
    return Answer::success(
        std::unique_ptr<SegmentedAacEncoder>(new SegmentedAacEncoder(std::move(state))));
}

const std::string& SegmentedAacEncoder::error() const {
    return state_->error;
}

core::Error SegmentedAacEncoder::failure() const {
    if (state_->failStatus < 0) return ffmpegError(state_->failStatus);
    return core::Error("The sound cannot be encoded");
}

core::Result<> SegmentedAacEncoder::answer(bool ok) const {
    if (ok) return core::Result<>::success();
    return failure();
}

core::Result<> SegmentedAacEncoder::writeFloat(const float* interleaved, std::int64_t frames) {
    return answer(append(interleaved, frames));
}

bool SegmentedAacEncoder::append(const float* interleaved, std::int64_t frames) {
    State& s = *state_;
    if (s.failed || s.finished) return false;
    if (frames < 0 || (frames > 0 && !interleaved)) return s.fail("bad sound to encode");
    try {
        const int channels = s.format.channels;
        s.held.insert(s.held.end(), interleaved, interleaved + frames * channels);
        s.total += frames;
        // A segment starts once the sound reaches past its part by the tail it encodes there.
        while (s.total >= s.nextOwn + s.length + kTailFrames * kAacFrame) {
            const std::int64_t ownEnd = s.nextOwn + s.length;
            if (!s.startSegment(ownEnd, ownEnd + kTailFrames * kAacFrame)) return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return s.fail(AVERROR(ENOMEM), "out of memory");
    }
}

core::Result<> SegmentedAacEncoder::finish() {
    State& s = *state_;
    if (s.finished) return answer(s.finishResult);
    s.finished = true;
    s.finishResult = false;
    try {
        // The last segment owns the rest (an empty sound is one empty segment).
        if (!s.failed && (!s.started || s.nextOwn < s.total)) s.startSegment(s.total, s.total);
    } catch (const std::bad_alloc&) {
        s.fail(AVERROR(ENOMEM), "out of memory");
    }
    while (!s.threads.empty()) {
        auto segment = s.threads.takeOldest();
        if (!s.failed) s.retire(std::move(segment));
    }
    if (!s.failed && s.previous && s.writePackets(*s.previous, INT64_MAX)) {
        const int status = av_write_trailer(s.output.get());
        if (status < 0)
            s.fail(status, "cannot write the trailer");
        else
            s.finishResult = true;
    }
    s.previous.reset();
    s.output.reset();
    return answer(s.finishResult);
}

core::Result<> SegmentedAacEncoder::write(const std::filesystem::path& path,
                                          const AudioEncoder::Format& format,
                                          const float* interleaved, std::int64_t frames,
                                          int threads, std::string* detail) {
    if (format.sampleRate <= 0 || format.channels <= 0 || frames < 0 ||
        (frames > 0 && !interleaved)) {
        if (detail) *detail = "bad sound to encode";
        return core::Error("The sound cannot be encoded");
    }
    SONDRIFT_TRY_ASSIGN(auto encoder, create(path, format, threads, frames, detail));
    core::Result<> written = encoder->writeFloat(interleaved, frames);
    if (written) written = encoder->finish();
    if (!written && detail) *detail = encoder->error();
    return written;
}

}  // namespace sondrift::media
