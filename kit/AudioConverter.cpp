#include "kit/AudioConverter.h"

#include <lame/lame.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/AudioImport.h"
#include "platform/core/AppHome.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/AudioSource.h"
#include "platform/media/InputFile.h"
#include "platform/media/Transcode.h"
#include "platform/media/WaveWriter.h"

namespace sondrift::kit {
namespace fs = std::filesystem;
using core::Error;
using core::ErrorKind;
using core::FileNameValidator;
using Answer = core::Result<>;

namespace {

constexpr int kOutputSampleRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBytesPerFrame = 4;  // 16-bit stereo
// The largest MP3 frame, which the LAME tag frame never exceeds.
constexpr std::size_t kMaxLameTagBytes = 2880;

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return false;
    fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file and answers whether everything buffered reached the disk.
bool closeChecked(File& file) {
    return std::fclose(file.release()) == 0;
}

// The MP3 step's failures to read or write: logged with the file, answered in the system's
// words (a full disk reads "No space left on device").
Error fileFailure(const char* what, const fs::path& file) {
    const int code = errno;
    core::logLine("AudioConverter: %s %s failed: %s", what, file.c_str(), std::strerror(code));
    return Error::fromErrno(code).within("The MP3 file cannot be written");
}

// WAVE samples are little-endian; LAME takes them in the machine's order.
void swapIfBigEndian(std::int16_t* samples, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < count; ++i) {
            auto v = static_cast<std::uint16_t>(samples[i]);
            samples[i] = static_cast<std::int16_t>((v << 8) | (v >> 8));
        }
    } else {
        (void)samples;
        (void)count;
    }
}

// Opens the sink on the staging file, knowing about how many frames will come (0: unknown).
using OpenSink = std::function<std::unique_ptr<media::AudioSink>(
    const fs::path& staging, std::string* error, std::int64_t expectedFrames)>;

// The samples start at byte 4096, padded with a JUNK chunk: the MP3 step skips exactly that
// many bytes, so it loses no audio. A song that may outgrow what a RIFF header can describe
// (4 GiB, about 6.8 hours) is written as RF64 when it does, its samples at the same byte.
std::unique_ptr<media::AudioSink> openWave(const fs::path& staging, std::string* error,
                                           std::int64_t expectedFrames) {
    return media::WaveWriter::create(
        staging, kOutputSampleRate, kOutputChannels, error,
        {.dataOffset = AudioConverter::kWaveDataOffset,
         .rf64 = media::WaveWriter::mayOutgrowRiff(expectedFrames, kOutputChannels)});
}

// Decodes the whole input, 16-bit stereo at 44100 Hz, block by block into a sink opened on a
// staging file; the target is replaced only by a complete result. `scratch` (may be empty)
// keeps the result under its staging name and reads it before it goes.
Answer transcodeInto(const fs::path& inputFile, const fs::path& target, const OpenSink& openSink,
                     std::function<Answer(const fs::path&)> scratch = {}) {
    std::string error;
    int status = 0;
    auto source = media::AudioSource::open(inputFile, kOutputSampleRate, kOutputChannels, &error,
                                           media::AudioSource::Layout::AsRequested, &status);
    if (!source) {
        core::logLine("AudioConverter: cannot read %s: %s", inputFile.c_str(), error.c_str());
        return AudioImport::unreadable(inputFile.string(), status);
    }
    media::Transcode::Options options;
    options.blockFrames = AudioConverter::kFramesPerBlock;
    options.sourceName = "the sound";
    options.resultName = "the converted file";
    Answer scratchAnswer = Answer::success();
    if (scratch) {
        options.commit = false;
        options.scratch = [&](const fs::path& staging, std::int64_t) {
            scratchAnswer = scratch(staging);
            return scratchAnswer.ok();
        };
    }
    const std::int64_t frames = source->lengthFrames();
    auto written = media::Transcode::run(
        *source, target,
        [&](const fs::path& staging, std::string* why) { return openSink(staging, why, frames); },
        options);
    if (!scratchAnswer) return scratchAnswer;
    if (!written) {
        core::logLine("AudioConverter: %s", written.error().c_str());
        return std::move(written).reason();
    }
    return Answer::success();
}

}  // namespace

AudioConverter& AudioConverter::sharedConverter() {
    static AudioConverter* shared = new AudioConverter();
    return *shared;
}

const char* AudioConverter::extensionForType(int type) {
    switch (type) {
        case kTypeM4a:
            return "m4a";
        case kTypeAif:
            return "aif";
        case kTypeMp3:
            return "mp3";
        default:
            return nullptr;
    }
}

