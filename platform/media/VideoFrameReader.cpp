/*
 * Opens a movie's best video stream with libavformat, decodes it with libavcodec and turns a
 * requested time into an RGBA picture through libswscale. All decoding state lives in State.
 * frameAt asks advanceTo for the picture at a time. advanceTo seeks only when that time is behind
 * the current picture, when nothing has been decoded yet, or when it is more than two seconds past
 * what has been reached; otherwise it decodes forward, keeping one picture ahead in `pending`.
 * frameAt then crops or fits the source rectangle, allowing for non-square pixels, scales it and
 * turns the result by the stream's display rotation. Readers come only from open, which sets every
 * State field the other methods read.
 */
#include "platform/media/VideoFrameReader.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace {

// A jump ahead of more than this is taken by seeking rather than decoding through.
constexpr double kDecodeAheadSeconds = 2.0;

// How many quarter turns counter-clockwise the stream's pictures are shown by (0 … 3): a
// phone keeps a movie filmed upright as sideways pictures with a display matrix.
int quarterTurnsOf(const AVStream* stream) {
    // Stays null when the stream has no usable display matrix, which means no turn.
    const std::uint8_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    // Newer libavcodec keeps the matrix in the codec parameters' side data, older versions on the
    // stream itself.
    const AVPacketSideData* side =
        av_packet_side_data_get(stream->codecpar->coded_side_data,
                                stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    // A display matrix is 3 × 3 32-bit values; shorter data is ignored.
    if (side && side->size >= 9 * sizeof(std::int32_t)) matrix = side->data;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(std::int32_t)) matrix = nullptr;
#endif
    if (!matrix) return 0;
    // The angle is counter-clockwise in degrees; a non-finite angle gives no turn.
    const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    // Rounded to the nearest quarter and wrapped into 0 … 3: −90° gives −1, and ((−1 % 4) + 4) % 4
    // = 3.
    const long turns = std::lround(degrees / 90);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

// An RGBA picture turned by quarter turns counter-clockwise.
void turnPicture(VideoFrame& frame, int quarterTurns) {
    // An empty frame is left as it is.
    if (quarterTurns == 0 || frame.empty()) return;
    const int w = frame.width, h = frame.height;
    const bool sideways = quarterTurns % 2 != 0;
    const int outW = sideways ? h : w;
    // A turn keeps width × height, so the byte count is unchanged.
    std::vector<std::uint8_t> turned(frame.rgba.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int tx, ty;
            // One quarter: source (x, y) lands at (y, w − 1 − x) in a picture h wide. With w = 4
            // and h = 2, the top-right pixel (3, 0) lands at (0, 0), the top-left.
            if (quarterTurns == 1) {
                tx = y, ty = w - 1 - x;
            } else if (quarterTurns == 2) {
                // A half turn mirrors both axes.
                tx = w - 1 - x, ty = h - 1 - y;
            } else {
                // Three quarters: source (x, y) lands at (h − 1 − y, x).
                tx = h - 1 - y, ty = x;
            }
            std::copy_n(&frame.rgba[static_cast<std::size_t>((y * w + x) * 4)], 4,
                        &turned[static_cast<std::size_t>((ty * outW + tx) * 4)]);
        }
    frame.rgba = std::move(turned);
    // The size is swapped only after the copy, because the loop needs the source size.
    if (sideways) std::swap(frame.width, frame.height);
}

}  // namespace

