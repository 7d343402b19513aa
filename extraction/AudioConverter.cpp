#include "extraction/AudioConverter.h"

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

#include "platform/core/AppHome.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/core/StagedFile.h"
#include "platform/media/AudioEncoder.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Transcode.h"
#include "platform/media/InputFile.h"
#include "platform/media/WaveWriter.h"

namespace sondrift::extraction {
namespace fs = std::filesystem;
using core::FileNameValidator;

namespace {

constexpr int kOutputSampleRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kBytesPerFrame = 4;  // 16-bit stereo
// The largest MP3 frame, which the LAME tag frame never exceeds.
constexpr std::size_t kMaxLameTagBytes = 2880;

void answer(const AudioConverter::Completion& completion, bool ok) {
    if (completion) core::MainQueue::async([completion, ok] { completion(ok); });
}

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
bool transcodeInto(const fs::path& inputFile, const fs::path& target, const OpenSink& openSink,
                   std::function<bool(const fs::path&)> scratch = {}) {
    std::string error;
    auto source = media::AudioSource::open(inputFile, kOutputSampleRate, kOutputChannels, &error);
    if (!source) {
        core::logLine("AudioConverter: cannot read %s: %s", inputFile.c_str(), error.c_str());
        return false;
    }
    media::Transcode::Options options;
    options.blockFrames = AudioConverter::kFramesPerBlock;
    if (scratch) {
        options.commit = false;
        options.scratch = [&scratch](const fs::path& staging, std::int64_t) {
            return scratch(staging);
        };
    }
    const std::int64_t frames = source->lengthFrames();
    auto written = media::Transcode::run(
        *source, target,
        [&](const fs::path& staging, std::string* why) { return openSink(staging, why, frames); },
        options);
    if (!written) core::logLine("AudioConverter: %s", written.error().c_str());
    return written.ok();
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

fs::path AudioConverter::waveFileFor(const fs::path& inputFile) {
    fs::path wave = inputFile;
    wave.replace_extension("wav");
    return wave;
}

void AudioConverter::convertWithInputFile(const fs::path& inputFile, const std::string& outputFile,
                                          int type, Completion completion) {
    const char* extension = extensionForType(type);
    if (!extension) {
        core::logLine("AudioConverter: unknown output type %d", type);
        answer(completion, false);
        return;
    }
    // Nothing is removed or written before the name has passed: a refused name leaves every
    // file as it was.
    auto problem = FileNameValidator::Problem::None;
    std::optional<fs::path> output = FileNameValidator::outputPath(
        core::AppHome::documents(), outputFile, extension, charsetForType(type), &problem);
    if (!output) {
        core::logLine("AudioConverter: refused the output name: %s",
                      FileNameValidator::describe(problem));
        answer(completion, false);
        return;
    }
    if (sameFile(inputFile, *output)) {
        core::logLine("AudioConverter: the output is the input itself");
        answer(completion, false);
        return;
    }

    auto queue = core::DispatchQueue::serial("AssetInputQueue");
    queue->async([inputFile, output = *output, type, completion = std::move(completion)] {
        AudioConverter& converter = sharedConverter();
        switch (type) {
            case kTypeM4a:
                converter.copyAudioFile(inputFile, output, completion);
                break;
            case kTypeAif:
                converter.convertAudioWithInputFile(inputFile, output, type, completion);
                break;
            default:
                converter.saveToWaveWithInputFile(inputFile, output, completion);
                break;
        }
    });
}

void AudioConverter::copyAudioFile(const fs::path& inputFile, const fs::path& outputFile,
                                   Completion completion) {
    answer(completion, copy(inputFile, outputFile));
}

bool AudioConverter::copy(const fs::path& inputFile, const fs::path& outputFile) {
    if (auto refused = media::InputFile::checkRegularFile(inputFile)) {
        core::logLine("AudioConverter: copy failed: %s", refused->c_str());
        return false;
    }
    core::StagedFile staged(outputFile);
    if (!staged.isValid()) return false;
    std::error_code ec;
    fs::copy_file(inputFile, staged.path(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        core::logLine("AudioConverter: copy failed: %s", ec.message().c_str());
        return false;
    }
    return staged.commit();
}

void AudioConverter::convertAudioWithInputFile(const fs::path& inputFile,
                                               const fs::path& outputFile, int type,
                                               Completion completion) {
    if (type != kTypeAif) {
        answer(completion, false);
        return;
    }
    answer(completion, encodeAifc(inputFile, outputFile));
}

bool AudioConverter::encodeAifc(const fs::path& inputFile, const fs::path& outputFile) {
    // The file is complete only once the encoder has drained and the trailer is written; only
    // then does it take the target's name.
    auto openAifc = [](const fs::path& staging, std::string* error, std::int64_t) {
        return std::unique_ptr<media::AudioSink>(media::AudioEncoder::create(
            staging, media::AudioEncoder::Format::aifcIma4(kOutputSampleRate, kOutputChannels),
            error));
    };
    return transcodeInto(inputFile, outputFile, openAifc);
}

void AudioConverter::saveToWaveWithInputFile(const fs::path& inputFile, const fs::path& outputFile,
                                             Completion completion) {
    fs::path waveFile = waveFileFor(inputFile);
    // An input that is itself "<base>.wav" must not be overwritten by its own working copy:
    // then the working file stays under its staging name and goes away after encoding.
    bool besideInput = !sameFile(waveFile, inputFile);
    bool ok;
    if (besideInput) {
        ok = writeWave(inputFile, waveFile);
    } else {
        ok = transcodeInto(inputFile, waveFile, openWave, [&](const fs::path& staging) {
            convertMP3WithInputFile(staging, outputFile, completion);
            return true;
        });
        if (ok) return;
    }
    if (!ok) {
        core::logLine("Can't temp change to wave");
        answer(completion, false);
        return;
    }
    convertMP3WithInputFile(waveFile, outputFile, std::move(completion));
}

bool AudioConverter::writeWave(const fs::path& inputFile, const fs::path& waveFile) {
    return transcodeInto(inputFile, waveFile, openWave);
}

void AudioConverter::convertMP3WithInputFile(const fs::path& inputFile, const fs::path& outputFile,
                                             Completion completion) {
    answer(completion, encodeMp3(inputFile, outputFile));
}

bool AudioConverter::encodeMp3(const fs::path& waveFile, const fs::path& outputFile) {
    _sampleRate = 44100;

    File wave(std::fopen(waveFile.c_str(), "rb"));
    if (!wave) {
        core::logLine("AudioConverter: cannot open %s", waveFile.c_str());
        return false;
    }
    // The samples are taken from byte 4096 on; a shorter file simply yields no frames.
    if (std::fseek(wave.get(), kWaveDataOffset, SEEK_SET) != 0) return false;

    core::StagedFile staged(outputFile);
    if (!staged.isValid()) return false;
    File mp3(std::fopen(staged.path().c_str(), "wb"));
    if (!mp3) {
        core::logLine("AudioConverter: cannot create the MP3 file");
        return false;
    }

    std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame) return false;
    if (lame_set_in_samplerate(lame.get(), static_cast<int>(_sampleRate.load())) < 0 ||
        lame_set_VBR(lame.get(), vbr_mtrh) < 0 ||  // VBR mode 4
        lame_init_params(lame.get()) < 0) {
        core::logLine("AudioConverter: the MP3 encoder refused its settings");
        return false;
    }

    // Two fixed buffers for the whole file: one block of PCM frames and the MP3 bytes that
    // LAME can produce from it at most.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kFramesPerBlock) * kOutputChannels);
    std::vector<unsigned char> encoded(kMp3BufferBytes);
    for (;;) {
        // Whole frames only: a partial frame at the end of the file is not read.
        std::size_t frames = std::fread(pcm.data(), kBytesPerFrame, kFramesPerBlock, wave.get());
        if (frames < static_cast<std::size_t>(kFramesPerBlock) && std::ferror(wave.get())) {
            core::logLine("AudioConverter: reading %s failed: %s", waveFile.c_str(),
                          std::strerror(errno));
            return false;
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
            return false;
        }
        if (bytes > 0 && std::fwrite(encoded.data(), 1, static_cast<std::size_t>(bytes),
                                     mp3.get()) != static_cast<std::size_t>(bytes)) {
            core::logLine("AudioConverter: writing the MP3 file failed: %s", std::strerror(errno));
            return false;
        }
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
         std::fwrite(tag.data(), 1, tagBytes, mp3.get()) != tagBytes)) {
        core::logLine("AudioConverter: writing the MP3 file failed: %s", std::strerror(errno));
        return false;
    }
    lame.reset();
    if (!closeChecked(mp3)) {
        core::logLine("AudioConverter: writing the MP3 file failed: %s", std::strerror(errno));
        return false;
    }
    wave.reset();
    return staged.commit();
}

}  // namespace sondrift::extraction
