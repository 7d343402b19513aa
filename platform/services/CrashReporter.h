#pragma once

#include <filesystem>
#include <vector>

namespace sondrift::services {

// The crash reporter in its local form. Once started, a fatal signal (segmentation fault,
// bus error, illegal instruction, floating-point trap, abort) writes a report file with the
// signal and a stack trace to "CrashReports/" in the application home, then hands the signal
// on to whatever handled it before (the default action, or a sanitizer), so the process ends
// as it would have. Reports of earlier runs are listed at start; nothing is uploaded.
class CrashReporter {
  public:
    // Main thread, at launch. Starting twice does nothing more.
    static void start();
    static bool isStarted();
    static std::filesystem::path reportsFolder();
    // Report files of earlier runs, oldest first.
    static std::vector<std::filesystem::path> pendingReports();
};

}  // namespace sondrift::services