// Owns every FFmpeg object of one reader and the decode position shared by the two pictures it
// keeps.
struct VideoFrameReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;    // the picture decoded last (kept: it answers repeated times)
    AVFrame* pending = nullptr;  // a picture decoded past the time asked, kept for the next ask
    bool havePicture = false;
    bool havePending = false;
    bool atEnd = false;
    // −1 while no picture is held.
    double pictureSeconds = -1;
    double pendingSeconds = -1;
    SwsContext* scaler = nullptr;
    // Seconds; stays 0 when the container gives no positive duration.
    double duration = 0;
    // 0 … 3 quarter turns counter-clockwise, as quarterTurnsOf answers.
    int quarterTurns = 0;  // how the pictures are turned to be shown

    double pixelAspect(const AVFrame* f) const;

    // The FFmpeg free functions take null, so a State left half set up by a failed open is freed
    // here too.
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&pending);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Uses the best-effort timestamp, then the frame's own; with neither, the picture counts as 0
    // s. The stream's start is subtracted so the first picture sits near 0: pts 180000 at a time
    // base of 1/90000 with start 0 gives 2.0 s.
    double secondsOf(const AVFrame* f) const {
        std::int64_t pts = f->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) pts = f->pts;
        if (pts == AV_NOPTS_VALUE) return 0;
        if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
        return static_cast<double>(pts) * av_q2d(stream->time_base);
    }

    // The next decoded picture into `out`; false at the end or on an error.
    bool decodeNext(AVFrame* out) {
        for (;;) {
            // EAGAIN means the decoder needs more input; any other error, including the end after
            // draining, ends the decoding.
            int status = avcodec_receive_frame(codec, out);
            if (status == 0) return true;
            if (status != AVERROR(EAGAIN)) return false;  // drained, or broken
            // Already drained: there is no more input to give.
            if (atEnd) return false;
            status = av_read_frame(format, packet);
            if (status < 0) {
                // A read error and the end of the file both switch to draining; the null packet
                // makes the decoder give up the pictures it still holds.
                atEnd = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Other streams are discarded at open, so this test rarely fails; the send status is
            // not checked.
            if (packet->stream_index == streamIndex) avcodec_send_packet(codec, packet);
            // Unreferenced on every pass so the one packet can be reused.
            av_packet_unref(packet);
        }
    }

    void seekBefore(double seconds) {
        // Seconds to stream ticks, plus the start: 3 s at 1/90000 with start 0 gives 270000.
        std::int64_t target = static_cast<std::int64_t>(seconds / av_q2d(stream->time_base));
        if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
        // Backward lands on the key frame at or before the target, from which decoding can start.
        av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
        // Drops pictures of the old position still inside the decoder.
        avcodec_flush_buffers(codec);
        havePicture = false;
        havePending = false;
        atEnd = false;
        pictureSeconds = -1;
    }

    // Makes `frame` the picture shown at the time.
    bool advanceTo(double seconds) {
        // The 1e-6 margin keeps a repeated ask for the same time from counting as a step back.
        const bool behind = havePicture && seconds + 1e-6 < pictureSeconds;
        const double reached = havePending ? pendingSeconds : pictureSeconds;
        // With the picture at 5.0 s and pending at 5.04 s, an ask for 8.0 s seeks (8.0 > 7.04),
        // while 6.0 s decodes forward.
        if (behind || !havePicture || seconds > reached + kDecodeAheadSeconds) {
            // Negative times seek to the start.
            seekBefore(std::max(0.0, seconds));
        }
        for (;;) {
            // A pending picture is promoted while it starts at or before the asked time; the first
            // one after it stays pending for the next ask. With no picture yet, it is promoted
            // anyway, so a time before the first picture answers the first picture.
            if (havePending) {
                if (pendingSeconds > seconds + 1e-6 && havePicture) return true;
                std::swap(frame, pending);
                pictureSeconds = pendingSeconds;
                havePicture = true;
                havePending = false;
                continue;
            }
            // At the end the last decoded picture answers; false only when nothing was decoded.
            if (!decodeNext(pending)) return havePicture;
            pendingSeconds = secondsOf(pending);
            havePending = true;
        }
    }
};

VideoFrameReader::VideoFrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}

VideoFrameReader::~VideoFrameReader() = default;

