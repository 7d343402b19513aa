#include "platform/media/AudioEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace {

// Codecs without a fixed frame size (PCM) are fed in blocks of this many frames.
constexpr int kDefaultFrameSize = 4096;
// Input is converted to the encoder's sample format in blocks of at most this many frames.
constexpr int kConvertFrames = 8192;
// Packets up to this size come from the encoder's pool; larger ones are allocated alone.
constexpr int kPooledPacketBytes = 16384;

class FfmpegAudioEncoder final : public AudioEncoder {
  public:
    ~FfmpegAudioEncoder() override {
        // An encoder dropped without finish() leaves an incomplete file; its caller removes it.
        release();
    }

    int create(const std::filesystem::path& path, const Format& format, std::string* error) {
        quietFfmpegLog();
        if (format.sampleRate <= 0 || format.channels <= 0)
            return fail(AVERROR(EINVAL), "bad sample rate or channel count", error);
        int status = avformat_alloc_output_context2(
            &output_, nullptr, format.container.empty() ? nullptr : format.container.c_str(),
            path.c_str());
        if (status < 0 || !output_)
            return fail(status < 0 ? status : AVERROR_MUXER_NOT_FOUND,
                        "no muxer \"" + format.container + "\"", error);
        const AVCodec* encoder = avcodec_find_encoder_by_name(format.codec.c_str());
        if (!encoder)
            return fail(AVERROR_ENCODER_NOT_FOUND, "no encoder \"" + format.codec + "\"", error);

        stream_ = avformat_new_stream(output_, nullptr);
        codec_ = avcodec_alloc_context3(encoder);
        if (!stream_ || !codec_) return fail(AVERROR(ENOMEM), "out of memory", error);
        codec_->sample_rate = format.sampleRate;
        av_channel_layout_default(&codec_->ch_layout, format.channels);
        codec_->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        if (format.bitRate > 0) codec_->bit_rate = format.bitRate;
        codec_->time_base = AVRational{1, format.sampleRate};
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (!format.aacCoder.empty()) {
            status = av_opt_set(codec_->priv_data, "aac_coder", format.aacCoder.c_str(), 0);
            if (status < 0) return fail(status, "no AAC coder \"" + format.aacCoder + "\"", error);
        }
        if (encoder->capabilities & AV_CODEC_CAP_DR1) {
            // The packets' buffers come from a pool: codecs with small frames (IMA4's 64
            // samples) would otherwise allocate one for each frame.
            packetPool_ =
                av_buffer_pool_init(kPooledPacketBytes + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
            if (!packetPool_) return fail(AVERROR(ENOMEM), "out of memory", error);
            codec_->opaque = packetPool_;
            codec_->get_encode_buffer = &pooledPacket;
        }
        status = avcodec_open2(codec_, encoder, nullptr);
        if (status < 0) return fail(status, "cannot open encoder " + format.codec, error);
        status = avcodec_parameters_from_context(stream_->codecpar, codec_);
        if (status < 0) return fail(status, "bad encoder parameters", error);
        stream_->time_base = codec_->time_base;

        fixedFrameSize_ =
            !(encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && codec_->frame_size > 0;
        smallLastFrame_ = encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : kDefaultFrameSize;
        channels_ = format.channels;

        // Input is interleaved float or 16-bit; the converters only change the sample format
        // and layout to the encoder's, never the rate.
        status = makeConverter(&converter_, AV_SAMPLE_FMT_FLT);
        if (status >= 0) status = makeConverter(&converterS16_, AV_SAMPLE_FMT_S16);
        if (status < 0) return fail(status, "cannot set up the sample converter", error);
        fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, format.channels, frameSize_);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!fifo_ || !frame_ || !packet_) return fail(AVERROR(ENOMEM), "out of memory", error);

        if (!(output_->oformat->flags & AVFMT_NOFILE)) {
            status = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
            if (status < 0) return fail(status, "cannot create " + path.string(), error);
            createdFile_ = true;
        }
        status = avformat_write_header(output_, nullptr);
        if (status < 0) return fail(status, "cannot write the header", error);
        headerWritten_ = true;
        return 0;
    }

    bool write(const std::int16_t* interleaved, std::int64_t frames) override {
        return writeWith(converterS16_, interleaved, frames);
    }

