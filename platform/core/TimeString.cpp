/*
 * Formats a duration in seconds as m:ss below an hour and h:mm:ss from an hour on, truncating to
 * whole seconds.
 */
#include "platform/core/TimeString.h"

#include <cmath>
#include <cstdio>

namespace sondrift::core {

std::string stringFromTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "0:00";
    double whole = std::floor(seconds);
    // Room for the digits of the hours of any finite double.
    char text[400];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "0:%02d", static_cast<int>(whole));
        return text;
    }
    // Worked in doubles rather than integers so that no duration can overflow a conversion.
    double minutes = std::floor(whole / 60);
    int secs = static_cast<int>(std::fmod(whole, 60));
    if (minutes <= 59) {
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(minutes), secs);
        return text;
    }
    // For 3725 seconds: minutes 62, secs 5, then hours 1 and mins 2, giving "1:02:05".
    double hours = std::floor(minutes / 60);
    int mins = static_cast<int>(std::fmod(minutes, 60));
    std::snprintf(text, sizeof text, "%.0f:%02d:%02d", hours, mins, secs);
    return text;
}

}  // namespace sondrift::core
