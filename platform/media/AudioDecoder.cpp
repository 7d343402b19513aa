/*
 * Decodes the best audio stream of a media file with FFmpeg into interleaved 16-bit samples at a
 * requested rate and channel count. open sets up the container, the codec and the output format.
 * read drains pending_, and refills it through fill(), which steps a state machine: decoding, then
 * draining the decoder, then draining the resampler, then done. fill pulls packets via
 * feedDecoder, and each decoded frame goes through resampleFrame and convert. seek resets that
 * machine and arms a one-time trim of the first decoded frame. probeMedia opens the container only
 * to report durations, stream facts and tags, without decoding anything.
 */
#include "platform/media/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/FfmpegError.h"
#include "platform/media/InputFile.h"

namespace sondrift::media {
namespace {

// Damaged packets are skipped the way players do, but a run of this many failures in a row
// means the file is not what it claims to be (random bytes that happened to probe as audio).
constexpr int kMaxConsecutiveDecodeErrors = 8;

// Answers an empty string when the key is absent or has no value. With flags 0, av_dict_get
// matches the key without regard to case.
std::string tagValue(AVDictionary* dictionary, const char* key) {
    AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

// Opens the container and reads enough of it to know its streams. What is not a regular file
// is refused before FFmpeg opens it (a FIFO would block), with the reason in *refused.
int openInput(const std::filesystem::path& path, AVFormatContext** format,
              std::string* refused = nullptr) {
    quietFfmpegLog();
    *format = nullptr;
    int errorNumber = 0;
    // A refused path turns its errno into an FFmpeg error code, so callers see one kind of status.
    if (auto problem = InputFile::checkRegularFile(path, &errorNumber)) {
        if (refused) *refused = *problem;
        return AVERROR(errorNumber);
    }
    int status = avformat_open_input(format, path.c_str(), nullptr, nullptr);
    if (status < 0) return status;
    // Without stream info, codec parameters such as the sample rate may be unset. On failure the
    // context is closed here, so the caller never receives a half-opened one.
    status = avformat_find_stream_info(*format, nullptr);
    if (status < 0) {
        avformat_close_input(format);
        return status;
    }
    return 0;
}

class FfmpegAudioDecoder final : public AudioDecoder {
  public:
    // Frees in reverse order of setup. FFmpeg's free functions accept null, so a decoder left
    // half-built by a failed open() is released here too.
    ~FfmpegAudioDecoder() override {
        swr_free(&resampler_);
        av_channel_layout_uninit(&resamplerInLayout_);
        av_channel_layout_uninit(&outLayout_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }

    // Answers 0 or a negative FFmpeg error code, with a readable reason in *error.
    int open(const std::filesystem::path& path, int sampleRate, int channels, std::string* error) {
        std::string refused;
        int status = openInput(path, &format_, &refused);
        // A non-empty refused means the regular-file check failed before FFmpeg ran, so there is
        // no FFmpeg reason text to append.
        if (status < 0 && !refused.empty()) {
            if (error) *error = "cannot open " + refused;
            return status;
        }
        if (status < 0) return fail(status, "cannot open " + path.string(), error);

        const AVCodec* decoder = nullptr;
        streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex_ < 0 || !decoder) {
            // av_find_best_stream reports AVERROR_DECODER_NOT_FOUND when an audio stream exists
            // but no decoder does. Every other failure is reported as a missing stream.
            int code = streamIndex_ == AVERROR_DECODER_NOT_FOUND ? AVERROR_DECODER_NOT_FOUND
                                                                 : AVERROR_STREAM_NOT_FOUND;
            return fail(code, "no audio stream in " + path.string(), error);
        }
        stream_ = format_->streams[streamIndex_];
        // Other streams (video, cover pictures) are never decoded; the demuxer can drop them.
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;

        codec_ = avcodec_alloc_context3(decoder);
        if (!codec_) return fail(AVERROR(ENOMEM), "out of memory", error);
        status = avcodec_parameters_to_context(codec_, stream_->codecpar);
        if (status < 0) return fail(status, "bad codec parameters", error);
        // Gives the decoder the stream's time base, so frame timestamps, including the
        // best_effort_timestamp used by the post-seek trim, are in stream units.
        codec_->pkt_timebase = stream_->time_base;
        status = avcodec_open2(codec_, decoder, nullptr);
        if (status < 0) return fail(status, "cannot open the decoder", error);
        if (codec_->sample_rate <= 0 || codec_->ch_layout.nb_channels <= 0)
            return fail(AVERROR_INVALIDDATA, "audio stream without rate or channels", error);
        if (!InputFile::isSaneSampleRate(codec_->sample_rate))
            return fail(AVERROR_INVALIDDATA,
                        path.string() + ": unsupported sample rate " +
                            std::to_string(codec_->sample_rate) + " Hz",
                        error);

        sourceRate_ = codec_->sample_rate;
        sourceChannels_ = codec_->ch_layout.nb_channels;
        // Zero or negative means keep the source's value: a request of 0 for a 44100 Hz source
        // gives 44100 Hz output.
        outRate_ = sampleRate > 0 ? sampleRate : sourceRate_;
        outChannels_ = channels > 0 ? channels : sourceChannels_;
        // The default layout for a channel count, so 2 becomes stereo. It is the resampler's
        // output layout.
        av_channel_layout_default(&outLayout_, outChannels_);

        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_) return fail(AVERROR(ENOMEM), "out of memory", error);

        // sourceLength_ counts frames at the source rate, not the output rate. A stream duration
        // of 441000 in time base 1/44100 gives 441000. A container duration of 10,000,000 µs at
        // 44100 Hz also gives 441000. It stays 0 when neither is known.
        if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
            sourceLength_ =
                av_rescale_q(stream_->duration, stream_->time_base, AVRational{1, sourceRate_});
        } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
            sourceLength_ = av_rescale_q(format_->duration, AVRational{1, AV_TIME_BASE},
                                         AVRational{1, sourceRate_});
        }
        return 0;
    }

