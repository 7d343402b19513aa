// sondrift-bench clip IN START END OUT
// Cuts [START, END) seconds of IN into the m4a OUT as the audio editor's "Clip" does (the AAC
// copied where the sound is AAC, encoded otherwise; the marks taken as they stand), and prints
// the seconds the export took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/BenchCommands.h"
#include "kit/ClipExport.h"
#include "platform/core/BackgroundJob.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/EventLoop.h"

namespace {

int runClip(const std::vector<std::string>& args);

const sondrift::bench::Command kClip{
    "clip", "IN START END OUT",
    "cuts [START, END) seconds of IN into the m4a OUT, as the audio editor's Clip does", runClip};

bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runClip(const std::vector<std::string>& args) {
    using sondrift::kit::ClipExport;
    double start = 0, end = 0;
    if (args.size() != 4 || !parseSeconds(args[1], start) || !parseSeconds(args[2], end))
        return sondrift::bench::printUsage(kClip);

    auto& loop = sondrift::core::EventLoop::main();
    loop.bindToCurrentThread();
    // The same path as the screen: a background job answering on the main loop.
    using Written = ClipExport::Written;
    auto owner = std::make_shared<int>(0);
    std::optional<sondrift::core::Result<Written>> answer;
    const auto began = std::chrono::steady_clock::now();
    const std::string input = args[0], output = args[3];
    auto job = sondrift::core::BackgroundJob::start<int, Written>(
        sondrift::core::DispatchQueue::global(), owner,
        [&](sondrift::core::JobContext& context) {
            return ClipExport::exportRange(input, start, end, output, context.token().get());
        },
        {}, [&](int&, sondrift::core::Result<Written> result) { answer = std::move(result); });
    loop.runUntilIdle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!answer || !*answer) {
        std::fprintf(stderr, "clip: FAILED: %s\n", answer ? answer->error().c_str() : "no answer");
        return 1;
    }
    std::fprintf(stderr, "clip: %.3f s of sound (%s) into %s\n", answer->value().seconds,
                 answer->value().copiedStream ? "copied" : "encoded", output.c_str());
    std::printf("%.3f\n", seconds);
    return 0;
}

const bool registered = sondrift::bench::registerCommand(kClip);

}  // namespace
