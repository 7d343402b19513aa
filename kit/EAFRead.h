#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sondrift::media {
class DecodedAudioSource;
}

namespace sondrift::kit {

// Reads an audio file, or an item of the music library ("ipod-library://item/item.<ext>?id=<n>"),
// and hands out consecutive blocks of frames at the sample rate and channel count the caller
// asked for, as floats or as 16-bit integers, one array per channel. Any file the media
// platform decodes serves (WAVE, AIFF, m4a, mp3, the sound of a video); the rate and channel
// conversion happen on every read.
//
// Statuses: 0 success; -1 the reader's own refusals (nothing open, a library item that cannot
// be opened, a frame count of zero or below); -108 a read block that cannot be allocated;
// otherwise the negative status of the media platform. Failures are logged with lines that
// begin with "!!!".
//
// Thread safety: one thread uses a reader at a time, but every block read, item read and
// length query is serialised by a (re-entrant) lock on the reader, and each fetch of decoded
// item samples by a lock on the item decoder.
class EAFRead {
  public:
    EAFRead();
    virtual ~EAFRead();
    EAFRead(const EAFRead&) = delete;
    EAFRead& operator=(const EAFRead&) = delete;

    // url: a path, a "file://" URL or an "ipod-library" URL. sr: the rate to hand out in Hz,
    // negative for the file's own. An open reader is closed first; a failed open leaves the
    // reader closed, so later reads answer -1.
    std::int32_t openFileForRead(const std::string& url, double sr, int channels);
    // The length in frames at the handed-out rate; 0 with nothing open.
    std::int64_t fileNumFrames();

    // Reads numFrames frames into data[c][offset ...] for each channel c whose array is not
    // null (data itself may be null: the frames are then skipped). Answers the frames read
    // (fewer at the end, 0 past it; entries past those keep their contents) or a status.
    std::int32_t readFloatsConsecutive(std::int64_t numFrames, float** data, std::int64_t offset);
    std::int32_t readFloatsConsecutive(std::int64_t numFrames, float** data);
    std::int32_t readSInt16Consecutive(std::int64_t numFrames, std::int16_t** data,
                                       std::int64_t offset);
    std::int32_t readSInt16Consecutive(std::int64_t numFrames, std::int16_t** data);

    // Closes the file or item; closing a closed reader does nothing. Answers 0.
    std::int32_t closeFile();

    const std::string& fileUrl() const { return mFileUrl; }
    int numChannels() const { return mExtAFNumChannels; }
    double playbackSampleRate() const { return mPlaybackSampleRate; }
    double rateRatio() const { return mExtAFRateRatio; }
    bool readFromAsset() const { return mReadFromAsset; }
    bool isOpen() const { return mExtAFRef != nullptr || mReadFromAsset; }

  protected:
    // The temporary 16-bit block of one read, zero-filled; null when it cannot be had.
    // Released with std::free.
    virtual std::int16_t* allocateBlock(std::size_t samples);

  private:
    struct Block;
    Block copyFrames(std::int64_t numFrames, std::int32_t* status);
    template <typename Sample>
    std::int32_t readConsecutive(std::int64_t numFrames, Sample** data, std::int64_t offset);
    std::int32_t createReaderWithStartPosition();
    std::int64_t readSInt16ConsecutiveFromAsset(std::int64_t numFrames, std::int16_t* block,
                                                std::int32_t* status);
    std::int64_t pullNewSamplesFromAsset();
    void reset();

    std::string mFileUrl;
    std::unique_ptr<media::DecodedAudioSource> mExtAFRef;
    int mExtAFNumChannels = 0;
    double mPlaybackSampleRate = 0;
    double mExtAFRateRatio = 1.0;
    std::uint64_t mTotalNumFramesInFile = 0;
    bool mReadFromAsset = false;
    std::unique_ptr<media::DecodedAudioSource> mAssetReader;
    std::vector<std::int16_t> mRawSampleData;
    std::int64_t mAssetNumSamplesInBuffer = 0;
    // Index in mRawSampleData of the next sample to hand out.
    std::int64_t mAssetNumSamplesRead = 0;

    std::recursive_mutex mLock;
    std::recursive_mutex mAssetLock;
};

}  // namespace sondrift::kit
