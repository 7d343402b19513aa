// sondrift-bench extract VIDEO IN_SECONDS OUT_SECONDS OUT.m4a
// Takes the sound of [IN_SECONDS, OUT_SECONDS) of VIDEO out into OUT.m4a as the extraction
// screen's "Done" does (the AAC copied where the sound is AAC, encoded otherwise), and prints
// the seconds the export took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/BenchCommands.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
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
    // The same path as the screen: a background job answering on the main loop.
    using Written = AudioRangeExport::Written;
    auto owner = std::make_shared<int>(0);
    std::optional<sondrift::core::Result<Written>> answer;
    const auto start = std::chrono::steady_clock::now();
    const std::string video = args[0], output = args[3];
    auto job = sondrift::core::BackgroundJob::start<int, Written>(
        sondrift::core::DispatchQueue::global(), owner,
        [&](sondrift::core::JobContext& context) {
            return AudioRangeExport::exportMovieRange(video, in, out, output,
                                                      context.token().get());
        },
        {}, [&](int&, sondrift::core::Result<Written> result) { answer = std::move(result); });
    loop.runUntilIdle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!answer || !*answer) {
        std::fprintf(stderr, "extract: FAILED: %s\n",
                     answer ? answer->error().c_str() : "no answer");
        return 1;
    }
    std::fprintf(stderr, "extract: %.3f s of sound (%s) into %s\n", answer->value().seconds,
                 answer->value().copiedStream ? "copied" : "encoded", output.c_str());
    std::printf("%.3f\n", seconds);
    return 0;
}

const bool registered = sondrift::bench::registerCommand(kExtract);

}  // namespace