FileNameValidator::Charset AudioConverter::charsetForType(int type) {
    // The MP3 output keeps the rule that its typed name is plain ASCII; the other formats
    // take any valid name.
    return type == kTypeMp3 ? FileNameValidator::Charset::Ascii : FileNameValidator::Charset::Any;
}

FileNameValidator::Problem AudioConverter::checkOutputName(const std::string& name, int type) {
    const char* extension = extensionForType(type);
    return FileNameValidator::check(name, extension ? extension : "", charsetForType(type));
}

void AudioConverter::convertWithInputFile(const fs::path& inputFile, const std::string& outputFile,
                                          int type, Completion completion) {
    // A conversion of its own queue: two conversions run side by side.
    core::BackgroundJob::run<core::Done>(
        core::DispatchQueue::makeSerial("AssetInputQueue"),
        [inputFile, outputFile, type](core::JobContext&) {
            return convert(inputFile, outputFile, type);
        },
        {}, std::move(completion));
}

void AudioConverter::convertWithInputFile(const fs::path& inputFile, const std::string& outputFile,
                                          int type, YesNoCompletion completion) {
    Completion answer;
    if (completion)
        answer = [completion = std::move(completion)](Answer saved) { completion(saved.ok()); };
    convertWithInputFile(inputFile, outputFile, type, std::move(answer));
}

Answer AudioConverter::convert(const fs::path& inputFile, const std::string& outputFile, int type) {
    const char* extension = extensionForType(type);
    if (!extension) {
        core::logLine("AudioConverter: unknown output type %d", type);
        return Answer::failure("The output format is not one of m4a, aif and mp3");
    }
    // Nothing is removed or written before the name has passed: a refused name leaves every
    // file as it was.
    auto problem = FileNameValidator::Problem::None;
    std::optional<fs::path> output = FileNameValidator::outputPath(
        core::AppHome::documents(), outputFile, extension, charsetForType(type), &problem);
    if (!output) {
        core::logLine("AudioConverter: refused the output name: %s",
                      FileNameValidator::describe(problem));
        return Error(ErrorKind::NotAllowed, "The name cannot be used for a file (" +
                                                std::string(FileNameValidator::describe(problem)) +
                                                ")");
    }
    if (sameFile(inputFile, *output)) {
        core::logLine("AudioConverter: the output is the input itself");
        return Error(ErrorKind::NotAllowed, "A file cannot be saved over itself");
    }
    AudioConverter& converter = sharedConverter();
    switch (type) {
        case kTypeM4a:
            return converter.copyAudioFile(inputFile, *output);
        case kTypeAif:
            return converter.convertAudioWithInputFile(inputFile, *output, type);
        default:
            return converter.saveToWaveWithInputFile(inputFile, *output);
    }
}

Answer AudioConverter::copyAudioFile(const fs::path& inputFile, const fs::path& outputFile) {
    if (auto refused = media::InputFile::checkRegularFile(inputFile)) {
        core::logLine("AudioConverter: copy failed: %s", refused->c_str());
        return AudioImport::unreadable(inputFile.string(), 0);
    }
    auto copied = core::StagedFile::copy(inputFile, outputFile);
    if (!copied) core::logLine("AudioConverter: copy failed: %s", copied.error().c_str());
    return copied;
}

Answer AudioConverter::convertAudioWithInputFile(const fs::path& inputFile,
                                                 const fs::path& outputFile, int type) {
    if (type != kTypeAif) return Answer::failure("The output format is not aif");
    // The file is complete only once the encoder has drained and the trailer is written; only
    // then does it take the target's name.
    auto openAifc = [](const fs::path& staging, std::string* error, std::int64_t) {
        return std::unique_ptr<media::AudioSink>(media::AudioEncoder::create(
            staging, media::AudioEncoder::Format::aifcIma4(kOutputSampleRate, kOutputChannels),
            error));
    };
    return transcodeInto(inputFile, outputFile, openAifc);
}

Answer AudioConverter::saveToWaveWithInputFile(const fs::path& inputFile,
                                               const fs::path& outputFile) {
    // The WAVE file stays under its staging name in the temporary folder, is encoded from
    // there and goes when the step ends, however it ends: nothing is written beside the input
    // and nothing is left behind.
    fs::path waveFile = core::AppHome::tmp() / inputFile.filename();
    waveFile.replace_extension("wav");
    Answer encoded = Answer::success();
    Answer wave = transcodeInto(inputFile, waveFile, openWave, [&](const fs::path& staging) {
        encoded = convertMP3WithInputFile(staging, outputFile);
        return Answer::success();
    });
    if (!wave) {
        core::logLine("Can't temp change to wave");
        return wave;
    }
    return encoded;
}

