/*
 * Makes a QuickTime movie that shows one still picture, as H.264 video, over the sound of an audio
 * file, as AAC, lasting the given duration. writeMovie checks the picture and the duration, then a
 * Writer adds the streams and opens both encoders, creates the file and writes the header. It then
 * encodes the picture once or twice, then encodes the sound up to the duration, and finishes with
 * the trailer. The FFmpeg objects live in a Movie, whose destructor frees them on every path. Any
 * failure stores an error text, and the partly written file is deleted once the writer is gone.
 */
#include "platform/media/StillMovieWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/media/AudioDecoder.h"
#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace {

// QuickTime's customary time scale for video.
constexpr AVRational kVideoTimeBase{1, 600};
// The picture is encoded a second time this many seconds before the end, but only when the
// duration is longer than this.
constexpr double kLastFrameLead = 0.5;

// Sampling rates that the AAC encoding keeps; openAudio resamples any other rate to 44100.
bool aacTakesRate(int rate) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

// The FFmpeg objects of one movie; every way out of the writer releases them.
struct Movie {
    AVFormatContext* output = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // Set only while output->pb is open, so the destructor closes the file exactly once.
    bool fileOpen = false;

    // Members that were never allocated are still null here, and the FFmpeg free calls ignore
    // null, so one destructor covers every way out.
    ~Movie() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (output) {
            if (fileOpen) avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }
};

class Writer {
  public:
    Writer(const StillPicture& picture, double duration) : picture_(picture), duration_(duration) {}

    // The order matters: streams must exist and encoders be open before the header is written, and
    // packets come only after it. The file is created only after both encoders have opened, so a
    // failure before that point leaves nothing on disk.
    bool run(const std::filesystem::path& audioPath, const std::filesystem::path& output) {
        quietFfmpegLog();
        int status = avformat_alloc_output_context2(&m_.output, nullptr, "mov", output.c_str());
        if (status < 0 || !m_.output) return fail("no QuickTime muxer", status);
        if (!openVideo()) return false;
        if (!openAudio(audioPath)) return false;
        m_.packet = av_packet_alloc();
        if (!m_.packet) return fail("out of memory", AVERROR(ENOMEM));
        status = avio_open(&m_.output->pb, output.c_str(), AVIO_FLAG_WRITE);
        if (status < 0) return fail("cannot create " + output.string(), status);
        m_.fileOpen = true;
        status = avformat_write_header(m_.output, nullptr);
        if (status < 0) return fail("cannot start the movie", status);
        if (!writeVideo()) return false;
        // A null decoder_ means the source has no sound, so the movie gets no audio stream.
        if (decoder_ && !writeAudio()) return false;
        status = av_write_trailer(m_.output);
        if (status < 0) return fail("cannot complete the movie", status);
        // Closing here, rather than in the destructor, lets an error from the last write reach the
        // caller; clearing fileOpen stops a second close.
        status = avio_closep(&m_.output->pb);
        m_.fileOpen = false;
        if (status < 0) return fail("cannot complete the movie", status);
        return true;
    }

    const std::string& error() const { return error_; }

  private:
    // Always returns false, so callers can return its result. When status is negative, FFmpeg's
    // text for it is appended to the reason.
    bool fail(const std::string& reason, int status = 0) {
        error_ = status < 0 ? reason + ": " + ffmpegErrorText(status) : reason;
        return false;
    }

