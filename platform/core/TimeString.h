#pragma once

#include <string>

namespace sondrift::core {

// A duration in seconds as clock text, whole seconds truncated: "0:07", "1:15", "59:59",
// "1:02:05", "24:00:00". Minutes carry no leading zero below an hour, hours never do.
// Anything that is not a duration (negative, not a number, infinite) reads "0:00"; very long
// durations keep counting hours without overflowing.
std::string stringFromTime(double seconds);

}  // namespace sondrift::core
