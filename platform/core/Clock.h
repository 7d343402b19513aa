#pragma once

#include <atomic>
#include <memory>

namespace sondrift::core {

// All time the application reads comes from one injected clock, in seconds. The
// application runs on the steady clock; tests install a manual clock and move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual bool isManual() const { return false; }
};

class SteadyClock final : public Clock {
public:
    double now() const override;
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 0.0) : now_(start) {}
    double now() const override { return now_.load(); }
    bool isManual() const override { return true; }
    // Sets the time; it never goes backwards.
    void setNow(double seconds);
    void advance(double seconds) { setNow(now() + seconds); }

private:
    std::atomic<double> now_;
};

}  // namespace sondrift::core
