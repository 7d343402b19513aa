#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/FileNameValidator.h"
#include "platform/core/Result.h"

namespace sondrift::kit {

// Writes a finished audio file into the documents folder under the base name the user typed,
// in the output format chosen in the settings ("audio_format"):
//   0  "<name>.m4a"  the input copied unchanged
//   1  "<name>.aif"  AIFC with IMA4 compression, 44100 Hz, two channels
//   2  "<name>.mp3"  MP3 from LAME (44100 Hz in, VBR), by way of a 16-bit 44100-Hz stereo
//                    WAVE working file in the temporary folder
//
// The WAVE file belongs to its conversion alone: it is written in the application's temporary
// folder (never beside the input, which may be a song of the user's music folder) and removed
// when the conversion ends, whether it succeeded or not; one a killed process left behind is
// removed at the next start with the other staging files.
//
// Every result is written under a staging name and moved over the target only when it is
// complete, so a failed conversion leaves an older file of that name as it was and leaves no
// partial output behind.
//
// A failure says why in words: "No space left on device", "The file cannot be read: it is
// damaged or not an audio file", "the name may not be used here".
//
//   AudioConverter::convertWithInputFile(m4a, "Song", type, [](core::Result<> saved) {
//       if (!saved) showFailure("AudioSaveFailed", saved.reason());
//   });
//
// Threads: convertWithInputFile may be called from any thread (both screens call it on the
// main thread); it returns at once and does the work in a background job on a new serial
// queue "AssetInputQueue" of its own. The steps run on the thread that calls them. Every
// completion runs on the main loop exactly once, never inline.
class AudioConverter {
  public:
    // The answer of a conversion: done, or why not.
    using Completion = std::function<void(core::Result<>)>;
    // The YES/NO answer of the save flows' signature: only whether the file was written.
    using YesNoCompletion = std::function<void(bool)>;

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
    // written, and why not. A name the validator refuses, an output that is the input itself,
    // an unknown type and every failure of a step answer a failure.
    static void convertWithInputFile(const std::filesystem::path& inputFile,
                                     const std::string& outputFile, int type,
                                     Completion completion);
    // The same conversion, answering YES or NO alone.
    static void convertWithInputFile(const std::filesystem::path& inputFile,
                                     const std::string& outputFile, int type,
                                     YesNoCompletion completion);
    // The conversion itself, on the calling thread (what the entry's job runs).
    static core::Result<> convert(const std::filesystem::path& inputFile,
                                  const std::string& outputFile, int type);

    static AudioConverter& sharedConverter();

    // "m4a", "aif", "mp3"; nullptr for an unknown type.
    static const char* extensionForType(int type);
    // The check a screen makes on a typed name before it hands it over: the same rules the
    // converter applies for that type (an MP3 needs an ASCII name).
    static core::FileNameValidator::Problem checkOutputName(const std::string& name, int type);
    static core::FileNameValidator::Charset charsetForType(int type);

    // The steps. Each gets the input path and the full output path, does its work on the
    // calling thread and answers what it did.
    core::Result<> copyAudioFile(const std::filesystem::path& inputFile,
                                 const std::filesystem::path& outputFile);
    core::Result<> convertAudioWithInputFile(const std::filesystem::path& inputFile,
                                             const std::filesystem::path& outputFile, int type);
    // Writes the WAVE working file, runs convertMP3WithInputFile on it and removes it.
    core::Result<> saveToWaveWithInputFile(const std::filesystem::path& inputFile,
                                           const std::filesystem::path& outputFile);
    // The WAVE file the MP3 step reads, written at `waveFile` (replacing an older one): the
    // whole input as 16-bit 44100-Hz stereo, its samples from byte 4096 on.
    static core::Result<> writeWaveFile(const std::filesystem::path& inputFile,
                                        const std::filesystem::path& waveFile);
    // Encodes the WAVE file's samples from byte 4096 on with LAME into the output.
    core::Result<> convertMP3WithInputFile(const std::filesystem::path& inputFile,
                                           const std::filesystem::path& outputFile);

    // The encoder's input rate; 44100 once an MP3 step has run.
    double sampleRate() const { return _sampleRate.load(); }

  private:
    AudioConverter() = default;
    core::Result<> encodeMp3(const std::filesystem::path& waveFile,
                             const std::filesystem::path& outputFile);

    std::atomic<double> _sampleRate{0.0};
};

}  // namespace sondrift::kit
