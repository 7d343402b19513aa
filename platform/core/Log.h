#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sondrift::core {

// The platform's log call: one printf-style line to the standard error stream, like the
// phone's system log. Tests capture the lines with LogCapture.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line printed to the standard error stream as it stands, with no prefix.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, every logged line is also recorded here (any thread).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& text) const;
};

}  // namespace sondrift::core
