#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kit/AudioFileStatus.h"

namespace sondrift::media {
class AudioEncoder;
class WaveWriter;
}  // namespace sondrift::media

namespace sondrift::kit {

// The data format of a file or of the frames handed to the writer: linear PCM or a codec,
// as rate, format identifier, flags and the packet layout.
struct StreamDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;

    static constexpr std::uint32_t kFormatLinearPCM = fourCharCode("lpcm");
    static constexpr std::uint32_t kFormatIMA4 = fourCharCode("ima4");
    static constexpr std::uint32_t kFormatAAC = fourCharCode("aac ");
    static constexpr std::uint32_t kFlagBigEndian = 2;
    static constexpr std::uint32_t kFlagSignedInteger = 4;
    static constexpr std::uint32_t kFlagPacked = 8;
    static constexpr std::uint32_t kFlagNonInterleaved = 32;
    static constexpr std::uint32_t kAACLowComplexity = 2;
};

// Creates an audio file of a four-character file type and appends blocks of float frames,
// one array per channel, stored as 16-bit samples (clamped in place to -1 ... 0.999 and
// scaled by 32768, truncated toward zero).
//
//   'WAVE'  RIFF WAVE, linear PCM, written directly
//   'AIFF'  AIFF, big-endian linear PCM
//   'AIFC'  AIFC with IMA4 compression
//   'caff'  CAF, big-endian linear PCM
//   'NeXT'  NeXT/Sun audio, big-endian linear PCM
//   'm4af'  AAC (low complexity) in an m4a file
// Any other type ('Sd2f' included) fails at the file's creation with
// "AudioFileCreate FAILED! %d '%-4.4s'" on the standard error stream.
//
// Thread safety: one thread uses a writer at a time; the writer takes no locks.
class EAFWrite {
  public:
    static constexpr std::uint32_t kWAVE = fourCharCode("WAVE");
    static constexpr std::uint32_t kAIFF = fourCharCode("AIFF");
    static constexpr std::uint32_t kAIFC = fourCharCode("AIFC");
    static constexpr std::uint32_t kCAFF = fourCharCode("caff");
    static constexpr std::uint32_t kNeXT = fourCharCode("NeXT");
    static constexpr std::uint32_t kSd2f = fourCharCode("Sd2f");
    static constexpr std::uint32_t kM4AF = fourCharCode("m4af");

    EAFWrite();
    ~EAFWrite();
    EAFWrite(const EAFWrite&) = delete;
    EAFWrite& operator=(const EAFWrite&) = delete;

    // Creates (or replaces) the file at url (a path or a "file://" URL). A writer with an open
    // file closes it first. Answers 0 or the failing step's status after its message.
    std::int32_t openFileForWrite(const std::string& url, double sr, int channels, int wordLength,
                                  std::uint32_t type);
    // Appends numFrames frames from data[c] for each file channel c (a null array writes
    // silence for its channel). Answers 0; -1 for no data, a frame count of zero or below, no
    // open file or no memory; otherwise the platform's status after its message.
    std::int32_t writeFloats(std::int64_t numFrames, float** data);
    // Completes and closes the file; nothing happens with no file open. Answers 0, or the
    // status of a file that could not be completed.
    std::int32_t closeFile();

    bool isOpen() const { return mWave != nullptr || mEncoder != nullptr; }
    std::uint32_t type() const { return mType; }
    std::uint32_t audioChannels() const { return mAudioChannels; }
    const StreamDescription& streamFormat() const { return mStreamFormat; }
    const StreamDescription& outputFormat() const { return mOutputFormat; }

  private:
    bool setupStreamAndFileFormatForType(std::uint32_t type, double sr, int channels,
                                         int wordLength);
    std::int32_t createFile(const std::string& url);

    std::uint32_t mType = 0;
    StreamDescription mStreamFormat;
    std::uint32_t mAudioChannels = 0;
    StreamDescription mOutputFormat;
    std::unique_ptr<media::WaveWriter> mWave;
    std::unique_ptr<media::AudioEncoder> mEncoder;
};

}  // namespace sondrift::kit
