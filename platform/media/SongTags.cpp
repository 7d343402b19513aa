/*
 * Reads a song file's tags through libavformat: each field comes from the container's metadata,
 * else from the best audio stream's, and the duration comes from the stream, else from the
 * container. The first attached picture that decodes becomes a PNG thumbnail. Pictures take one
 * path: decodePicture turns one packet into a frame, and thumbnailOf scales it to RGB24 with
 * libswscale and encodes one PNG packet. Any failure in that path gives an empty result, not an
 * error.
 */
#include "platform/media/SongTags.h"

#include <algorithm>
#include <cctype>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FfmpegError.h"

namespace sondrift::media {
namespace {

// With flags 0 the key matches regardless of case; an absent key or null value gives an empty
// string.
std::string tagValue(AVDictionary* dictionary, const char* key) {
    AVDictionaryEntry* entry = av_dict_get(dictionary, key, nullptr, 0);
    return entry && entry->value ? std::string(entry->value) : std::string();
}

// These deleters let unique_ptr free the FFmpeg objects on every early return below.
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// Decodes one still picture packet.
FramePtr decodePicture(const std::uint8_t* data, int size, AVCodecID codecId) {
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec) return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // av_new_packet allocates `size` bytes plus FFmpeg's padding, so the copy fits exactly.
    if (!packet || !frame || av_new_packet(packet.get(), size) < 0) return nullptr;
    std::copy(data, data + size, packet->data);
    if (avcodec_send_packet(context.get(), packet.get()) < 0) return nullptr;
    // A null packet drains the decoder, so a decoder that holds its frame back still hands it over
    // on the next receive.
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) < 0) return nullptr;
    // A frame without a positive size counts as no picture.
    if (frame->width <= 0 || frame->height <= 0) return nullptr;
    return frame;
}

// Guesses the picture's codec from its first bytes.
AVCodecID pictureCodec(const std::vector<std::uint8_t>& picture) {
    // Compares the magic bytes with the picture's start; a picture shorter than the magic never
    // matches.
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return picture.size() >= magic.size() && std::equal(magic.begin(), magic.end(), picture.begin());
    };
    if (starts({0x89, 'P', 'N', 'G'})) return AV_CODEC_ID_PNG;
    if (starts({0xff, 0xd8})) return AV_CODEC_ID_MJPEG;
    if (starts({'B', 'M'})) return AV_CODEC_ID_BMP;
    if (starts({'G', 'I', 'F'})) return AV_CODEC_ID_GIF;
    if (starts({'R', 'I', 'F', 'F'})) return AV_CODEC_ID_WEBP;
    return AV_CODEC_ID_NONE;
}

std::vector<std::uint8_t> thumbnailOf(const AVFrame& frame, int size) {
    std::vector<std::uint8_t> png;
    // Fits the longer side to `size` and never enlarges: 1000x500 at size 170 gives scale 0.17 and
    // 170x85, while 100x80 keeps 100x80. Rounding adds 0.5 and each side is at least 1 pixel.
    double scale = std::min(1.0, double(size) / std::max(frame.width, frame.height));
    int width = std::max(1, static_cast<int>(frame.width * scale + 0.5));
    int height = std::max(1, static_cast<int>(frame.height * scale + 0.5));
    // The scaler also converts the decoded pixel format to the RGB24 the PNG encoder is given.
    SwsContext* scaler = sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), width,
                                        height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler) return png;
    FramePtr scaled(av_frame_alloc());
    scaled->format = AV_PIX_FMT_RGB24;
    scaled->width = width;
    scaled->height = height;
    bool ok = av_frame_get_buffer(scaled.get(), 0) >= 0 &&
              sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, scaled->data,
                        scaled->linesize) > 0;
    // The scaler is freed before `ok` is checked, so neither outcome leaks it.
    sws_freeContext(scaler);
    if (!ok) return png;

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) return png;
    CodecPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    // avcodec_open2 rejects a video encoder without a time base; a still picture has no timing, so
    // 1/1 serves.
    encoder->time_base = AVRational{1, 1};
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return png;
    PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(encoder.get(), scaled.get()) < 0) return png;
    avcodec_send_frame(encoder.get(), nullptr);
    if (avcodec_receive_packet(encoder.get(), packet.get()) < 0) return png;
    png.assign(packet->data, packet->data + packet->size);
    return png;
}

// Keeps the first run of digits only: "3/12" gives "3", "Disc 2" gives "2", and text without
// digits gives "".
std::string firstNumber(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits.push_back(c);
        else if (!digits.empty()) break;
    }
    // "03" is track 3.
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    return digits;
}

}  // namespace

std::vector<std::uint8_t> pngThumbnail(const std::vector<std::uint8_t>& picture, int size) {
    quietFfmpegLog();
    AVCodecID codec = pictureCodec(picture);
    // Unknown magic, a non-positive size or a picture over 64 MiB is refused; the limit also keeps
    // the int cast below in range.
    if (codec == AV_CODEC_ID_NONE || size <= 0 || picture.size() > (64u << 20)) return {};
    FramePtr frame = decodePicture(picture.data(), static_cast<int>(picture.size()), codec);
    return frame ? thumbnailOf(*frame, size) : std::vector<std::uint8_t>();
}

bool readSongTags(const std::filesystem::path& path, SongTags& tags, int thumbnailSize) {
    quietFfmpegLog();
    // Cleared first, so a file that fails to open leaves empty tags.
    tags = SongTags();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return false;
    }
    // Negative when there is no audio stream; then only container tags are read.
    int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto tag = [&](const char* key) {
        std::string value = tagValue(format->metadata, key);
        if (value.empty() && audio >= 0) value = tagValue(format->streams[audio]->metadata, key);
        return value;
    };
    tags.title = tag("title");
    tags.artist = tag("artist");
    tags.albumArtist = tag("album_artist");
    tags.album = tag("album");
    tags.trackNumber = firstNumber(tag("track"));
    tags.genre = tag("genre");
    std::string date = tag("date");
    if (date.empty()) date = tag("year");
    // "2019-05-01" gives "2019"; "May 2019" or "19" leaves the year empty.
    if (date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        tags.year = date.substr(0, 4);
    if (audio >= 0) {
        AVStream* stream = format->streams[audio];
        // Stream duration is in the stream's time base: 441000 at 1/44100 is 10 s. The container's
        // fallback is in AV_TIME_BASE units.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            tags.durationSeconds = stream->duration * av_q2d(stream->time_base);
    }
    if (tags.durationSeconds <= 0 && format->duration > 0)
        tags.durationSeconds = double(format->duration) / AV_TIME_BASE;

    // Stops at the first attached picture that yields a thumbnail; thumbnailSize 0 skips the loop
    // entirely.
    for (unsigned i = 0; thumbnailSize > 0 && i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        // The codec here comes from the stream's parameters, not from the picture's magic bytes.
        FramePtr frame = decodePicture(stream->attached_pic.data, stream->attached_pic.size,
                                       stream->codecpar->codec_id);
        if (frame) tags.coverPNG = thumbnailOf(*frame, thumbnailSize);
        if (!tags.coverPNG.empty()) break;
    }
    avformat_close_input(&format);
    return true;
}

}  // namespace sondrift::media