    bool openVideo() {
        // Prefers libx264, falling back to any H.264 encoder; the libx264-only options are set
        // only when that encoder was found.
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec) return fail("no H.264 encoder");
        m_.video = avcodec_alloc_context3(codec);
        m_.videoStream = avformat_new_stream(m_.output, nullptr);
        if (!m_.video || !m_.videoStream) return fail("out of memory", AVERROR(ENOMEM));
        // H.264 in 4:2:0 needs even sizes.
        width_ = (picture_.width + 1) & ~1;
        // Odd sizes round up, so a 641 × 481 picture is encoded as 642 × 482.
        height_ = (picture_.height + 1) & ~1;
        m_.video->width = width_;
        m_.video->height = height_;
        m_.video->pix_fmt = AV_PIX_FMT_YUV420P;
        m_.video->time_base = kVideoTimeBase;
        // Timestamps are counted in 1/600 s, and only two frames ever go in. A GOP of 600 and no
        // B-frames mean the encoder never reorders frames, so packets come out in the order they
        // were sent.
        m_.video->framerate = AVRational{2, 1};
        m_.video->gop_size = 600;
        m_.video->max_b_frames = 0;
        // For a muxer that wants global headers, the codec header is put in extradata, which
        // avcodec_parameters_from_context copies to the stream.
        if (m_.output->oformat->flags & AVFMT_GLOBALHEADER)
            m_.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (std::strcmp(codec->name, "libx264") == 0) {
            av_dict_set(&options, "preset", "veryfast", 0);
            av_dict_set(&options, "tune", "stillimage", 0);
            av_dict_set(&options, "crf", "20", 0);
        }
        int status = avcodec_open2(m_.video, codec, &options);
        // Frees any options that the encoder did not use.
        av_dict_free(&options);
        if (status < 0) return fail("cannot open the H.264 encoder", status);
        status = avcodec_parameters_from_context(m_.videoStream->codecpar, m_.video);
        if (status < 0) return fail("bad video parameters", status);
        m_.videoStream->time_base = m_.video->time_base;
        return true;
    }

    bool openAudio(const std::filesystem::path& audioPath) {
        MediaInfo info;
        if (!probeMedia(audioPath, info)) return fail("cannot open " + audioPath.string());
        if (!info.hasAudio) return true;  // a silent movie
        std::string reason;
        // This first decoder is opened only to read the source's rate and channel count.
        auto probe = AudioDecoder::open(audioPath, 0, 0, &reason);
        if (!probe) return fail(reason);
        // For example, a 37800 Hz source is resampled to 44100, and a 6-channel source is mixed to
        // 2. The second decoder is then asked for exactly that rate and channel count, so its
        // samples go straight into the encoder.
        rate_ = aacTakesRate(probe->sourceSampleRate()) ? probe->sourceSampleRate() : 44100;
        channels_ = std::clamp(probe->sourceChannels(), 1, 2);
        probe.reset();
        decoder_ = AudioDecoder::open(audioPath, rate_, channels_, &reason);
        if (!decoder_) return fail(reason);

        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!codec) return fail("no AAC encoder");
        m_.audio = avcodec_alloc_context3(codec);
        m_.audioStream = avformat_new_stream(m_.output, nullptr);
        if (!m_.audio || !m_.audioStream) return fail("out of memory", AVERROR(ENOMEM));
        // Planar float samples; writeAudio splits the decoder's interleaved samples into one plane
        // per channel.
        m_.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_.audio->sample_rate = rate_;
        av_channel_layout_default(&m_.audio->ch_layout, channels_);
        m_.audio->bit_rate = channels_ == 2 ? 160000 : 96000;
        // With a time base of one sample, each frame's pts is the number of samples written before
        // it.
        m_.audio->time_base = AVRational{1, rate_};
        if (m_.output->oformat->flags & AVFMT_GLOBALHEADER)
            m_.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int status = avcodec_open2(m_.audio, codec, nullptr);
        if (status < 0) return fail("cannot open the AAC encoder", status);
        status = avcodec_parameters_from_context(m_.audioStream->codecpar, m_.audio);
        if (status < 0) return fail("bad audio parameters", status);
        m_.audioStream->time_base = m_.audio->time_base;
        return true;
    }

    // The picture copied into an even-sized buffer, the padding repeating the last column
    // and row, so the padded edge does not show as a line of another colour. Rows are
    // aligned and the buffer has slack, as swscale reads whole SIMD blocks.
    std::vector<std::uint8_t> paddedPixels() const {
        // Each row is rounded up to 64 bytes. For example, a width of 642 gives 2568 bytes, padded
        // to 2624, and 64 bytes of slack are added after the last row.
        const int rowBytes = paddedRowBytes();
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(rowBytes) * height_ + 64);
        for (int y = 0; y < height_; ++y) {
            // Rows below the picture repeat its last row.
            const int sourceRow = std::min(y, picture_.height - 1);
            const std::uint8_t* from =
                picture_.pixels + static_cast<std::ptrdiff_t>(sourceRow) * picture_.bytesPerRow;
            std::uint8_t* to = padded.data() + static_cast<std::ptrdiff_t>(y) * rowBytes;
            std::memcpy(to, from, static_cast<std::size_t>(picture_.width) * 4);
            for (int x = picture_.width; x < width_; ++x)
                std::memcpy(to + x * 4, from + (picture_.width - 1) * 4, 4);
        }
        return padded;
    }

    int paddedRowBytes() const { return (width_ * 4 + 63) & ~63; }

    // Drains every packet the encoder has ready. EAGAIN, which means more input is needed, and
    // EOF, after a flush, both count as success.
    bool writePackets(AVCodecContext* codec, AVStream* stream, bool video) {
        for (;;) {
            int status = avcodec_receive_packet(codec, m_.packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return fail("encoding failed", status);
            if (video) {
                // Each picture lasts until the next one; the last one until the end.
                const std::int64_t end = std::llround(duration_ * kVideoTimeBase.den);
                const std::int64_t next =
                    secondPts_ > 0 && m_.packet->pts < secondPts_ ? secondPts_ : end;
                // For a 10 s movie the end is 6000 and the second picture's pts is 5700, so the
                // first packet lasts 5700 and the second 300. At 0.4 s there is no second picture,
                // and the only packet lasts until 240. The max keeps every duration at least 1.
                m_.packet->duration = std::max<std::int64_t>(1, next - m_.packet->pts);
            }
            // The muxer may change the stream's time base when it writes the header, so timestamps
            // are converted from the encoder's time base to the stream's.
            av_packet_rescale_ts(m_.packet, codec->time_base, stream->time_base);
            m_.packet->stream_index = stream->index;
            status = av_interleaved_write_frame(m_.output, m_.packet);
            if (status < 0) return fail("cannot write the movie", status);
        }
    }

    bool writeVideo() {
        const AVPixelFormat source =
            picture_.layout == StillPicture::Layout::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
        // Same size in and out: only the pixel format changes, from 4-byte RGBA or BGRA to YUV
        // 4:2:0.
        m_.scaler = sws_getContext(width_, height_, source, width_, height_, AV_PIX_FMT_YUV420P,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
        m_.frame = av_frame_alloc();
        if (!m_.scaler || !m_.frame) return fail("out of memory", AVERROR(ENOMEM));
        m_.frame->format = AV_PIX_FMT_YUV420P;
        m_.frame->width = width_;
        m_.frame->height = height_;
        int status = av_frame_get_buffer(m_.frame, 0);
        if (status < 0) return fail("out of memory", status);
        const std::vector<std::uint8_t> padded = paddedPixels();
        const std::uint8_t* planes[1] = {padded.data()};
        const int strides[1] = {paddedRowBytes()};
        // The picture is converted once, and the same frame is sent for each of its times.
        sws_scale(m_.scaler, planes, strides, 0, height_, m_.frame->data, m_.frame->linesize);

        // A duration of 0.5 s or less gives a pts of zero or below, so only the picture at 0 is
        // encoded.
        secondPts_ = std::llround((duration_ - kLastFrameLead) * kVideoTimeBase.den);
        std::vector<std::int64_t> times = {0};
        if (secondPts_ > 0) times.push_back(secondPts_);
        for (std::int64_t pts : times) {
            m_.frame->pts = pts;
            status = avcodec_send_frame(m_.video, m_.frame);
            if (status < 0) return fail("H.264 encoding failed", status);
            if (!writePackets(m_.video, m_.videoStream, true)) return false;
        }
        // A null frame flushes the encoder, and the final drain runs until EOF.
        status = avcodec_send_frame(m_.video, nullptr);
        if (status < 0) return fail("H.264 encoding failed", status);
        return writePackets(m_.video, m_.videoStream, true);
    }

    bool writeAudio() {
        const int frameSize = m_.audio->frame_size > 0 ? m_.audio->frame_size : 1024;
        // The sound is cut at the duration: 10 s at 44100 Hz allows 441000 samples. A shorter file
        // gives a shorter audio stream.
        const std::int64_t limit = std::llround(duration_ * rate_);
        AVFrame* frame = av_frame_alloc();
        if (!frame) return fail("out of memory", AVERROR(ENOMEM));
        // Frees the frame on every return from here on.
        struct FrameGuard {
            AVFrame*& f;
            ~FrameGuard() { av_frame_free(&f); }
        } guard{frame};
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate_;
        frame->nb_samples = frameSize;
        av_channel_layout_copy(&frame->ch_layout, &m_.audio->ch_layout);
        int status = av_frame_get_buffer(frame, 0);
        if (status < 0) return fail("out of memory", status);

        std::vector<float> interleaved(static_cast<std::size_t>(frameSize) * channels_);
        std::int64_t written = 0;
        while (written < limit) {
            // Only the last frame may be short. For example, 441000 = 430 × 1024 + 680, so the
            // last request is for 680 samples.
            const int want = static_cast<int>(std::min<std::int64_t>(frameSize, limit - written));
            const std::int64_t got = decoder_->readFloat(interleaved.data(), want);
            // A negative count is passed on as an FFmpeg status for the error text.
            if (got < 0) return fail("cannot decode the sound", static_cast<int>(got));
            if (got == 0) break;
            // The encoder may still hold a reference to the last buffer, so a fresh one is made if
            // needed before it is overwritten.
            status = av_frame_make_writable(frame);
            if (status < 0) return fail("out of memory", status);
            frame->nb_samples = static_cast<int>(got);
            for (int c = 0; c < channels_; ++c) {
                auto* plane = reinterpret_cast<float*>(frame->data[c]);
                for (std::int64_t i = 0; i < got; ++i)
                    plane[i] = interleaved[static_cast<std::size_t>(i * channels_ + c)];
            }
            frame->pts = written;
            status = avcodec_send_frame(m_.audio, frame);
            if (status < 0) return fail("AAC encoding failed", status);
            if (!writePackets(m_.audio, m_.audioStream, false)) return false;
            written += got;
            // A short read marks the end of the source, so the loop stops without asking again.
            if (got < want) break;  // the end of the file
        }
        status = avcodec_send_frame(m_.audio, nullptr);
        if (status < 0) return fail("AAC encoding failed", status);
        return writePackets(m_.audio, m_.audioStream, false);
    }

    // Held by reference, so the picture must outlive the writer.
    const StillPicture& picture_;
    double duration_;
    Movie m_;
    std::unique_ptr<AudioDecoder> decoder_;
    int width_ = 0, height_ = 0;
    int rate_ = 0, channels_ = 0;
    // Set by writeVideo and read by writePackets; zero or below means there is a single picture.
    std::int64_t secondPts_ = 0;
    std::string error_;
};

}  // namespace

bool StillMovieWriter::writeMovie(const StillPicture& picture,
                                  const std::filesystem::path& audioPath, double durationSeconds,
                                  const std::filesystem::path& output, std::string* error) {
    auto refuse = [&](const std::string& reason) {
        if (error) *error = reason;
        return false;
    };
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0)
        return refuse("no picture for the movie");
    // Each row must hold 4 bytes per pixel, as paddedPixels copies width × 4 bytes from each row.
    if (picture.bytesPerRow < picture.width * 4) return refuse("the picture's rows are too short");
    // Written as a negation so that NaN is refused too.
    if (!(durationSeconds > 0)) return refuse("a movie needs a duration above zero");

    bool ok;
    std::string reason;
    {
        Writer writer(picture, durationSeconds);
        ok = writer.run(audioPath, output);
        reason = writer.error();
    }  // the FFmpeg objects are closed before a failed file is removed
    if (!ok) {
        std::error_code ec;
        // The error_code form never throws, and a file that was never created is simply not found.
        std::filesystem::remove(output, ec);
        return refuse(reason);
    }
    return true;
}

}  // namespace sondrift::media
