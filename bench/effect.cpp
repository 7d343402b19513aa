// sondrift-bench effect NAME IN OUT
//   Renders IN through one of the voice changer's effect renders into OUT, with the same code
//   the voice changer screen calls: echo, moreEcho, mountainsEcho, room, phone, backwards (a
//   stereo 16-bit WAVE file) and horror (an m4a, the filtered voice mixed with "Horror"); and
//   the filter passes of the phone and horror chains on their own, highpass and lowpass.
// sondrift-bench mix BACKGROUND IN OUT
//   Lays a background under the voice IN into the m4a OUT as the background presets do.
//   BACKGROUND is a bundle background's name ("Rain") or the path of a sound file.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/BenchCommands.h"
#include "platform/dsp/SampleConversion.h"
#include "voice/BackgroundMixer.h"
#include "voice/EffectRenderer.h"

namespace {
namespace fs = std::filesystem;
using sondrift::voice::BackgroundMixer;
using sondrift::voice::EffectRenderer;

// A private folder for the chains' intermediate files, removed when the command ends.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "sondrift-effect-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Prints what happened (a failure with its reason in words) and answers the exit status.
int report(const char* what, const sondrift::core::Result<>& rendered,
           std::chrono::steady_clock::time_point start) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rendered)
        std::fprintf(stderr, "%s: rendered in %.3f s\n", what, seconds);
    else
        std::fprintf(stderr, "%s: FAILED in %.3f s: %s\n", what, seconds, rendered.error().c_str());
    return rendered ? 0 : 1;
}

int runEffect(const std::vector<std::string>& args);
int runMix(const std::vector<std::string>& args);

const sondrift::bench::Command kEffect{
    "effect", "NAME IN OUT",
    "renders IN into OUT through echo, moreEcho, mountainsEcho, room, phone, horror, backwards "
    "(or the filter passes highpass, lowpass)",
    runEffect};
const sondrift::bench::Command kMix{
    "mix", "BACKGROUND IN OUT",
    "lays the bundle background BACKGROUND (or a sound file) under IN into the m4a OUT", runMix};

int runEffect(const std::vector<std::string>& args) {
    if (args.size() != 3) return sondrift::bench::printUsage(kEffect);
    const std::string& name = args[0];
    const fs::path input = args[1], output = args[2];
    const auto start = std::chrono::steady_clock::now();
    EffectRenderer renderer;
    if (!renderer.startSuperpoweredEngine())
        return report("effect", sondrift::core::Error("There is not enough memory for this work"),
                      start);

    sondrift::core::Result<> ok = sondrift::core::Result<>::success();
    if (name == "echo") {
        ok = renderer.createSoundFileFromEffect(*renderer.echo, input, output);
    } else if (name == "moreEcho") {
        ok = renderer.createSoundFileFromEffect(*renderer.moreEcho, input, output);
    } else if (name == "mountainsEcho") {
        ok = renderer.createSoundFileFromEffect(*renderer.mountainsEcho, input, output);
    } else if (name == "room") {
        ok = renderer.createSoundFileFromEffect(*renderer.room, input, output);
    } else if (name == "backwards") {
        ok = renderer.createReversedAudio(input, output);
    } else if (name == "highpass" || name == "lowpass") {
        // The phone chain's high-pass and the horror chain's low-pass.
        const bool high = name == "highpass";
        ok = renderer.renderThroughFilter(high ? sondrift::dsp::Filter::Type::ResonantHighpass
                                               : sondrift::dsp::Filter::Type::ResonantLowpass,
                                          sondrift::dsp::floatToFrequency(high ? 0.65f : 0.63f),
                                          high ? 0.3f : 0.5f, input, output);
    } else if (name == "phone" || name == "horror") {
        ScratchFolder scratch;
        if (scratch.path().empty())
            return report(name.c_str(), sondrift::core::Error("No working folder can be made"),
                          start);
        const fs::path pitched = scratch.path() / "SoundWithEffects2.wav";
        ok = name == "phone" ? renderer.createPhoneEffect(input, output, pitched)
                             : renderer.createHorrorEffect(
                                   input, output, scratch.path() / "SoundWithEffects.wav", pitched);
    } else {
        return sondrift::bench::printUsage(kEffect);
    }
    return report(name.c_str(), ok, start);
}

int runMix(const std::vector<std::string>& args) {
    if (args.size() != 3) return sondrift::bench::printUsage(kMix);
    const std::string& background = args[0];
    const auto start = std::chrono::steady_clock::now();
    const bool isFile = background.find('/') != std::string::npos || fs::exists(background);
    const auto ok =
        isFile ? BackgroundMixer::mix(args[1], background, args[2])
               : BackgroundMixer::combineRecordedVoiceWithSoundEffect(background, args[1], args[2]);
    return report("mix", ok, start);
}

const bool kRegistered =
    sondrift::bench::registerCommand(kEffect) && sondrift::bench::registerCommand(kMix);

}  // namespace
