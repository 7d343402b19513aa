/*
 * Gathers the bundle, machine, locale and screen facts into a DeviceReport and formats them as
 * labelled body lines. mailtoURL then wraps recipient, subject and body in a mailto: address. The
 * body uses bare line breaks, and mailtoURL turns them into CRLF before percent-encoding. The
 * country is the territory part of the first non-empty locale variable.
 */
#include "app/FeedbackMail.h"

#include <cmath>
#include <cstdlib>

#include "app/BundleInfo.h"
#include "app/DeviceHardware.h"
#include "platform/core/WebAddress.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace sondrift::app {
namespace {

// The bundle carries one localization, English, so it is the one the user gets.
constexpr const char* kBundleLocalization = "en";

std::string environmentLocale() {
    // LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG; set but empty
    // variables are skipped.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

const char* orientationName(ui::InterfaceOrientation orientation) {
    switch (orientation) {
        case ui::InterfaceOrientation::Portrait:
            return "Portrait";
        case ui::InterfaceOrientation::PortraitUpsideDown:
            return "PortraitUpsideDown";
        case ui::InterfaceOrientation::LandscapeLeft:
            return "LandscapeLeft";
        case ui::InterfaceOrientation::LandscapeRight:
            return "LandscapeRight";
        case ui::InterfaceOrientation::Unknown:
            return "Unknown";
    }
    // A value outside the listed cases yields null, and body() then leaves out the orientation
    // line.
    return nullptr;
}

bool hasControlCharacter(const std::string& text) {
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes below a space, and DEL, count as control characters.
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

FeedbackMail::DeviceReport FeedbackMail::currentDevice() {
    DeviceReport report;
    report.appName = BundleInfo::displayName();
    report.appVersion = BundleInfo::version();
    report.machine = DeviceHardware::machine();
    report.deviceName = DeviceHardware::name();
    report.systemVersion = DeviceHardware::systemVersion();
    report.language = kBundleLocalization;
    report.countryCode = countryCode(environmentLocale());
    report.screenWidth = ui::Window::main().bounds().width();
    report.screenHeight = ui::Window::main().bounds().height();
    report.orientation = ui::Application::shared().deviceOrientation();
    return report;
}

std::string FeedbackMail::body(const DeviceReport& report) {
    std::string text = "\n";
    auto line = [&text](const std::string& value) { text += "\n" + value; };
    line("App name: " + report.appName);
    line("App version: " + report.appVersion);
    line("User's device: " + report.machine);
    line("Device name: " + report.deviceName);
    line("iOS version: " + report.systemVersion);
    line("User's language: " + report.language);
    line("User's country code: " + report.countryCode);
    if (report.carrier) line("Carrier: " + *report.carrier);
    // Sizes are truncated toward zero: a width of 390.9 shows as "390".
    line("Screen resolution: " + std::to_string(static_cast<int>(std::trunc(report.screenWidth))) +
         " x " + std::to_string(static_cast<int>(std::trunc(report.screenHeight))));
    if (const char* name = orientationName(report.orientation))
        line(std::string("Device orientation: ") + name);
    return text;
}

std::optional<std::string> FeedbackMail::mailtoURL(const std::string& recipient,
                                                   const std::string& subject,
                                                   const std::string& body) {
    // The split is at the last '@', so "a@b@c" has local part "a@b" and domain "c". No '@', or one
    // at either end, is rejected, and so are control characters and spaces.
    size_t at = recipient.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == recipient.size() ||
        hasControlCharacter(recipient) || recipient.find(' ') != std::string::npos)
        return std::nullopt;
    // Line breaks in a mailto: body are CRLF.
    std::string crlf;
    for (size_t i = 0; i < body.size(); ++i) {
        // A '\n' already preceded by '\r' is left alone: "a\nb" becomes "a\r\nb" and "a\r\nb" is
        // unchanged.
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r')) crlf += '\r';
        crlf += body[i];
    }
    using core::WebAddress;
    // The local part and domain are encoded separately, so the joining '@' stays literal.
    return "mailto:" + WebAddress::percentEncode(recipient.substr(0, at)) + "@" +
           WebAddress::percentEncode(recipient.substr(at + 1)) +
           "?subject=" + WebAddress::percentEncode(subject) +
           "&body=" + WebAddress::percentEncode(crlf);
}

std::string FeedbackMail::countryCode(const std::string& localeName) {
    // language[_TERRITORY][.codeset][@modifier]
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    size_t underscore = name.find('_');
    if (underscore == std::string::npos) return {};
    return name.substr(underscore + 1);
}

}  // namespace sondrift::app