    bool writeFloat(const float* interleaved, std::int64_t frames) override {
        return writeWith(converter_, interleaved, frames);
    }

    bool createdFile() const { return createdFile_; }

    bool finish() override {
        if (finished_) return finishResult_;
        finished_ = true;
        finishResult_ = false;
        if (!failed_ && headerWritten_) {
            bool ok = true;
            int left = av_audio_fifo_size(fifo_);
            if (left > 0) {
                if (fixedFrameSize_ && !smallLastFrame_) {
                    // The codec takes whole frames only: pad the last one with silence.
                    std::vector<float> silence(static_cast<std::size_t>(frameSize_ - left) *
                                               channels_);
                    const std::uint8_t* input =
                        reinterpret_cast<const std::uint8_t*>(silence.data());
                    ok = convertIntoFifo(converter_, &input, frameSize_ - left);
                }
                if (ok) ok = encodeFromFifo(av_audio_fifo_size(fifo_));
            }
            if (ok) ok = encode(nullptr);
            int status = av_write_trailer(output_);
            if (status < 0) markFailed(status);
            // What the output still buffered reaches the disk now: a full disk often shows
            // only here.
            if (output_->pb && !(output_->oformat->flags & AVFMT_NOFILE)) {
                if (output_->pb->error < 0) markFailed(output_->pb->error);
                const int closed = avio_closep(&output_->pb);
                if (closed < 0) markFailed(closed);
            }
            finishResult_ = ok && !failed_;
        }
        release();
        return finishResult_;
    }

    core::Error error() const override {
        return status_ < 0 ? ffmpegError(status_) : AudioSink::error();
    }

  private:
    int fail(int status, const std::string& reason, std::string* error) {
        if (error) *error = reason + ": " + ffmpegErrorText(status);
        markFailed(status);
        return status;
    }

    void release() {
        if (output_ && output_->pb && !(output_->oformat->flags & AVFMT_NOFILE))
            avio_closep(&output_->pb);
        avformat_free_context(output_);
        output_ = nullptr;
        avcodec_free_context(&codec_);
        swr_free(&converter_);
        swr_free(&converterS16_);
        if (fifo_) av_audio_fifo_free(fifo_);
        fifo_ = nullptr;
        if (converted_) av_freep(&converted_[0]);
        av_freep(&converted_);
        convertedFrames_ = 0;
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        // Buffers still held by a packet keep the pool until they are let go.
        av_buffer_pool_uninit(&packetPool_);
    }

    static int pooledPacket(AVCodecContext* codec, AVPacket* packet, int flags) {
        if (packet->size < 0 || packet->size > kPooledPacketBytes)
            return avcodec_default_get_encode_buffer(codec, packet, flags);
        packet->buf = av_buffer_pool_get(static_cast<AVBufferPool*>(codec->opaque));
        if (!packet->buf) return AVERROR(ENOMEM);
        packet->data = packet->buf->data;
        std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return 0;
    }

    int makeConverter(SwrContext** converter, AVSampleFormat from) {
        int status = swr_alloc_set_opts2(converter, &codec_->ch_layout, codec_->sample_fmt,
                                         codec_->sample_rate, &codec_->ch_layout, from,
                                         codec_->sample_rate, 0, nullptr);
        return status < 0 ? status : swr_init(*converter);
    }

    template <typename Sample>
    bool writeWith(SwrContext* converter, const Sample* interleaved, std::int64_t frames) {
        if (failed_ || finished_ || !headerWritten_) return false;
        if (frames < 0 || (frames > 0 && !interleaved)) return false;
        std::int64_t done = 0;
        while (done < frames) {
            int count = static_cast<int>(std::min<std::int64_t>(frames - done, kConvertFrames));
            const std::uint8_t* input =
                reinterpret_cast<const std::uint8_t*>(interleaved + done * channels_);
            if (!convertIntoFifo(converter, &input, count)) return false;
            done += count;
            while (av_audio_fifo_size(fifo_) >= frameSize_)
                if (!encodeFromFifo(frameSize_)) return false;
        }
        return true;
    }