std::unique_ptr<VideoFrameReader> VideoFrameReader::open(const std::filesystem::path& path,
                                                         std::string* error) {
    quietFfmpegLog();
    auto state = std::make_unique<State>();
    // Returns null; the unique_ptr frees whatever State already holds.
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        return nullptr;
    };
    int status = avformat_open_input(&state->format, path.c_str(), nullptr, nullptr);
    if (status < 0) return fail("cannot open " + path.string() + ": " + ffmpegErrorText(status));
    status = avformat_find_stream_info(state->format, nullptr);
    if (status < 0) return fail("cannot read " + path.string() + ": " + ffmpegErrorText(status));
    const AVCodec* decoder = nullptr;
    state->streamIndex =
        av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // The best stream and its decoder come from one call; either missing is "no picture".
    if (state->streamIndex < 0 || !decoder) return fail("no picture in " + path.string());
    state->stream = state->format->streams[state->streamIndex];
    // A cover image stored as a picture stream is refused.
    if (state->stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return fail("no moving picture in " + path.string());
    // Only the picture's packets are wanted; the demuxer skips the rest cheaply.
    for (unsigned i = 0; i < state->format->nb_streams; ++i)
        if (static_cast<int>(i) != state->streamIndex)
            state->format->streams[i]->discard = AVDISCARD_ALL;
    state->codec = avcodec_alloc_context3(decoder);
    if (!state->codec || avcodec_parameters_to_context(state->codec, state->stream->codecpar) < 0)
        return fail("cannot set up the picture decoder");
    // Two decoding threads.
    state->codec->thread_count = 2;
    status = avcodec_open2(state->codec, decoder, nullptr);
    if (status < 0) return fail("cannot open the picture decoder: " + ffmpegErrorText(status));
    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    state->pending = av_frame_alloc();
    if (!state->packet || !state->frame || !state->pending) return fail("out of memory");
    // The container's duration is in AV_TIME_BASE units (microseconds); unknown or non-positive
    // values leave 0.
    if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0)
        state->duration = static_cast<double>(state->format->duration) / AV_TIME_BASE;
    state->quarterTurns = quarterTurnsOf(state->stream);
    return std::unique_ptr<VideoFrameReader>(new VideoFrameReader(std::move(state)));
}

// How much wider than high one stored pixel is shown (1 when the movie does not say).
double VideoFrameReader::State::pixelAspect(const AVFrame* f) const {
    // The library takes a non-const frame, hence the cast; a null frame, as the size getters pass,
    // uses the stream's and codec's values.
    const AVRational sar = av_guess_sample_aspect_ratio(format, stream, const_cast<AVFrame*>(f));
    if (sar.num <= 0 || sar.den <= 0) return 1;
    const double aspect = av_q2d(sar);
    // Ratios outside (0.01, 100) are taken as square pixels.
    return std::isfinite(aspect) && aspect > 0.01 && aspect < 100 ? aspect : 1;
}

int VideoFrameReader::pictureWidth() const {
    // Stored width times pixel aspect: 720 wide at 16:15 gives 768. A sideways stream swaps which
    // getter answers it.
    const int shownWidth = std::max(
        1, static_cast<int>(std::lround(state_->codec->width * state_->pixelAspect(nullptr))));
    return state_->quarterTurns % 2 ? state_->codec->height : shownWidth;
}

int VideoFrameReader::pictureHeight() const {
    const int shownWidth = std::max(
        1, static_cast<int>(std::lround(state_->codec->width * state_->pixelAspect(nullptr))));
    return state_->quarterTurns % 2 ? shownWidth : state_->codec->height;
}

double VideoFrameReader::durationSeconds() const {
    return state_->duration;
}