Answer AudioConverter::writeWaveFile(const fs::path& inputFile, const fs::path& waveFile) {
    return transcodeInto(inputFile, waveFile, openWave);
}

Answer AudioConverter::convertMP3WithInputFile(const fs::path& inputFile,
                                               const fs::path& outputFile) {
    return encodeMp3(inputFile, outputFile);
}

Answer AudioConverter::encodeMp3(const fs::path& waveFile, const fs::path& outputFile) {
    _sampleRate = 44100;

    File wave(std::fopen(waveFile.c_str(), "rb"));
    if (!wave) {
        const int code = errno;
        core::logLine("AudioConverter: cannot open %s: %s", waveFile.c_str(), std::strerror(code));
        return Error::fromErrno(code).within("The converted sound cannot be read");
    }
    // The samples are taken from byte 4096 on; a shorter file simply yields no frames.
    if (std::fseek(wave.get(), kWaveDataOffset, SEEK_SET) != 0)
        return Error::fromErrno(errno).within("The converted sound cannot be read");

    core::StagedFile staged(outputFile);
    if (!staged.isValid()) return staged.error().within("The MP3 file cannot be written");
    File mp3(std::fopen(staged.path().c_str(), "wb"));
    if (!mp3) return fileFailure("creating", outputFile);

    const Error encoderFailed(ErrorKind::Failed, "The MP3 encoder failed");
    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame) return encoderFailed;
    if (lame_set_in_samplerate(lame.get(), static_cast<int>(_sampleRate.load())) < 0 ||
        lame_set_VBR(lame.get(), vbr_mtrh) < 0 ||  // VBR mode 4
        lame_init_params(lame.get()) < 0) {
        core::logLine("AudioConverter: the MP3 encoder refused its settings");
        return encoderFailed;
    }

    // Two fixed buffers for the whole file: one block of PCM frames and the MP3 bytes that
    // LAME can produce from it at most.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kFramesPerBlock) * kOutputChannels);
    std::vector<unsigned char> encoded(kMp3BufferBytes);
    for (;;) {
        // Whole frames only: a partial frame at the end of the file is not read.
        std::size_t frames = std::fread(pcm.data(), kBytesPerFrame, kFramesPerBlock, wave.get());
        if (frames < static_cast<std::size_t>(kFramesPerBlock) && std::ferror(wave.get())) {
            const int code = errno;
            core::logLine("AudioConverter: reading %s failed: %s", waveFile.c_str(),
                          std::strerror(code));
            return Error::fromErrno(code).within("The converted sound cannot be read");
        }
        int bytes;
        if (frames > 0) {
            swapIfBigEndian(pcm.data(), frames * kOutputChannels);
            bytes = lame_encode_buffer_interleaved(lame.get(), pcm.data(), static_cast<int>(frames),
                                                   encoded.data(), kMp3BufferBytes);
        } else {
            bytes = lame_encode_flush(lame.get(), encoded.data(), kMp3BufferBytes);
        }
        if (bytes < 0) {
            core::logLine("AudioConverter: the MP3 encoder failed (%d)", bytes);
            return encoderFailed;
        }
        if (bytes > 0 && std::fwrite(encoded.data(), 1, static_cast<std::size_t>(bytes),
                                     mp3.get()) != static_cast<std::size_t>(bytes))
            return fileFailure("writing", outputFile);
        if (frames == 0) break;
    }
    // LAME's first frame is a placeholder for its tag (the VBR header: frame count, byte count
    // and seek table). Now that the stream is complete, fill it in where it stands, as LAME's
    // own front end does, so that players tell the right length and seek to the right place.
    std::vector<unsigned char> tag(kMaxLameTagBytes);
    std::size_t tagBytes = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    if (tagBytes > tag.size()) {
        tag.resize(tagBytes);
        tagBytes = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    }
    if (tagBytes > 0 && tagBytes <= tag.size() &&
        (std::fflush(mp3.get()) != 0 || std::fseek(mp3.get(), 0, SEEK_SET) != 0 ||
         std::fwrite(tag.data(), 1, tagBytes, mp3.get()) != tagBytes))
        return fileFailure("writing", outputFile);
    lame.reset();
    if (!closeChecked(mp3)) return fileFailure("writing", outputFile);
    wave.reset();
    if (!staged.commit()) return staged.error().within("The MP3 file cannot be stored");
    return Answer::success();
}

}  // namespace sondrift::kit
