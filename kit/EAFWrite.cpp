/*
 * Creates an audio file of a four-character type and appends float frames to it as 16-bit samples.
 * openFileForWrite closes any open file, builds the file's description in
 * setupStreamAndFileFormatForType and a 16-bit planar description of the converted frames, then
 * createFile checks rate, channels and bit depth and opens either a WaveWriter (for WAVE) or an
 * AudioEncoder (for every other accepted type). writeFloats converts the caller's arrays block by
 * block and hands each block to whichever of the two is set, and closeFile completes it and drops
 * both. Failures answer either a kit status or an AVERROR code built from errno.
 */
#include "kit/EAFWrite.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/core/Log.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/MediaURL.h"
#include "platform/media/WaveWriter.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sondrift::kit {
namespace {

// Frames are converted and handed on in blocks of this many, whatever the caller's count.
constexpr std::int64_t kWriteBlockFrames = 4096;
// Limits createFile checks before anything is created; a rate or channel count outside them
// answers kUnsupportedDataFormat.
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 768000;

// The status is also shown as four characters through fourCharText; the %-4.4s format pads or cuts
// that text to exactly four columns.
void printFailure(const char* call, std::int32_t status) {
    core::printError("%s FAILED! %d '%-4.4s'", call, status, fourCharText(status).c_str());
}

// The FFmpeg PCM codec for a big-endian linear PCM file of w bits.
std::string bigEndianPcmCodec(std::uint32_t bits) {
    // 8-bit PCM has no byte order, so it takes the plain signed codec; 16 bits give "pcm_s16be"
    // and 24 give "pcm_s24be".
    if (bits == 8) return "pcm_s8";
    return "pcm_s" + std::to_string(bits) + "be";
}

}  // namespace

EAFWrite::EAFWrite() = default;

// Completes an open file, so a writer dropped without closeFile still finishes its file; the
// status is discarded.
EAFWrite::~EAFWrite() {
    closeFile();
}

bool EAFWrite::setupStreamAndFileFormatForType(std::uint32_t type, double sr, int channels,
                                               int wordLength) {
    using SD = StreamDescription;
    // Rounds the word length down to whole bytes: 20 gives 16, 7 gives 0, and zero or below gives
    // 0 (which createFile then refuses for linear PCM).
    std::uint32_t w = wordLength > 0 ? static_cast<std::uint32_t>(wordLength / 8 * 8) : 0;
    std::uint32_t ch = channels > 0 ? static_cast<std::uint32_t>(channels) : 0;
    // Bytes per frame, for example 24 bits and 2 channels give 6; a channel count of zero or below
    // makes both ch and b zero.
    std::uint32_t b = w * ch / 8;
    mStreamFormat = StreamDescription{};
    // Only the known cases call this, so mType changes only when the type is accepted; every case
    // makes a packet one frame except AAC.
    auto set = [&](std::uint32_t format, std::uint32_t flags, std::uint32_t bits,
                   std::uint32_t bytes, std::uint32_t framesPerPacket) {
        mStreamFormat.mSampleRate = static_cast<float>(sr);
        mStreamFormat.mFormatID = format;
        mStreamFormat.mFormatFlags = flags;
        mStreamFormat.mBitsPerChannel = bits;
        mStreamFormat.mBytesPerFrame = bytes;
        mStreamFormat.mBytesPerPacket = bytes;
        mStreamFormat.mFramesPerPacket = framesPerPacket;
        mStreamFormat.mChannelsPerFrame = ch;
        mType = type;
    };
    const std::uint32_t bigEndianSigned =
        SD::kFlagBigEndian | SD::kFlagSignedInteger | SD::kFlagPacked;
    switch (type) {
        // The big-endian containers share one linear PCM description; Sd2f is accepted here but
        // refused later by openFileForWrite.
        case kAIFF:
        case kNeXT:
        case kSd2f:
        case kCAFF:
            set(SD::kFormatLinearPCM, bigEndianSigned, w, b, 1);
            return true;
        case kAIFC:
            set(SD::kFormatIMA4, 0, 0, 0, 1);
            return true;
        case kWAVE:
            set(SD::kFormatLinearPCM, SD::kFlagSignedInteger | SD::kFlagPacked, w, b, 1);
            return true;
        case kM4AF:
            set(SD::kFormatAAC, SD::kAACLowComplexity, 0, 0, 1024);
            return true;
        default:
            // The format stays all zero and the type keeps its previous value.
            return false;
    }
}