VideoFrame VideoFrameReader::frameAt(double seconds, int width, int height, FrameFit fit) {
    VideoFrame out;
    // A non-positive size or a non-finite time gives an empty frame.
    if (width <= 0 || height <= 0 || !std::isfinite(seconds)) return out;
    State& s = *state_;
    // A picture shown sideways is fitted into the size turned the same way, then turned.
    if (s.quarterTurns % 2) std::swap(width, height);
    if (!s.advanceTo(seconds)) return out;
    const AVFrame* f = s.frame;
    if (f->width <= 0 || f->height <= 0) return out;

    // The source rectangle and the size it is scaled to.
    int srcX = 0, srcY = 0, srcW = f->width, srcH = f->height;
    int outW = width, outH = height;
    const double pixelAspect = s.pixelAspect(f);
    // Aspect in shown pixels: 1920 × 1080 with square pixels gives about 1.778.
    const double sourceAspect = f->width * pixelAspect / f->height;
    const double wantedAspect = static_cast<double>(width) / height;
    // Centre crop of 1920 × 1080 into 100 × 100 (aspect 1): srcW = 1080 and srcX = 420, so the
    // middle square is scaled.
    if (fit == FrameFit::CentreCrop) {
        if (sourceAspect > wantedAspect) {
            srcW = std::clamp(static_cast<int>(std::lround(f->height * wantedAspect / pixelAspect)),
                              1, f->width);
            srcX = (f->width - srcW) / 2;
        } else {
            srcH = std::clamp(static_cast<int>(std::lround(f->width * pixelAspect / wantedAspect)),
                              1, f->height);
            srcY = (f->height - srcH) / 2;
        }
    } else if (sourceAspect > wantedAspect) {
        outH = std::max(1, static_cast<int>(std::lround(width / sourceAspect)));
    } else {
        outW = std::max(1, static_cast<int>(std::lround(height * sourceAspect)));
    }
    // Chroma planes of subsampled formats start on even lines and columns.
    srcX &= ~1;
    srcY &= ~1;

    const auto format = static_cast<AVPixelFormat>(f->format);
    // The cached context is reused while the sizes and formats stay the same, and replaced
    // otherwise.
    s.scaler = sws_getCachedContext(s.scaler, srcW, srcH, format, outW, outH, AV_PIX_FMT_RGBA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) return out;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc) return out;
    const std::uint8_t* planes[4] = {};
    // Each plane pointer is moved to the crop's top-left corner; the loop stops at the first
    // absent plane.
    for (int i = 0; i < 4 && f->data[i]; ++i) {
        if ((desc->flags & AV_PIX_FMT_FLAG_PAL) && i == 1) {
            planes[i] = f->data[i];  // the palette, not a picture plane
            continue;
        }
        const bool chroma = i == 1 || i == 2;
        // Chroma offsets shrink by the subsampling: with yuv420p, srcX 420 gives 210.
        const int x = chroma ? srcX >> desc->log2_chroma_w : srcX;
        const int y = chroma ? srcY >> desc->log2_chroma_h : srcY;
        // Packed formats keep every component in plane 0, several bytes a pixel.
        int bytesPerPixel = 1;
        // Packed formats hold every component in plane 0: rgb24 gives 3 bytes a pixel.
        if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && i == 0)
            bytesPerPixel = av_get_padded_bits_per_pixel(desc) / 8;
        planes[i] =
            f->data[i] + static_cast<std::ptrdiff_t>(y) * f->linesize[i] + x * bytesPerPixel;
    }
    out.width = outW;
    out.height = outH;
    // The time of the picture shown, which can lie before the time asked.
    out.seconds = s.pictureSeconds;
    out.rgba.resize(static_cast<std::size_t>(outW) * outH * 4);
    std::uint8_t* dst[4] = {out.rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {outW * 4, 0, 0, 0};
    // The line sizes stay those of the whole frame because the crop only moved the start pointers;
    // srcH rows are scaled.
    sws_scale(s.scaler, planes, f->linesize, 0, srcH, dst, dstStride);
    // Turned after scaling, so the turn works on the output size.
    turnPicture(out, s.quarterTurns);
    return out;
}

}  // namespace sondrift::media
