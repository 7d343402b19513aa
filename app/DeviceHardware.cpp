/*
 * Reads machine facts from uname and the os-release files. osReleaseName scans the text line by
 * line, keeping the last PRETTY_NAME and NAME values, unquoted. systemVersion tries two os-release
 * paths in turn and joins the system name found with the kernel's name and release. A failing
 * uname yields empty text.
 */
#include "app/DeviceHardware.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace sondrift::app {
namespace {

// Strips one pair of matching outer quotes and drops each backslash, keeping the character it
// escapes: "a\"b" becomes a"b. Unquoted text passes unchanged.
std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return value;
}

}  // namespace

std::string DeviceHardware::machine() {
    utsname info{};
    if (uname(&info) != 0) return {};
    return info.machine;
}

std::string DeviceHardware::name() {
    utsname info{};
    if (uname(&info) != 0) return {};
    return info.nodename;
}

std::string DeviceHardware::osReleaseName(const std::string& osRelease) {
    std::istringstream lines(osRelease);
    std::string line, pretty, name;
    while (std::getline(lines, line)) {
        // rfind at position 0 is a prefix test; 12 and 5 are the lengths of "PRETTY_NAME=" and
        // "NAME=".
        if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = unquote(line.substr(12));
        if (line.rfind("NAME=", 0) == 0) name = unquote(line.substr(5));
    }
    return pretty.empty() ? name : pretty;
}

std::string DeviceHardware::systemVersion() {
    std::string system;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        system = osReleaseName(text.str());
        // The first file that yields a name wins; a missing or nameless file moves on to the next
        // path.
        if (!system.empty()) break;
    }
    utsname info{};
    std::string kernel = uname(&info) == 0 ? std::string(info.sysname) + " " + info.release : "";
    if (system.empty()) return kernel;
    if (kernel.empty()) return system;
    return system + ", " + kernel;
}

}  // namespace sondrift::app
