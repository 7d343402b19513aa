#pragma once

#include <optional>
#include <string>

#include "platform/ui/InterfaceOrientation.h"

namespace sondrift::app {

// The feedback mail: its subject, the device report that is its body, and the mailto:
// address (RFC 6068) that hands it to the user's mail program. Any thread, except
// currentDevice(), which reads the window and the application on the main thread.
class FeedbackMail {
  public:
    static constexpr const char* kSubject = "Feedback & Suggestions";

    struct DeviceReport {
        std::string appName;
        std::string appVersion;
        std::string machine;
        std::string deviceName;
        std::string systemVersion;
        std::string language;
        std::string countryCode;
        // The cellular provider's name; a desktop has none, so the line is left out.
        std::optional<std::string> carrier;
        double screenWidth = 0;  // points
        double screenHeight = 0;
        ui::InterfaceOrientation orientation = ui::InterfaceOrientation::Unknown;
    };

    // The facts of this process and machine: the bundle's name and version, uname, the
    // os-release name, the locale of the environment, the screen and the device orientation.
    static DeviceReport currentDevice();

    // The body: the report's lines in order, each begun by a line break and the first by
    // two, so that the user can write above them.
    static std::string body(const DeviceReport& report);

    // "mailto:<recipient>?subject=<subject>&body=<body>" with every part percent-encoded as
    // UTF-8 (line breaks as "%0D%0A"); nothing when the recipient is not an address of the
    // form local@domain.
    static std::optional<std::string> mailtoURL(const std::string& recipient,
                                                const std::string& subject,
                                                const std::string& body);

    // The country of a locale name ("de_DE.UTF-8@euro" → "DE"; "C" → "").
    static std::string countryCode(const std::string& localeName);
};

}  // namespace sondrift::app
