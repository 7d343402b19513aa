#pragma once

#include <string>

namespace sondrift::extraction {

// A time interval as the extraction screen and the audio editor show it: hours, minutes and
// seconds without leading zeros and the milliseconds with three digits, "0:1:5.250" for
// 65.25 s. The milliseconds are rounded to the nearest; a negative interval (a mark out set
// before the mark in) carries one leading minus, "-0:0:7.200". Anything that is not a
// number reads "0:0:0.000".
std::string getTimeRepresentationFromTimeInterval(double seconds);

}  // namespace sondrift::extraction
