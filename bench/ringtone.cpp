// sondrift-bench ringtone IN START_SECONDS FADE_IN(0|1) FADE_OUT(0|1) NAME
// Makes <home>/Documents/NAME.m4r from the 30 seconds of IN that follow START_SECONDS, with the
// optional 5-second fades, as the ringtone editor does (the cut into "trim.m4a", then the
// conversion into the ringtone), and prints the seconds both steps took.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchCommands.h"
#include "extraction/RingtoneCut.h"
#include "platform/core/AppHome.h"
#include "platform/media/AssetDuration.h"
#include "platform/media/M4AExportSession.h"

namespace {

// Declared ahead of its body so that kRingtone, defined just below, can name it as its handler.
int runRingtone(const std::vector<std::string>& args);

const sondrift::bench::Command kRingtone{
    "ringtone", "IN START_SECONDS FADE_IN(0|1) FADE_OUT(0|1) NAME",
    "makes <home>/Documents/NAME.m4r from 30 seconds of IN, as the ringtone editor does",
    runRingtone};

// Accepts the text only when strtod consumes all of it, so an empty string or "12s" is refused
// while "1e1" gives 10; seconds is written even when the answer is false.
bool parseSeconds(const std::string& text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runRingtone(const std::vector<std::string>& args) {
    using sondrift::extraction::RingtoneCut;
    using sondrift::media::M4AExportSession;
    double start = 0;
    // Exactly five arguments are needed, and each fade flag must be the literal "0" or "1", so
    // "true" or "01" print the usage and return its status.
    if (args.size() != 5 || !parseSeconds(args[1], start) || (args[2] != "0" && args[2] != "1") ||
        (args[3] != "0" && args[3] != "1"))
        return sondrift::bench::printUsage(kRingtone);
    sondrift::core::AppHome::createFolders();
    // An empty answer means the name was refused; nothing has been cut or written at that point.
    auto ringtone = RingtoneCut::ringtonePath(args[4]);
    if (!ringtone) {
        std::fprintf(stderr, "ringtone: FAILED: the name \"%s\" is refused\n", args[4].c_str());
        return 1;
    }
    // Timing starts after the arguments and the name have passed, so the printed seconds cover the
    // source check, the cut and the conversion.
    const auto began = std::chrono::steady_clock::now();
    const float startPoint = static_cast<float>(start);
    // The source is checked at the same float start point that the cut receives, so both steps see
    // one value.
    if (auto usable = RingtoneCut::checkSource(args[0], startPoint); !usable) {
        std::fprintf(stderr, "ringtone: FAILED: %s\n", usable.error().c_str());
        return 1;
    }
    const auto working = RingtoneCut::workingFile();
    auto cut = RingtoneCut::cut(args[0], startPoint, args[2] == "1", args[3] == "1", working);
    if (!cut) {
        std::fprintf(stderr, "ringtone: FAILED: %s\n", cut.error().c_str());
        return 1;
    }
    // The session reads the working file and writes the .m4r at the path ringtonePath gave; any
    // status other than Completed is reported with the session's message.
    auto session = M4AExportSession::exportSessionWithPath(working);
    session->setOutputPath(*ringtone);
    if (session->exportSynchronously() != M4AExportSession::Status::Completed) {
        std::fprintf(stderr, "ringtone: FAILED: %s\n", session->failure().message().c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The report goes to the standard error so that the standard output carries only the timing,
    // e.g. "1.234".
    std::fprintf(stderr, "ringtone: %.3f s of sound into %s\n", cut.value().seconds,
                 ringtone->c_str());
    std::printf("%.3f\n", seconds);
    return 0;
}

// Registration happens while this file's statics are initialized; the flag's value is not used.
const bool registered = sondrift::bench::registerCommand(kRingtone);

}  // namespace
