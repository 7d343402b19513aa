/*
 * Formats a signed interval in seconds as hours:minutes:seconds.milliseconds text by rounding to
 * whole milliseconds, then splitting them with integer division.
 */
#include "extraction/TimeRepresentation.h"

#include <cmath>
#include <cstdio>

namespace sondrift::extraction {

std::string getTimeRepresentationFromTimeInterval(double seconds) {
    if (!std::isfinite(seconds)) return "0:0:0.000";
    const bool negative = seconds < 0;
    // Whole milliseconds first, so 7.05 s (7.0499999… in binary) reads 7.050.
    const long long total = std::llround(std::fabs(seconds) * 1000.0);
    const long long milliseconds = total % 1000;
    const long long wholeSeconds = total / 1000;
    char text[64];
    // E.g. 3725.5 s gives total 3725500, which prints 1:2:5.500; -0.0004 s rounds to total 0 and
    // prints no minus.
    std::snprintf(text, sizeof text, "%s%lld:%lld:%lld.%03lld", negative && total > 0 ? "-" : "",
                  wholeSeconds / 3600, wholeSeconds / 60 % 60, wholeSeconds % 60, milliseconds);
    return text;
}

}  // namespace sondrift::extraction
