/*
 * Installs one handler for five fatal signals. On the first fault it writes the signal number, the
 * time and a backtrace to a report file whose path was fixed at start. It then passes the signal
 * to the handler saved when start ran. pendingReports lists every other .txt file in the reports
 * folder, so the current run's own file is never counted.
 */
#include "platform/services/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {
namespace fs = std::filesystem;
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<bool> gStarted{false};
// Indexed the same as kSignals, so that a handler can find what was installed before it.
struct sigaction gPrevious[kSignalCount];
// The report's path is made at start, because a signal handler may not allocate.
char gReportPath[4096];
// Set by the first fault to arrive, so a second fault, on any thread, skips writing and only
// forwards its signal.
std::atomic<bool> gWriting{false};

void writeText(int fd, const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Fills the buffer from its end: -42 writes '2' then '4', then '-' in front. Stopping at i > 1
// keeps one slot free for the sign.
void writeNumber(int fd, long value) {
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    bool negative = value < 0;
    unsigned long magnitude = negative ? static_cast<unsigned long>(-value) : value;
    do {
        digits[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && i > 1);
    if (negative) digits[--i] = '-';
    writeText(fd, digits + i);
}

void handleFatalSignal(int signal, siginfo_t* info, void* context) {
    // Only async-signal-safe calls from here on.
    if (!gWriting.exchange(true)) {
        // A fault in this same run overwrites the file instead of appending to it.
        int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "Sondrift crash report\nsignal: ");
            writeNumber(fd, signal);
            writeText(fd, "\ntime: ");
            writeNumber(fd, static_cast<long>(::time(nullptr)));
            writeText(fd, "\nstack:\n");
            void* frames[64];
            int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // Hand the signal on to the handler that was there before us.
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& previous = gPrevious[i];
        // A handler that takes siginfo is called in place. Otherwise the earlier action is
        // restored and the signal is raised again, so the process ends as it would have without
        // this reporter.
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        ::sigaction(signal, &previous, nullptr);
        ::raise(signal);
        return;
    }
}

}  // namespace

fs::path CrashReporter::reportsFolder() {
    return core::AppHome::home() / "CrashReports";
}

void CrashReporter::start() {
    ServiceRecord::record("crash.start");
    // The record is written on every call, but the handlers are installed once.
    if (gStarted.exchange(true)) return;
    std::error_code ec;
    fs::create_directories(reportsFolder(), ec);
    std::string path = (reportsFolder() / ("crash-" + std::to_string(::time(nullptr)) + "-" +
                                           std::to_string(::getpid()) + ".txt"))
                           .string();
    // Copies at most one byte less than the buffer, so the zero-initialised final byte always ends
    // the string.
    std::strncpy(gReportPath, path.c_str(), sizeof gReportPath - 1);

    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = handleFatalSignal;
        // SA_ONSTACK runs the handler on an alternate signal stack when one has been set up, which
        // matters when the fault is a stack overflow.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    auto pending = pendingReports();
    if (!pending.empty())
        core::logLine("Crash reporter: %zu report(s) of earlier runs in %s", pending.size(),
                      reportsFolder().c_str());
}

bool CrashReporter::isStarted() {
    return gStarted.load();
}

std::vector<fs::path> CrashReporter::pendingReports() {
    std::vector<fs::path> reports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reportsFolder(), ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".txt" &&
            entry.path().string() != gReportPath)
            reports.push_back(entry.path());
    }
    // File names begin with the start time in seconds, so path order follows time as long as those
    // numbers have equal digit counts.
    std::sort(reports.begin(), reports.end());
    return reports;
}

}  // namespace sondrift::services
