#pragma once

#include <filesystem>
#include <memory>

#include "platform/core/Clock.h"

namespace sondrift::core {

// For tests and benchmark drivers: a fresh temporary application home (with its Documents,
// caches and tmp folders, a music folder and a camera-roll folder), fresh user defaults and,
// unless told otherwise, a manual clock on the main loop bound to the calling thread. Host
// names resolve to one public test address (203.0.113.10), so no test asks the network; a test
// about where names lead installs its own resolver (core::WebAddress::setResolver).
// Destroying it runs what is left on the loop, restores the steady clock and the resolver, and
// removes the home.
class TestEnvironment {
public:
    enum class ClockKind { Manual, Steady };
    explicit TestEnvironment(ClockKind clock = ClockKind::Manual);
    ~TestEnvironment();

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path documents() const;
    std::filesystem::path caches() const;
    std::filesystem::path tmp() const;
    std::filesystem::path music() const { return home_ / "Music"; }
    std::filesystem::path cameraRoll() const { return home_ / "CameraRoll"; }
    ManualClock* clock() const { return clock_.get(); }

    // Moves the manual clock and runs whatever falls due (EventLoop::advance).
    void advance(double seconds);
    void runUntilIdle();
    // Simulates a restart of the process for what lives on disk: user defaults are read again.
    void restart();

    static constexpr const char* kHostAddress = "203.0.113.10";

private:
    std::filesystem::path home_;
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace sondrift::core
