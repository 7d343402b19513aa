/*
 * Reads the steady clock in seconds and moves the manual clock forward only.
 */
#include "platform/core/Clock.h"

#include <chrono>

namespace sondrift::core {

double SteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ManualClock::setNow(double seconds) {
    double current = now_.load();
    // A failed compare-exchange reloads current; the loop stops once the stored time has reached
    // the requested seconds.
    while (seconds > current && !now_.compare_exchange_weak(current, seconds)) {
    }
}

}  // namespace sondrift::core
