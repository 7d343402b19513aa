/*
 * Writes formatted lines to standard error under one mutex. While any LogCapture is alive, it also
 * keeps each line's text in one shared list that captures read. Captures nest by count, and the
 * list lives from the first capture until the last one ends.
 */
#include "platform/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace sondrift::core {
namespace {

std::mutex gMutex;
int gCaptures = 0;
std::vector<std::string>* gLines = nullptr;

std::string vformat(const char* format, va_list args) {
    va_list copy;
    // The first vsnprintf uses up its va_list only to measure the text, so it works on a copy and
    // args stays fresh for the real write.
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error or an empty result gives an empty string.
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    // size + 1 leaves room for the terminating NUL, which lands in the string's own buffer.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void record(const std::string& text) {
    if (gCaptures > 0 && gLines) gLines->push_back(text);
}

}  // namespace

void logLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::lock_guard lock(gMutex);
    std::fprintf(stderr, "%s sondrift: %s\n", stamp, text.c_str());
    // The captured text has no stamp or prefix, so tests match the message itself.
    record(text);
}

void printError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    std::lock_guard lock(gMutex);
    std::fputs(text.c_str(), stderr);
    // A newline is added only when the text lacks one.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    record(text);
}

LogCapture::LogCapture() {
    std::lock_guard lock(gMutex);
    if (gCaptures++ == 0) gLines = new std::vector<std::string>();
}

LogCapture::~LogCapture() {
    std::lock_guard lock(gMutex);
    if (--gCaptures == 0) {
        delete gLines;
        gLines = nullptr;
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(gMutex);
    return gLines ? *gLines : std::vector<std::string>{};
}

bool LogCapture::contains(const std::string& text) const {
    for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace sondrift::core
