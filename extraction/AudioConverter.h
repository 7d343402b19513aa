#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/FileNameValidator.h"

namespace sondrift::extraction {

// Writes a finished audio file into the documents folder under the base name the user typed,
// in the output format chosen in the settings ("audio_format"):
//   0  "<name>.m4a"  the input copied unchanged
//   1  "<name>.aif"  AIFC with IMA4 compression, 44100 Hz, two channels
//   2  "<name>.mp3"  MP3 from LAME (44100 Hz in, VBR), by way of a 16-bit 44100-Hz stereo
//                    WAVE file "<input base>.wav" beside the input, which stays there
//
// Every result is written under a staging name and moved over the target only when it is
// complete, so a failed conversion leaves an older file of that name as it was and leaves no
// partial output behind.
//
// Threads: convertWithInputFile may be called from any thread (both screens call it on the
// main thread); it returns at once and does the work on a new serial queue
// "AssetInputQueue". The steps run on the thread that calls them. Every completion is
// posted to the main queue and runs exactly once, YES or NO, never inline.
class AudioConverter {
  public:
    using Completion = std::function<void(bool)>;

    static constexpr int kTypeM4a = 0;
    static constexpr int kTypeAif = 1;
    static constexpr int kTypeMp3 = 2;

    // The MP3 step reads the WAVE file's samples from this byte on; the WAVE step puts them
    // exactly there, so nothing is skipped.
    static constexpr long kWaveDataOffset = 4096;
    static constexpr int kFramesPerBlock = 8192;
    // LAME's own worst case for a block of n frames is 1.25 n + 7200 bytes.
    static constexpr int kMp3BufferBytes = kFramesPerBlock * 5 / 4 + 7200;

    // inputFile: an audio file FFmpeg can read; outputFile: the typed base name, without
    // extension; type: 0, 1 or 2. The completion (may be empty) answers whether the file was
    // written. A name the validator refuses, an output that is the input itself, an unknown
    // type and every failure of a step answer NO.
    static void convertWithInputFile(const std::filesystem::path& inputFile,
                                     const std::string& outputFile, int type,
                                     Completion completion);

    static AudioConverter& sharedConverter();

    // "m4a", "aif", "mp3"; nullptr for an unknown type.
    static const char* extensionForType(int type);
    // The check a screen makes on a typed name before it hands it over: the same rules the
    // converter applies for that type (an MP3 needs an ASCII name).
    static core::FileNameValidator::Problem checkOutputName(const std::string& name, int type);
    static core::FileNameValidator::Charset charsetForType(int type);

    // The steps. Each gets the input path, the full output path and the completion, does its
    // work on the calling thread and posts the completion once.
    void copyAudioFile(const std::filesystem::path& inputFile,
                       const std::filesystem::path& outputFile, Completion completion);
    void convertAudioWithInputFile(const std::filesystem::path& inputFile,
                                   const std::filesystem::path& outputFile, int type,
                                   Completion completion);
    // Writes "<input base>.wav" (replacing an older one), then runs convertMP3WithInputFile.
    void saveToWaveWithInputFile(const std::filesystem::path& inputFile,
                                 const std::filesystem::path& outputFile, Completion completion);
    // Encodes the WAVE file's samples from byte 4096 on with LAME into the output.
    void convertMP3WithInputFile(const std::filesystem::path& inputFile,
                                 const std::filesystem::path& outputFile, Completion completion);

    // The encoder's input rate; 44100 once an MP3 step has run.
    double sampleRate() const { return _sampleRate.load(); }

    // The WAVE file that type 2 writes for an input: its path with the extension "wav".
    static std::filesystem::path waveFileFor(const std::filesystem::path& inputFile);

  private:
    AudioConverter() = default;

    bool copy(const std::filesystem::path& inputFile, const std::filesystem::path& outputFile);
    bool encodeAifc(const std::filesystem::path& inputFile,
                    const std::filesystem::path& outputFile);
    bool writeWave(const std::filesystem::path& inputFile, const std::filesystem::path& waveFile);
    bool encodeMp3(const std::filesystem::path& waveFile, const std::filesystem::path& outputFile);

    std::atomic<double> _sampleRate{0.0};
};

}  // namespace sondrift::extraction
