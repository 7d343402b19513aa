#pragma once

#include <string>

namespace sondrift::app {

// The machine the application runs on, for the feedback mail's device report. Any thread.
class DeviceHardware {
  public:
    // The hardware model identifier: the machine's architecture as the kernel names it
    // ("x86_64", "aarch64").
    static std::string machine();
    // The name the user gave the machine (its host name).
    static std::string name();
    // The operating system and kernel: "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
    static std::string systemVersion();
    // The PRETTY_NAME of an os-release text (NAME when it has none), unquoted.
    static std::string osReleaseName(const std::string& osRelease);
};

}  // namespace sondrift::app
