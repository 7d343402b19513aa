// sondrift-bench stretch IN OUT TIME_FACTOR PITCH_SEMITONES [r2|r3 [THREADS]]
// Renders IN through the voice changer's time-stretch renderer into OUT (mono 16-bit 44100 Hz
// WAVE), exactly as the voice changer screen does. THREADS 1 streams the take through one
// stretcher; without it the renderer uses a thread per core, as in the application.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchCommands.h"
#include "voice/TimePitchRenderer.h"

namespace {

bool parseNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runStretch(const std::vector<std::string>& args);

const sondrift::bench::Command kStretch{
    "stretch", "IN OUT TIME_FACTOR PITCH_SEMITONES [r2|r3 [THREADS]]",
    "renders IN at TIME_FACTOR x its length and PITCH_SEMITONES into the mono WAVE file OUT",
    runStretch};

int runStretch(const std::vector<std::string>& args) {
    using sondrift::dsp::TimeStretcher;
    double time = 0, pitch = 0;
    if (args.size() < 4 || args.size() > 6 || !parseNumber(args[2], time) ||
        !parseNumber(args[3], pitch) || pitch != static_cast<int>(pitch))
        return sondrift::bench::printUsage(kStretch);
    sondrift::voice::TimePitchRenderer renderer;
    if (args.size() >= 5) {
        if (args[4] == "r2")
            renderer.setEngine(TimeStretcher::Engine::faster);
        else if (args[4] == "r3")
            renderer.setEngine(TimeStretcher::Engine::finer);
        else
            return sondrift::bench::printUsage(kStretch);
    }
    if (args.size() == 6) {
        double threads = 0;
        if (!parseNumber(args[5], threads) || threads < 1 || threads != static_cast<int>(threads))
            return sondrift::bench::printUsage(kStretch);
        renderer.setThreads(static_cast<int>(threads));
    }
    auto start = std::chrono::steady_clock::now();
    auto rendered = renderer.createWAVFileWithTime(static_cast<float>(time),
                                                   static_cast<int>(pitch), args[0], args[1]);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rendered)
        std::fprintf(stderr, "stretch: rendered in %.3f s\n", seconds);
    else
        std::fprintf(stderr, "stretch: FAILED in %.3f s: %s\n", seconds, rendered.error().c_str());
    return rendered ? 0 : 1;
}

const bool kRegistered = sondrift::bench::registerCommand(kStretch);

}  // namespace
