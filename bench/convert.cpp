// sondrift-bench convert IN NAME TYPE
// Saves IN into the application home's documents folder as NAME in the output format TYPE
// (0 m4a, 1 aif, 2 mp3), through the same format converter the save screens call. The home
// is $SONDRIFT_HOME (else the usual folders); the result is <home>/Documents/NAME.<ext>.

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/BenchCommands.h"
#include "kit/AudioConverter.h"
#include "platform/core/AppHome.h"
#include "platform/core/EventLoop.h"

namespace {

int runConvert(const std::vector<std::string>& args);

const sondrift::bench::Command kConvert{
    "convert", "IN NAME TYPE",
    "saves IN as <home>/Documents/NAME.<m4a|aif|mp3> for TYPE 0, 1 or 2, as the save screens do",
    runConvert};

int runConvert(const std::vector<std::string>& args) {
    using sondrift::kit::AudioConverter;
    if (args.size() != 3 || (args[2] != "0" && args[2] != "1" && args[2] != "2"))
        return sondrift::bench::printUsage(kConvert);
    int type = args[2][0] - '0';

    sondrift::core::AppHome::createFolders();
    auto& loop = sondrift::core::EventLoop::main();
    loop.bindToCurrentThread();

    // The conversion runs on its own queue and answers on the main loop, which this thread
    // drives until the answer has come.
    int answers = 0;
    sondrift::core::Result<> saved = sondrift::core::Result<>::failure("no answer");
    auto start = std::chrono::steady_clock::now();
    AudioConverter::convertWithInputFile(args[0], args[1], type,
                                         [&](sondrift::core::Result<> answer) {
                                             ++answers;
                                             saved = std::move(answer);
                                         });
    loop.runUntilIdle();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::string output = (sondrift::core::AppHome::documents() /
                          (args[1] + "." + AudioConverter::extensionForType(type)))
                             .string();
    if (saved)
        std::fprintf(stderr, "convert: saved %s in %.3f s\n", output.c_str(), seconds);
    else
        std::fprintf(stderr, "convert: FAILED %s: %s\n", args[1].c_str(), saved.error().c_str());
    return answers == 1 && saved ? 0 : 1;
}

const bool kRegistered = sondrift::bench::registerCommand(kConvert);

}  // namespace
