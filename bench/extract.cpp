// sondrift-bench extract VIDEO IN_SECONDS OUT_SECONDS OUT.m4a
// Takes the sound of [IN_SECONDS, OUT_SECONDS) of VIDEO out into OUT.m4a as the extraction
// screen's "Done" does (the AAC copied where the sound is AAC, encoded otherwise), and prints
// the seconds the export took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchCommands.h"
#include "platform/core/EventLoop.h"
#include "platform/media/AudioRangeExport.h"

namespace {

int runExtract(const std::vector<std::string>& args);

const sondrift::bench::Command kExtract{
    "extract", "VIDEO IN_SECONDS OUT_SECONDS OUT.m4a",
    "takes the sound of a range of VIDEO out into OUT.m4a, as the extraction screen does",
    runExtract};

bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runExtract(const std::vector<std::string>& args) {
    using sondrift::media::AudioRangeExport;
    double in = 0, out = 0;
    if (args.size() != 4 || !parseSeconds(args[1], in) || !parseSeconds(args[2], out))
        return sondrift::bench::printUsage(kExtract);

    auto& loop = sondrift::core::EventLoop::main();
    loop.bindToCurrentThread();
    // The same path as the screen: a background export answering on the main loop.
    AudioRangeExport::Result result;
    const auto start = std::chrono::steady_clock::now();
    AudioRangeExport::exportAsync(args[0], in, out, args[3],
                                  [&](AudioRangeExport::Result answer) { result = answer; });
    loop.runUntilIdle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result.status != AudioRangeExport::Status::Completed) {
        std::fprintf(stderr, "extract: FAILED: %s\n", result.error.c_str());
        return 1;
    }
    std::fprintf(stderr, "extract: %.3f s of sound (%s) into %s\n", result.seconds,
                 result.copiedStream ? "copied" : "encoded", args[3].c_str());
    std::printf("%.3f\n", seconds);
    return 0;
}

const bool registered = sondrift::bench::registerCommand(kExtract);

}  // namespace