    int sampleRate() const override { return outRate_; }
    int channels() const override { return outChannels_; }
    int sourceSampleRate() const override { return sourceRate_; }
    int sourceChannels() const override { return sourceChannels_; }
    std::int64_t sourceLengthFrames() const override { return sourceLength_; }
    double durationSeconds() const override {
        return sourceRate_ > 0 ? static_cast<double>(sourceLength_) / sourceRate_ : 0.0;
    }

    // Hands out buffered frames first and refills when pending_ runs dry. A failure after some
    // frames were copied answers those frames, and the error is not reported by this call.
    std::int64_t read(std::int16_t* interleaved, std::int64_t frames) override {
        if (frames <= 0 || !interleaved) return 0;
        std::int64_t done = 0;
        while (done < frames) {
            std::int64_t available = pendingFrames();
            if (available == 0) {
                int status = fill();
                if (status < 0) return done > 0 ? done : status;
                if (status == 0) break;  // the end: everything was handed out
                continue;
            }
            std::int64_t take = std::min(available, frames - done);
            // pendingPos_ counts samples, so it advances by frames × channels.
            std::size_t samples = static_cast<std::size_t>(take) * outChannels_;
            std::memcpy(interleaved + done * outChannels_, pending_.data() + pendingPos_,
                        samples * sizeof(std::int16_t));
            pendingPos_ += samples;
            done += take;
        }
        return done;
    }

    std::int64_t readFloat(float* interleaved, std::int64_t frames) override {
        if (frames <= 0 || !interleaved) return 0;
        // Floats are the 16-bit samples scaled by 1/32768, so both reads hand out the same
        // values; a small block keeps the temporary memory bounded for long reads.
        std::vector<std::int16_t> block(
            static_cast<std::size_t>(std::min<std::int64_t>(frames, 8192)) * outChannels_);
        std::int64_t done = 0;
        while (done < frames) {
            // Reads in blocks of at most 8192 frames. A short block means read() hit the end or a
            // failure, so the loop stops.
            std::int64_t want = std::min<std::int64_t>(frames - done, 8192);
            std::int64_t got = read(block.data(), want);
            if (got < 0) return done > 0 ? done : got;
            for (std::int64_t i = 0; i < got * outChannels_; ++i)
                interleaved[done * outChannels_ + i] = block[i] / 32768.0f;
            done += got;
            if (got < want) break;
        }
        return done;
    }