std::int32_t EAFWrite::openFileForWrite(const std::string& url, double sr, int channels,
                                        int wordLength, std::uint32_t type) {
    // A writer with an open file completes it before it starts another.
    closeFile();
    bool known = setupStreamAndFileFormatForType(type, sr, channels, wordLength);
    // Taken from the stream format, so a channel count of zero or below arrives here as 0 and
    // createFile rejects it.
    mAudioChannels = mStreamFormat.mChannelsPerFrame;
    // Describes what writeFloats produces, 16-bit signed with one plane per channel (2 bytes per
    // frame per plane); createFile does not read it.
    mOutputFormat = StreamDescription{};
    mOutputFormat.mSampleRate = sr;
    mOutputFormat.mFormatID = StreamDescription::kFormatLinearPCM;
    mOutputFormat.mFormatFlags =
        StreamDescription::kFlagSignedInteger | StreamDescription::kFlagNonInterleaved;
    mOutputFormat.mBitsPerChannel = 16;
    mOutputFormat.mFramesPerPacket = 1;
    mOutputFormat.mBytesPerFrame = 2;
    mOutputFormat.mBytesPerPacket = 2;
    mOutputFormat.mChannelsPerFrame = mAudioChannels;

    // An unknown type and Sd2f fail before any file is touched; since closeFile ran first, a
    // failed open always leaves the writer closed.
    std::int32_t createStatus =
        known && type != kSd2f ? createFile(url) : status::kUnsupportedFileType;
    if (createStatus != status::kNoErr) {
        printFailure("AudioFileCreate", createStatus);
        return createStatus;
    }
    return status::kNoErr;
}

