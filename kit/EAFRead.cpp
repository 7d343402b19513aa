/*
 * Reads a sound as interleaved 16-bit blocks and hands it out per channel, either as int16 or as
 * float. openFileForRead picks one of two back ends. A plain file is opened through
 * DecodedAudioSource with the requested rate and channel count. A music-library item is found by
 * its persistent ID and decoded in buffers of 4096 frames, which readSInt16ConsecutiveFromAsset
 * joins together. mLock covers the reader state and mAssetLock the asset buffer; mLock is taken
 * again by nested calls (openFileForRead calls closeFile, and copyFrames calls
 * readSInt16ConsecutiveFromAsset), so it must allow the same thread to enter twice. Calls go in
 * order: first the open, then fileNumFrames and the reads, each read going on where the last one
 * ended; closeFile or destruction returns everything to the empty state.
 */
#include "kit/EAFRead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kit/AudioFileStatus.h"
#include "platform/core/Log.h"
#include "platform/media/AudioSource.h"
#include "platform/media/MediaURL.h"
#include "platform/media/MusicLibrary.h"

extern "C" {
#include <libavutil/error.h>
}

namespace sondrift::kit {
namespace {

// The item decoder hands out its samples in buffers of this many frames.
constexpr std::int64_t kAssetBufferFrames = 4096;
// No read block is larger than this: a request beyond it cannot be allocated in practice, and
// asking the allocator for it anyway would only fail later and louder.
constexpr double kMaxBlockBytes = double(std::numeric_limits<std::ptrdiff_t>::max() / 4);

// Only the scheme prefix decides; the item ID is parsed later, from mFileUrl.
bool isLibraryURL(const std::string& url) {
    return url.rfind("ipod-library:", 0) == 0;
}

}  // namespace

// Holds the interleaved samples of one read, released with free because allocateBlock gets them
// from calloc. frames counts the frames actually read, not the size of the allocation.
struct EAFRead::Block {
    std::unique_ptr<std::int16_t, decltype(&std::free)> samples{nullptr, &std::free};
    std::int64_t frames = 0;
};

EAFRead::EAFRead() = default;

EAFRead::~EAFRead() {
    closeFile();
}

// calloc zeroes the block and answers null when samples * 2 overflows or memory runs out;
// copyFrames reports a null block as out of memory.
std::int16_t* EAFRead::allocateBlock(std::size_t samples) {
    return static_cast<std::int16_t*>(std::calloc(samples, sizeof(std::int16_t)));
}

// Returns every field to its state before an open, and its callers hold both locks. shrink_to_fit
// asks for the asset buffer's memory back rather than only emptying it.
void EAFRead::reset() {
    mExtAFRef.reset();
    mAssetReader.reset();
    mRawSampleData.clear();
    mRawSampleData.shrink_to_fit();
    mAssetNumSamplesInBuffer = 0;
    mAssetNumSamplesRead = 0;
    mReadFromAsset = false;
    mFileUrl.clear();
    mExtAFNumChannels = 0;
    mPlaybackSampleRate = 0;
    mExtAFRateRatio = 1.0;
    mTotalNumFramesInFile = 0;
}

// Answers kNoErr in every case, including when nothing was open.
std::int32_t EAFRead::closeFile() {
    std::lock_guard lock(mLock);
    std::lock_guard assetLock(mAssetLock);
    reset();
    return status::kNoErr;
}

// A negative sr means the source's own rate, and channels must be positive. Answers kNoErr, -1 for
// a refused library item, or the negative FFmpeg status for a file.
std::int32_t EAFRead::openFileForRead(const std::string& url, double sr, int channels) {
    std::lock_guard lock(mLock);
    // A reader that is open is closed first, so nothing of the previous source survives.
    closeFile();
    mReadFromAsset = false;
    // mFileUrl must be set before createReaderWithStartPosition runs, because that step reads the
    // item ID from it.
    mFileUrl = url;

    if (isLibraryURL(url)) {
        mPlaybackSampleRate = sr;
        mExtAFNumChannels = channels;
        mExtAFRateRatio = 1.0;
        if (createReaderWithStartPosition() != 0) {
            // Nothing half-open stays behind: later reads answer -1.
            closeFile();
            return status::kRefused;
        }
        return status::kNoErr;
    }

    auto path = media::MediaURL::pathFromURL(url);
    // EINVAL stays the answer when the URL names no path.
    std::int32_t openStatus = AVERROR(EINVAL);
    std::unique_ptr<media::DecodedAudioSource> decoder;
    std::string error;
    // sr is usable when it is negative (the file's own rate) or finite and at least 1 Hz; for
    // example, sr = 0.5 or NaN is refused, and so is channels = 0.
    bool clientFormatUsable = channels > 0 && (sr < 0 || sr >= 1.0) && std::isfinite(sr);
    if (path) {
        // An unusable format still opens the file, with rate 0 and channels 0, so a missing or
        // undecodable file reports its own status before the format is refused.
        int rate = sr < 0 || !clientFormatUsable ? 0 : static_cast<int>(std::lround(sr));
        int status = 0;
        decoder = media::DecodedAudioSource::open(*path, rate, clientFormatUsable ? channels : 0,
                                                  &error, &status);
        if (!decoder) openStatus = status;
    }
    if (!decoder) {
        core::logLine("!!! Error in ExtAudioFileOpen, %ld", static_cast<long>(openStatus));
        closeFile();
        return openStatus;
    }
    if (!clientFormatUsable) {
        // The requested rate or channel count cannot describe any frames.
        core::logLine("!!! Error in ExtAudioFileSetProperty, %d", AVERROR(EINVAL));
        closeFile();
        return AVERROR(EINVAL);
    }
    double fileRate = decoder->sourceSampleRate();
    mPlaybackSampleRate = sr < 0 ? fileRate : sr;
    // The ratio maps file frames to output frames: a 48000-Hz file read at 44100 gives 0.91875.
    mExtAFRateRatio = mPlaybackSampleRate / fileRate;
    mExtAFNumChannels = channels;
    mExtAFRef = std::move(decoder);
    return status::kNoErr;
}

// Builds the library reader from mFileUrl, mPlaybackSampleRate and mExtAFNumChannels, which
// openFileForRead sets first. The old buffer state is cleared under mAssetLock before any check,
// so a refusal leaves no stale buffer behind.
std::int32_t EAFRead::createReaderWithStartPosition() {
    {
        std::lock_guard assetLock(mAssetLock);
        mAssetReader.reset();
        mAssetNumSamplesRead = 0;
        mAssetNumSamplesInBuffer = 0;
        mRawSampleData.clear();
    }
    // A URL without a query cannot carry the id key.
    if (mFileUrl.find('?') == std::string::npos) {
        core::logLine("!!! iPod URL has no ID query");
        return status::kRefused;
    }
    // The identifier is the "id" key of the query, an unsigned 64-bit number.
    auto persistentID = media::MusicLibrary::persistentIDFromURL(mFileUrl);
    std::optional<media::MediaItem> item;
    if (persistentID) item = media::MusicLibrary::shared().itemWithPersistentID(*persistentID);
    if (!item) {
        core::logLine(
            "!!! ERROR - specified asset not found. Did you try reading a DRM protected song?");
        return status::kRefused;
    }
    // Uses the same rate and channel rule as the file branch of openFileForRead.
    if (mExtAFNumChannels <= 0 || !std::isfinite(mPlaybackSampleRate) ||
        (mPlaybackSampleRate >= 0 && mPlaybackSampleRate < 1.0)) {
        core::logLine("!!! ERROR - unable to add reader output");
        return status::kRefused;
    }
    // Rate 0 asks the decoder for the item's own rate, which the next lines then adopt.
    int rate = mPlaybackSampleRate < 0 ? 0 : static_cast<int>(std::lround(mPlaybackSampleRate));
    std::string error;
    auto reader = media::DecodedAudioSource::open(item->path, rate, mExtAFNumChannels, &error);
    if (!reader) {
        core::logLine("error: %s", error.c_str());
        return status::kRefused;
    }
    // A negative rate (never asked for by the screens) reads the item at its own rate.
    if (mPlaybackSampleRate < 0) mPlaybackSampleRate = reader->sampleRate();
    // Truncated, but a length of whole frames must not lose one to the rounding of the
    // duration in seconds (10000 / 44100 * 44100 is 9999.999...).
    double frames = item->playbackDuration * mPlaybackSampleRate;
    // A zero or negative duration gives 0 frames.
    mTotalNumFramesInFile = frames > 0 ? static_cast<std::uint64_t>(frames + 1e-6) : 0;
    // The reader is made visible under mAssetLock only once the length is known, and
    // mReadFromAsset then sends all reads down the asset path.
    std::lock_guard assetLock(mAssetLock);
    mAssetReader = std::move(reader);
    mReadFromAsset = true;
    return status::kNoErr;
}

// For a file the count is recomputed on each call: the source length times the rate ratio,
// rounded. For example, 96000 frames at 48000 Hz read at 44100 give 88200. With no reader open the
// answer is 0.
std::int64_t EAFRead::fileNumFrames() {
    std::lock_guard lock(mLock);
    if (mReadFromAsset) return static_cast<std::int64_t>(mTotalNumFramesInFile);
    if (!mExtAFRef) return 0;
    std::int64_t length = mExtAFRef->sourceLengthFrames();
    mTotalNumFramesInFile = static_cast<std::uint64_t>(length * mExtAFRateRatio + 0.5);
    return static_cast<std::int64_t>(mTotalNumFramesInFile);
}

// Refills mRawSampleData with up to 4096 frames and rewinds the read position. Answers the samples
// now in the buffer (frames × channels), 0 when the decoder gives no frames, and -1 with no reader
// or on a decoding failure.
std::int64_t EAFRead::pullNewSamplesFromAsset() {
    std::lock_guard assetLock(mAssetLock);
    if (!mAssetReader) {
        mAssetNumSamplesRead = 0;
        mAssetNumSamplesInBuffer = 0;
        return -1;
    }
    int channels = mAssetReader->channels();
    mRawSampleData.resize(static_cast<std::size_t>(kAssetBufferFrames * channels));
    std::int64_t frames = mAssetReader->read(mRawSampleData.data(), kAssetBufferFrames);
    mAssetNumSamplesRead = 0;
    if (frames < 0) {
        // A decoding failure ends the item with an error rather than with silence.
        core::logLine("!!! Error in reading the item, %ld", static_cast<long>(frames));
        mAssetNumSamplesInBuffer = 0;
        return -1;
    }
    mAssetNumSamplesInBuffer = frames * channels;
    return mAssetNumSamplesInBuffer;
}

// Fills block with numFrames × channels interleaved samples, pulling new buffers as needed. For
// example, 10000 stereo frames are 20000 samples, taken as 8192 + 8192 + 3616 from three buffers.
std::int64_t EAFRead::readSInt16ConsecutiveFromAsset(std::int64_t numFrames, std::int16_t* block,
                                                     std::int32_t* readStatus) {
    std::lock_guard lock(mLock);
    std::int64_t wanted = numFrames * mExtAFNumChannels;
    std::int64_t counted = 0;
    // lastFetch starts at 1, so a request served from the current buffer alone counts as a
    // success.
    std::int64_t lastFetch = 1;
    while (counted < wanted) {
        if (mAssetNumSamplesRead >= mAssetNumSamplesInBuffer) {
            lastFetch = pullNewSamplesFromAsset();
            // At 0 (the end) the loop stops with what was copied so far; at -1 it stops and the
            // count is discarded below.
            if (lastFetch < 1) break;
        }
        // Samples go out in order across buffer boundaries, none twice and none skipped.
        std::int64_t take =
            std::min(wanted - counted, mAssetNumSamplesInBuffer - mAssetNumSamplesRead);
        std::memcpy(block + counted, mRawSampleData.data() + mAssetNumSamplesRead,
                    static_cast<std::size_t>(take) * sizeof(std::int16_t));
        mAssetNumSamplesRead += take;
        counted += take;
    }
    // After a failed fetch, the samples already copied are not reported: the answer is 0 frames
    // with a status of -1.
    if (lastFetch == -1) {
        *readStatus = status::kRefused;
        return 0;
    }
    *readStatus = status::kNoErr;
    // At the end of the item, a short read answers the whole frames that were copied.
    return counted / mExtAFNumChannels;
}

EAFRead::Block EAFRead::copyFrames(std::int64_t numFrames, std::int32_t* readStatus) {
    Block block;
    // The block is sized by the larger of the rate ratio and its inverse, plus half a sample, so
    // it holds at least numFrames frames either way. For example, 1024 stereo frames at ratio
    // 0.91875 reserve 2048 × 1.0884 + 0.5, which is 2229 samples.
    double k = mExtAFRateRatio >= 1.0 ? mExtAFRateRatio : 1.0 / mExtAFRateRatio;
    double samples = mExtAFNumChannels * static_cast<double>(numFrames) * k + 0.5;
    // The limit is checked in doubles before the cast, so a huge request fails as out of memory
    // instead of wrapping around.
    if (samples * sizeof(std::int16_t) <= kMaxBlockBytes)
        block.samples.reset(allocateBlock(static_cast<std::size_t>(samples)));
    if (!block.samples) {
        core::logLine("data is nil");
        *readStatus = status::kOutOfMemory;
        return block;
    }
    // The decoder is read under mLock; the allocation above happens without the lock.
    std::lock_guard lock(mLock);
    if (mReadFromAsset) {
        block.frames = readSInt16ConsecutiveFromAsset(numFrames, block.samples.get(), readStatus);
        return block;
    }
    // A negative answer is FFmpeg's status; it goes back to the caller as readStatus, with zero
    // frames.
    std::int64_t frames = mExtAFRef->read(block.samples.get(), numFrames);
    if (frames < 0) {
        core::logLine("!!! Error in ExtAudioFileRead, %ld", static_cast<long>(frames));
        *readStatus = static_cast<std::int32_t>(frames);
        block.frames = 0;
    } else {
        *readStatus = status::kNoErr;
        block.frames = frames;
    }
    return block;
}

// Shared body of the four read entries. It checks the reader and the arguments, reads one block,
// and then splits the block into data[c] from index offset on. Channels whose pointer is null are
// skipped, and a null data reads the frames and drops them. Answers the frames read or a failure
// status.
template <typename Sample>
std::int32_t EAFRead::readConsecutive(std::int64_t numFrames, Sample** data, std::int64_t offset) {
    std::lock_guard lock(mLock);
    if (!mExtAFRef && !mReadFromAsset) return status::kRefused;
    // A zero or negative count, or a negative offset, is refused with -1.
    if (numFrames <= 0 || offset < 0) return status::kRefused;
    // The answer is a 32-bit count: a longer request is served in part, and the next read
    // continues where this one ended.
    numFrames = std::min<std::int64_t>(numFrames, std::numeric_limits<std::int32_t>::max());
    std::int32_t readStatus = status::kNoErr;
    Block block = copyFrames(numFrames, &readStatus);
    if (!block.samples) {
        core::logLine("data is nil");
        return readStatus;
    }
    if (data) {
        const std::int16_t* samples = block.samples.get();
        // Each channel array needs room for offset plus the frames read.
        for (int c = 0; c < mExtAFNumChannels; ++c) {
            Sample* channel = data[c];
            if (!channel) continue;
            for (std::int64_t j = 0; j < block.frames; ++j) {
                std::int16_t sample = samples[j * mExtAFNumChannels + c];
                // Floats are scaled by 1/32768, so -32768 becomes -1.0 and 32767 becomes about
                // 0.99997.
                if constexpr (std::is_same_v<Sample, float>)
                    channel[offset + j] = sample * (1.0f / 32768.0f);
                else
                    channel[offset + j] = sample;
            }
        }
    }
    // A failure status takes the place of the count; a read at the end of the sound may answer 0.
    return readStatus != status::kNoErr ? readStatus : static_cast<std::int32_t>(block.frames);
}

// The four read entries differ only in sample type and in whether an offset is given; without one,
// the frames go to index 0 on.
std::int32_t EAFRead::readFloatsConsecutive(std::int64_t numFrames, float** data,
                                            std::int64_t offset) {
    return readConsecutive(numFrames, data, offset);
}

std::int32_t EAFRead::readFloatsConsecutive(std::int64_t numFrames, float** data) {
    return readConsecutive(numFrames, data, 0);
}

std::int32_t EAFRead::readSInt16Consecutive(std::int64_t numFrames, std::int16_t** data,
                                            std::int64_t offset) {
    return readConsecutive(numFrames, data, offset);
}

std::int32_t EAFRead::readSInt16Consecutive(std::int64_t numFrames, std::int16_t** data) {
    return readConsecutive(numFrames, data, 0);
}

}  // namespace sondrift::kit