    bool seek(std::int64_t frame) override {
        if (frame < 0) return false;
        // frame is at the output rate. At 48000 Hz output, frame 48000 in a 1/90000 time base
        // becomes 90000, then the stream's start time is added.
        std::int64_t target = av_rescale_q(frame, AVRational{1, outRate_}, stream_->time_base);
        if (stream_->start_time != AV_NOPTS_VALUE) target += stream_->start_time;
        // The seek asks for a position no later than target. The backward av_seek_frame is the
        // fallback when that call fails.
        if (avformat_seek_file(format_, streamIndex_, INT64_MIN, target, target, 0) < 0 &&
            av_seek_frame(format_, streamIndex_, target, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // Discards every stage's leftover audio. The resampler is rebuilt from the next frame
        // without history. The state returns to decoding, so seeking after the end resumes
        // decoding.
        avcodec_flush_buffers(codec_);
        swr_free(&resampler_);
        pending_.clear();
        pendingPos_ = 0;
        state_ = State::decoding;
        consecutiveErrors_ = 0;
        seekTargetSeconds_ = static_cast<double>(frame) / outRate_;
        trimAfterSeek_ = true;
        return true;
    }

  private:
    // Moves forward only: done is left only through seek().
    enum class State { decoding, drainingDecoder, drainingResampler, done };

    int fail(int status, const std::string& reason, std::string* error) {
        if (error) *error = reason + ": " + ffmpegErrorText(status);
        return status;
    }

    std::int64_t pendingFrames() const {
        return static_cast<std::int64_t>(pending_.size() - pendingPos_) / outChannels_;
    }

    // Produces more output frames into pending_. Answers 1 when it produced some (or may
    // produce more), 0 at the end, a negative FFmpeg error code on failure.
    int fill() {
        // Called only when pending_ is used up. Resetting pendingPos_ keeps it in step with the
        // cleared buffer.
        pending_.clear();
        pendingPos_ = 0;
        while (pending_.empty()) {
            switch (state_) {
                case State::done:
                    return 0;
                case State::drainingResampler: {
                    // A drain pass with output leaves pending_ non-empty, so fill answers 1. The
                    // next fill drains again until the resampler gives 0.
                    int status = convert(nullptr, 0);
                    if (status < 0) return status;
                    if (status == 0) state_ = State::done;
                    break;
                }
                case State::decoding:
                case State::drainingDecoder: {
                    int status = avcodec_receive_frame(codec_, frame_);
                    if (status == 0) {
                        status = resampleFrame();
                        av_frame_unref(frame_);
                        if (status < 0) return status;
                    } else if (status == AVERROR(EAGAIN)) {
                        status = feedDecoder();
                        if (status < 0) return status;
                    } else if (status == AVERROR_EOF) {
                        // Decoder flushed: the resampler still holds its filter's tail.
                        state_ = resampler_ ? State::drainingResampler : State::done;
                    } else {
                        return status;
                    }
                    break;
                }
            }
        }
        return 1;
    }

    // Sends the next packet of the audio stream to the decoder, or the flush at the end.
    int feedDecoder() {
        while (true) {
            int status = av_read_frame(format_, packet_);
            // A read failure at the end of the byte stream counts as the end. The null packet puts
            // the decoder into flush mode, after which receive_frame eventually answers
            // AVERROR_EOF.
            if (status == AVERROR_EOF || (status < 0 && avio_feof(format_->pb))) {
                state_ = State::drainingDecoder;
                return avcodec_send_packet(codec_, nullptr);
            }
            if (status < 0) return status;
            if (packet_->stream_index != streamIndex_) {
                av_packet_unref(packet_);
                continue;
            }
            status = avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            // Damaged packets are skipped. resampleFrame resets the counter, so only 8 rejections
            // with no decoded frame between them end the decode.
            if (status == AVERROR_INVALIDDATA) {
                if (++consecutiveErrors_ >= kMaxConsecutiveDecodeErrors) return status;
                continue;
            }
            // Otherwise answers 0 so that fill asks the decoder for a frame again.
            if (status < 0 && status != AVERROR(EAGAIN)) return status;
            return 0;
        }
    }

    // (Re)configures the resampler for the frame's format; a format change mid-stream drains
    // what the old configuration still holds first.
    int prepareResampler(const AVFrame* frame) {
        // A stream may change its format midway; a frame claiming an absurd rate is damage.
        if (!InputFile::isSaneSampleRate(frame->sample_rate)) return AVERROR_INVALIDDATA;
        AVChannelLayout inLayout{};
        // An unspecified or empty layout gets the default for its channel count, or for the
        // source's count when the frame reports none.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels > 0
                                                     ? frame->ch_layout.nb_channels
                                                     : sourceChannels_);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        // The same rate, format and layout reuse the running resampler and its filter history. The
        // copied layout is freed because it is not kept.
        if (resampler_ && frame->sample_rate == resamplerInRate_ &&
            frame->format == resamplerInFormat_ &&
            av_channel_layout_compare(&inLayout, &resamplerInLayout_) == 0) {
            av_channel_layout_uninit(&inLayout);
            return 0;
        }
        if (resampler_) {
            int status;
            // The old configuration's tail is appended to pending_ before the new frame's output,
            // so the audio stays in order.
            while ((status = convert(nullptr, 0)) > 0) {
            }
            swr_free(&resampler_);
            if (status < 0) {
                av_channel_layout_uninit(&inLayout);
                return status;
            }
        }
        int status = swr_alloc_set_opts2(&resampler_, &outLayout_, AV_SAMPLE_FMT_S16, outRate_,
                                         &inLayout, static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
        if (status >= 0 && inLayout.nb_channels == 1 && outChannels_ > 1) {
            // A mono source plays at full level on every output channel; the resampler's own
            // matrix would lower it by 3 dB as if it were a centre speaker.
            std::vector<double> matrix(static_cast<std::size_t>(outChannels_), 1.0);
            // One input column with stride 1, one row per output channel, all 1.0. Stereo output
            // gets [1.0, 1.0].
            status = swr_set_matrix(resampler_, matrix.data(), 1);
        }
        if (status >= 0) status = swr_init(resampler_);
        // resamplerInLayout_ takes over inLayout's allocation, so it is not uninitialised here.
        // The settings are recorded even when setup failed.
        av_channel_layout_uninit(&resamplerInLayout_);
        resamplerInLayout_ = inLayout;
        resamplerInRate_ = frame->sample_rate;
        resamplerInFormat_ = frame->format;
        if (status < 0) swr_free(&resampler_);
        return status;
    }

    int resampleFrame() {
        // A decoded frame ends any run of damaged packets.
        consecutiveErrors_ = 0;
        int status = prepareResampler(frame_);
        if (status < 0) return status;
        std::size_t before = pending_.size();
        status =
            convert(const_cast<const std::uint8_t**>(frame_->extended_data), frame_->nb_samples);
        if (status < 0) return status;
        if (trimAfterSeek_) {
            // After a seek the demuxer lands on a packet at or before the target: drop what
            // precedes the target frame.
            trimAfterSeek_ = false;
            // For example: seek target 2.0 s, frame starting at 1.95 s, 48000 Hz output gives
            // llround(0.05 × 48000) = 2400 frames dropped. The clamp keeps the drop within what
            // this frame produced.
            std::int64_t pts = frame_->best_effort_timestamp;
            if (pts != AV_NOPTS_VALUE) {
                if (stream_->start_time != AV_NOPTS_VALUE) pts -= stream_->start_time;
                double frameStart = pts * av_q2d(stream_->time_base);
                auto drop = static_cast<std::int64_t>(
                    std::llround((seekTargetSeconds_ - frameStart) * outRate_));
                std::int64_t produced =
                    static_cast<std::int64_t>(pending_.size() - before) / outChannels_;
                drop = std::clamp<std::int64_t>(drop, 0, produced);
                pending_.erase(pending_.begin() + before,
                               pending_.begin() + before + drop * outChannels_);
            }
        }
        return 0;
    }

    // Runs the resampler on `count` input frames (null input drains it); appends the output to
    // pending_ and answers the frames produced.
    int convert(const std::uint8_t** input, int count) {
        // Answers 0 without a resampler, which fill reads as an empty drain.
        if (!resampler_) return 0;
        int room = swr_get_out_samples(resampler_, count);
        if (room < 0) return room;
        // swr_get_out_samples is an estimate, so 32 extra frames of room are reserved.
        room += 32;
        std::size_t before = pending_.size();
        pending_.resize(before + static_cast<std::size_t>(room) * outChannels_);
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pending_.data() + before);
        int produced = swr_convert(resampler_, &out, room, input, count);
        // Shrinks the buffer to what was produced. On an error it returns to the size before this
        // call.
        pending_.resize(before + static_cast<std::size_t>(std::max(produced, 0)) * outChannels_);
        return produced;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVChannelLayout resamplerInLayout_{};
    int resamplerInRate_ = 0;
    int resamplerInFormat_ = -1;
    AVChannelLayout outLayout_{};
    int streamIndex_ = -1;
    int sourceRate_ = 0, sourceChannels_ = 0;
    int outRate_ = 0, outChannels_ = 0;
    std::int64_t sourceLength_ = 0;
    State state_ = State::decoding;
    int consecutiveErrors_ = 0;
    std::vector<std::int16_t> pending_;
    std::size_t pendingPos_ = 0;  // in samples
    bool trimAfterSeek_ = false;
    double seekTargetSeconds_ = 0;
};

}  // namespace

// status receives the result even on failure. The unique_ptr then destroys the half-opened
// decoder.
std::unique_ptr<AudioDecoder> AudioDecoder::open(const std::filesystem::path& path, int sampleRate,
                                                 int channels, std::string* error, int* status) {
    auto decoder = std::make_unique<FfmpegAudioDecoder>();
    int result = decoder->open(path, sampleRate, channels, error);
    if (status) *status = result;
    if (result < 0) return nullptr;
    return decoder;
}

bool probeMedia(const std::filesystem::path& path, MediaInfo& info) {
    AVFormatContext* format = nullptr;
    if (openInput(path, &format) < 0) return false;
    info = MediaInfo{};
    // Container durations are in AV_TIME_BASE units, which are microseconds.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info.durationSeconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        // Cover art is stored as a video stream marked as an attached picture, so it does not
        // count as video.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            info.hasVideo = true;
    }
    // The picture the movie's frames are read from, as the frame reader picks it.
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (info.hasVideo && videoIndex >= 0 && audioIndex >= 0) {
        const AVStream* picture = format->streams[videoIndex];
        const AVStream* sound = format->streams[audioIndex];
        // A positive value means the sound starts after the picture. Audio starting at 0.1 s with
        // video at 0.0 s gives 0.1.
        if (!(picture->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            picture->start_time != AV_NOPTS_VALUE && sound->start_time != AV_NOPTS_VALUE)
            info.soundLeadSeconds =
                static_cast<double>(sound->start_time) * av_q2d(sound->time_base) -
                static_cast<double>(picture->start_time) * av_q2d(picture->time_base);
    }
    if (audioIndex >= 0) {
        AVStream* stream = format->streams[audioIndex];
        info.hasAudio = true;
        info.sampleRate = stream->codecpar->sample_rate;
        info.channels = stream->codecpar->ch_layout.nb_channels;
        info.audioCodec = avcodec_get_name(stream->codecpar->codec_id);
        // The stream's own duration in its time base, otherwise the container's. An audio-only
        // file with no container duration then takes its duration from the audio stream.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            info.audioDurationSeconds = static_cast<double>(stream->duration) *
                                        stream->time_base.num / stream->time_base.den;
        else
            info.audioDurationSeconds = info.durationSeconds;
        if (info.durationSeconds == 0) info.durationSeconds = info.audioDurationSeconds;
    }
    // Tags live on the container for most formats and on the stream for some (Ogg, FLAC).
    auto tag = [&](const char* key) {
        std::string value = tagValue(format->metadata, key);
        if (value.empty() && audioIndex >= 0)
            value = tagValue(format->streams[audioIndex]->metadata, key);
        return value;
    };
    info.title = tag("title");
    info.artist = tag("artist");
    info.album = tag("album");
    avformat_close_input(&format);
    return true;
}

}  // namespace sondrift::media
