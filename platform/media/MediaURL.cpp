#include "platform/media/MediaURL.h"

#include <cctype>

#include "platform/media/MusicLibrary.h"

namespace sondrift::media {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on a '%' without two hex digits after it, so "a%4" or "%zz" yields nothing rather than a
// half-decoded path; "%20" becomes a space.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') return std::nullopt;  // a NUL would cut the path short
        out += decoded;
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> MediaURL::pathFromURL(const std::string& url) {
    if (url.empty()) return std::nullopt;
    if (url.rfind("file://", 0) == 0) {
        std::string rest = url.substr(7);
        // "file://localhost/path" names the same file as "file:///path".
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        // Any other host (text not starting with a slash) is refused.
        if (rest.empty() || rest[0] != '/') return std::nullopt;
        auto decoded = percentDecoded(rest);
        if (!decoded) return std::nullopt;
        return std::filesystem::path(*decoded);
    }
    if (url.rfind("ipod-library://", 0) == 0) {
        auto id = MusicLibrary::persistentIDFromURL(url);
        if (!id) return std::nullopt;
        auto item = MusicLibrary::shared().itemWithPersistentID(*id);
        if (!item) return std::nullopt;
        return item->path;
    }
    // Anything else with a scheme ("http:", "data:") is not a file.
    auto colon = url.find(':');
    auto slash = url.find('/');
    // A colon before any slash starts a scheme only when the text before it is a letter followed
    // by letters, digits, '+', '-' or '.'; "C:x" is refused as a scheme, whereas "./a:b" stays a
    // path because its slash comes first.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        bool scheme = colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
        for (std::size_t i = 0; scheme && i < colon; ++i) {
            unsigned char c = static_cast<unsigned char>(url[i]);
            scheme = std::isalnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (scheme) return std::nullopt;
    }
    return std::filesystem::path(url);
}

std::string MediaURL::fileURLWithPath(const std::filesystem::path& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        // Each other byte becomes '%' and two hex digits from its high and low nibbles, so a space
        // (0x20) gives "%20".
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace sondrift::media
