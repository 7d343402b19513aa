#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace sondrift::services {

// One tracker of the analytics service: a name and the vendor's tracking identifier.
class Tracker {
  public:
    Tracker(std::string name, std::string trackingId)
        : name_(std::move(name)), trackingId_(std::move(trackingId)) {}
    const std::string& name() const { return name_; }
    const std::string& trackingId() const { return trackingId_; }

  private:
    std::string name_;
    std::string trackingId_;
};

// The analytics service in its local form: screen names and uncaught exceptions are written,
// one line each, to "analytics.log" in the application home. Nothing leaves the machine.
//
// Thread safety: any thread; lines are appended under a lock.
class Analytics {
  public:
    static Analytics& shared();

    // The vendor's batching interval. The local form writes every line at once, so the value
    // is only kept (and recorded) for the start-up order.
    void setDispatchInterval(double seconds);
    double dispatchInterval() const;
    // Installs a terminate handler that writes the uncaught exception to the log before the
    // process ends the usual way.
    void setTrackUncaughtExceptions(bool track);

    // Makes the one tracker; an empty tracking identifier (no "analyticsId" setting) is
    // logged once and the tracker still records locally.
    std::shared_ptr<Tracker> trackerWithName(const std::string& name,
                                             const std::string& trackingId);
    std::shared_ptr<Tracker> defaultTracker() const;

    // What a tracked screen reports when it loads or appears.
    void screen(const std::string& screenName);
    // Any other line (an uncaught exception, an event).
    void event(const std::string& kind, const std::string& text);

    std::filesystem::path logFile() const;

  private:
    Analytics() = default;
    void append(const std::string& kind, const std::string& text);

    mutable std::mutex mutex_;
    double dispatchInterval_ = 0;
    std::shared_ptr<Tracker> tracker_;
};

}  // namespace sondrift::services