std::int32_t EAFWrite::createFile(const std::string& url) {
    const StreamDescription& format = mStreamFormat;
    double fileRate = format.mSampleRate;
    int channels = static_cast<int>(format.mChannelsPerFrame);
    // Written as a negated range so a NaN rate fails too; for example 44100.4 Hz passes and is
    // rounded to 44100 below.
    if (!(fileRate >= 1.0 && fileRate <= kMaxSampleRate) || channels < 1 || channels > kMaxChannels)
        return status::kUnsupportedDataFormat;
    bool linear = format.mFormatID == StreamDescription::kFormatLinearPCM;
    std::uint32_t bits = format.mBitsPerChannel;
    // Only linear PCM is checked: a word length of 20 (rounded to 16) passes, 40 fails.
    if (linear && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return status::kUnsupportedDataFormat;
    // Only files are written: a music-library item or another scheme is no place for one.
    auto path =
        url.rfind("ipod-library:", 0) == 0 ? std::nullopt : media::MediaURL::pathFromURL(url);
    if (!path) return AVERROR(EINVAL);
    int rate = static_cast<int>(std::lround(fileRate));

    if (mType == kWAVE) {
        auto wave = std::make_unique<media::WaveWriter>();
        // Cleared so a failure that sets no errno reports EIO instead of a stale value.
        errno = 0;
        if (!wave->open(*path, rate, channels, static_cast<int>(bits)))
            return AVERROR(errno ? errno : EIO);
        mWave = std::move(wave);
        return status::kNoErr;
    }
    media::AudioEncoder::Format encoding;
    switch (mType) {
        case kAIFC:
            encoding = media::AudioEncoder::Format::aifcIma4(rate, channels);
            break;
        case kM4AF:
            encoding = media::AudioEncoder::Format::m4aAac(rate, channels);
            break;
        default:
            // NeXT falls through to "au"; AIFF, CAF and NeXT all store big-endian PCM of the
            // checked width.
            encoding.container = mType == kAIFF ? "aiff" : mType == kCAFF ? "caf" : "au";
            encoding.codec = bigEndianPcmCodec(bits);
            encoding.sampleRate = rate;
            encoding.channels = channels;
            break;
    }
    int encoderStatus = 0;
    std::string error;
    mEncoder = media::AudioEncoder::create(*path, encoding, &error, &encoderStatus);
    // An encoder that fails without a negative status still answers an error, AVERROR(EIO).
    if (!mEncoder) return encoderStatus < 0 ? encoderStatus : AVERROR(EIO);
    return status::kNoErr;
}

std::int32_t EAFWrite::writeFloats(std::int64_t numFrames, float** data) {
    if (!data || numFrames <= 0 || !isOpen()) return status::kRefused;
    const int channels = static_cast<int>(mAudioChannels);
    std::vector<std::vector<std::int16_t>> planes;
    std::vector<std::int16_t> interleaved;
    // Buffers hold one block at most: 10000 stereo frames use two planes of 4096 samples, filled
    // as blocks of 4096, 4096 and 1808. A failed allocation answers -1 before anything is written.
    try {
        planes.assign(static_cast<std::size_t>(channels),
                      std::vector<std::int16_t>(
                          static_cast<std::size_t>(std::min(numFrames, kWriteBlockFrames))));
        if (mEncoder)
            interleaved.resize(
                static_cast<std::size_t>(std::min(numFrames, kWriteBlockFrames) * channels));
    } catch (const std::bad_alloc&) {
        return status::kRefused;
    }
    std::vector<const std::int16_t*> pointers(static_cast<std::size_t>(channels));
    // Each caller array is read at start + j, so every non-null data[c] must hold numFrames
    // values.
    for (std::int64_t start = 0; start < numFrames; start += kWriteBlockFrames) {
        std::int64_t count = std::min(kWriteBlockFrames, numFrames - start);
        for (int c = 0; c < channels; ++c) {
            std::int16_t* plane = planes[static_cast<std::size_t>(c)].data();
            pointers[static_cast<std::size_t>(c)] = plane;
            float* source = data[c];
            if (!source) {
                std::fill(plane, plane + count, std::int16_t{0});
                continue;
            }
            for (std::int64_t j = 0; j < count; ++j) {
                float& value = source[start + j];
                // Clamped in place: the caller sees the values that were stored. A value that
                // is not a number is stored as silence.
                if (value > 0.999f)
                    value = 0.999f;
                else if (value < -1.0f)
                    value = -1.0f;
                else if (std::isnan(value))
                    value = 0.0f;
                // Clamping to 0.999 keeps the product inside int16: 0.999 gives 32735, -1 gives
                // -32768, 0.5 gives 16384, and -0.00002 truncates to 0.
                plane[j] = static_cast<std::int16_t>(value * 32768.0f);
            }
        }
        bool written;
        // The writers fail on the system's error (a full disk is ENOSPC); report that one.
        errno = 0;
        if (mWave) {
            written = mWave->writePlanar(pointers.data(), count);
        } else {
            // Sample j of channel c goes to index j * channels + c, the interleaved layout the
            // encoder takes.
            for (std::int64_t j = 0; j < count; ++j)
                for (int c = 0; c < channels; ++c)
                    interleaved[static_cast<std::size_t>(j * channels + c)] =
                        pointers[static_cast<std::size_t>(c)][j];
            written = mEncoder->write(interleaved.data(), count);
        }
        // Blocks written before the failing one stay in the file; the writer stays open.
        if (!written) {
            std::int32_t writeStatus = AVERROR(errno ? errno : EIO);
            printFailure("ExtAudioFileWrite", writeStatus);
            return writeStatus;
        }
    }
    return status::kNoErr;
}

std::int32_t EAFWrite::closeFile() {
    if (!isOpen()) return status::kNoErr;
    bool completed = true;
    errno = 0;
    if (mWave) completed = mWave->close();
    if (mEncoder) completed = mEncoder->finish();
    // Both are dropped even when completion failed, so the writer is closed whatever the answer.
    mWave.reset();
    mEncoder.reset();
    const int failure = errno ? errno : EIO;
    // Flushes every open C output stream, the error messages included.
    std::fflush(nullptr);
    return completed ? status::kNoErr : AVERROR(failure);
}

}  // namespace sondrift::kit