    // Converts to the encoder's sample format through one buffer kept for the encoder's life.
    bool convertIntoFifo(SwrContext* converter, const std::uint8_t** input, int count) {
        int room = swr_get_out_samples(converter, count);
        if (room < 0) return markFailed();
        room = std::max(room, 1);
        if (room > convertedFrames_) {
            if (converted_) av_freep(&converted_[0]);
            av_freep(&converted_);
            convertedFrames_ = 0;
            if (av_samples_alloc_array_and_samples(&converted_, nullptr, channels_, room,
                                                   codec_->sample_fmt, 0) < 0)
                return markFailed();
            convertedFrames_ = room;
        }
        int produced = swr_convert(converter, converted_, room, input, count);
        bool ok = produced >= 0 && av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted_),
                                                       produced) == produced;
        return ok ? true : markFailed();
    }

    // The frame handed to the encoder keeps its buffers from one frame to the next: codecs
    // with small frames (IMA4's 64 samples) would otherwise spend much of their time
    // allocating them. A buffer the encoder still holds is not written into; the frame then
    // gets new ones.
    bool encodeFromFifo(int count) {
        if (!frameBuffered_ || !av_frame_is_writable(frame_)) {
            av_frame_unref(frame_);
            frame_->nb_samples = frameSize_;
            frame_->format = codec_->sample_fmt;
            frame_->sample_rate = codec_->sample_rate;
            if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0)
                return markFailed();
            if (av_frame_get_buffer(frame_, 0) < 0) return markFailed();
            frameBuffered_ = true;
        }
        frame_->nb_samples = count;
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), count) != count)
            return markFailed();
        frame_->pts = nextPts_;
        nextPts_ += count;
        return encode(frame_);
    }

    // Sends one frame (null: the end) and writes every packet the encoder has ready. The one
    // stream needs no interleaving, so each packet goes straight to the muxer.
    bool encode(AVFrame* frame) {
        if (int sent = avcodec_send_frame(codec_, frame); sent < 0) return markFailed(sent);
        while (true) {
            int status = avcodec_receive_packet(codec_, packet_);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
            if (status < 0) return markFailed(status);
            packet_->stream_index = stream_->index;
            av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
            status = av_write_frame(output_, packet_);
            av_packet_unref(packet_);
            if (status < 0) return markFailed(status);
        }
    }

    // Keeps the first failure's FFmpeg status (0: none known), which error() puts in words.
    bool markFailed(int status = 0) {
        failed_ = true;
        if (status_ == 0) status_ = status;
        return false;
    }

    AVFormatContext* output_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* converter_ = nullptr;     // from interleaved float
    SwrContext* converterS16_ = nullptr;  // from interleaved 16-bit
    std::uint8_t** converted_ = nullptr;
    int convertedFrames_ = 0;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    bool frameBuffered_ = false;
    AVBufferPool* packetPool_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 0;
    int frameSize_ = kDefaultFrameSize;
    bool fixedFrameSize_ = false;
    bool smallLastFrame_ = false;
    std::int64_t nextPts_ = 0;
    bool headerWritten_ = false;
    bool createdFile_ = false;
    bool failed_ = false;
    int status_ = 0;
    bool finished_ = false;
    bool finishResult_ = false;
};

}  // namespace

AudioEncoder::Format AudioEncoder::Format::m4aAac(int sampleRate, int channels) {
    Format format;
    format.container = "ipod";
    format.codec = "aac";
    format.sampleRate = sampleRate;
    format.channels = channels;
    format.bitRate = 64000 * std::max(channels, 1);
    return format;
}

AudioEncoder::Format AudioEncoder::Format::aifcIma4(int sampleRate, int channels) {
    Format format;
    format.container = "aiff";
    format.codec = "adpcm_ima_qt";
    format.sampleRate = sampleRate;
    format.channels = channels;
    return format;
}

std::unique_ptr<AudioEncoder> AudioEncoder::create(const std::filesystem::path& path,
                                                   const Format& format, std::string* error,
                                                   int* status) {
    auto encoder = std::make_unique<FfmpegAudioEncoder>();
    int result = encoder->create(path, format, error);
    if (status) *status = result;
    if (result < 0) {
        // Whatever the failed creation left on disk is not a usable file.
        bool created = encoder->createdFile();
        encoder.reset();
        std::error_code ignored;
        if (created) std::filesystem::remove(path, ignored);
        return nullptr;
    }
    return encoder;
}

}  // namespace sondrift::media
