/*
 * Writes analytics lines to a local log. Both screen and event go through append, which holds the
 * shared mutex, opens the log in the application home in append mode and writes a UTC timestamp,
 * the kind and the text separated by tabs. The settings calls keep their values under the same
 * mutex and note themselves in ServiceRecord. Turning on exception tracking installs a terminate
 * handler that logs the exception as an event, then hands over to the handler it replaced.
 */
#include "platform/services/Analytics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/services/ServiceRecord.h"

namespace sondrift::services {
namespace {

// The handler that set_terminate replaced. It is called after the report so that whatever was
// installed before still runs.
std::terminate_handler gPreviousTerminate = nullptr;

void terminateWithReport() {
    std::string what = "unknown exception";
    // Rethrowing the current exception is the only way to reach its what() text; an exception not
    // derived from std::exception keeps "unknown exception".
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
    } else {
        what = "terminate without an exception";
    }
    Analytics::shared().event("exception", what);
    if (gPreviousTerminate) gPreviousTerminate();
    // Ends the process if the previous handler returns or none was kept.
    std::abort();
}

std::string utcTimestamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // Uses POSIX gmtime_r, which fills the caller's tm in UTC; the format gives 20 characters,
    // well within the 32-byte buffer.
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// A log line stays one line whatever a screen name or an exception text holds.
std::string oneLine(std::string text) {
    // Tabs are replaced too, because they separate the fields of a line.
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

}  // namespace

Analytics& Analytics::shared() {
    static Analytics instance;
    return instance;
}

void Analytics::setDispatchInterval(double seconds) {
    {
        std::lock_guard lock(mutex_);
        dispatchInterval_ = seconds;
    }
    char text[64];
    std::snprintf(text, sizeof text, "analytics.dispatchInterval %g", seconds);
    ServiceRecord::record(text);
}

double Analytics::dispatchInterval() const {
    std::lock_guard lock(mutex_);
    return dispatchInterval_;
}

void Analytics::setTrackUncaughtExceptions(bool track) {
    ServiceRecord::record(track ? "analytics.trackUncaughtExceptions YES"
                                : "analytics.trackUncaughtExceptions NO");
    // Installation happens at most once however often this is called; a later call with false only
    // records the setting and leaves the handler in place.
    static std::once_flag installed;
    if (track) {
        std::call_once(installed,
                       [] { gPreviousTerminate = std::set_terminate(terminateWithReport); });
    }
}

std::shared_ptr<Tracker> Analytics::trackerWithName(const std::string& name,
                                                    const std::string& trackingId) {
    if (trackingId.empty())
        core::logLine("Analytics: no \"analyticsId\" setting; screens are recorded locally only");
    auto tracker = std::make_shared<Tracker>(name, trackingId);
    {
        std::lock_guard lock(mutex_);
        // A new tracker replaces the default; callers keep any tracker they already hold.
        tracker_ = tracker;
    }
    ServiceRecord::record("analytics.tracker " + name);
    return tracker;
}

std::shared_ptr<Tracker> Analytics::defaultTracker() const {
    std::lock_guard lock(mutex_);
    return tracker_;
}

void Analytics::screen(const std::string& screenName) {
    append("screen", screenName);
}

void Analytics::event(const std::string& kind, const std::string& text) {
    append(kind, text);
}

std::filesystem::path Analytics::logFile() const {
    return core::AppHome::home() / "analytics.log";
}

void Analytics::append(const std::string& kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    // The file is reopened on every line and written under the mutex, so lines from different
    // threads never interleave.
    std::ofstream out(logFile(), std::ios::app);
    if (!out) return;  // A lost analytics line is not worth bothering the user with.
    out << utcTimestamp() << '\t' << oneLine(kind) << '\t' << oneLine(text) << '\n';
}

}  // namespace sondrift::services
