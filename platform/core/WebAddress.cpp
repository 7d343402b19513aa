/*
 * Decides whether a web address may be shown, first by its spelling and then, for host names, by
 * what they resolve to. parse splits an http or https address into a scheme, a lower-cased host, a
 * port and the rest. isPublicHost then treats the host in one of three ways: as IPv6 text, as an
 * IPv4 address in any form a browser's URL parser accepts, or as a dotted name checked against
 * single labels and local-only suffixes. checkDestination adds resolution through resolve, which
 * tries the installed resolver, then the "hostAddresses" setting, then getaddrinfo. The resolver
 * is shared state guarded by resolverMutex.
 */
#include "platform/core/WebAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/Config.h"

namespace sondrift::core {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Empty pieces are kept: "a..b" gives "a", "", "b", and text without the separator gives one
// piece. The result is never empty, which endsInNumber relies on when it calls labels.back().
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool allOf(std::string_view text, bool (*test)(char)) {
    for (char c : text)
        if (!test(c)) return false;
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}
bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// One part of a browser's IPv4 host: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> ipv4Part(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int base = 10;
    // Only lower-case "0x" and lower-case hex digits are recognised, because parse has already
    // lower-cased the host. A bare "0x" counts as zero.
    if (part.size() >= 2 && part[0] == '0' && part[1] == 'x') {
        part.remove_prefix(2);
        base = 16;
        if (part.empty()) return 0;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        base = 8;
    }
    bool (*valid)(char) = base == 16 ? isHexDigit : base == 8 ? isOctalDigit : isDigit;
    if (!allOf(part, valid)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        // For hex, 'a' to 'f' map to 10 to 15. Non-hex characters were already rejected by allOf
        // above.
        int digit = isDigit(c) ? c - '0' : c - 'a' + 10;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the 64-bit value never overflows: at most 0xFFFFFFFF times
        // 16 plus 15.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return value;
}

// A host whose last label is a number is an IPv4 address to a browser, in any of the forms
// its URL parser takes ("127.1", "2130706433", "0x7f.0.0.1"); nothing when it is not one.
bool endsInNumber(const std::vector<std::string_view>& labels) {
    std::string_view last = labels.back();
    if (last.empty()) return false;
    // A bare "0x" also counts as numeric here, matching ipv4Part, which reads it as zero.
    if (allOf(last, isDigit)) return true;
    return last.size() >= 2 && last[0] == '0' && last[1] == 'x' &&
           allOf(last.substr(2), isHexDigit);
}

std::optional<std::uint32_t> browserIPv4(const std::vector<std::string_view>& labels) {
    // Five or more parts ("1.2.3.4.5") cannot form an address, so isPublicHost refuses such a host
    // outright.
    if (labels.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto label : labels) {
        auto number = ipv4Part(label);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // The last number fills all the bytes the earlier parts leave. With two parts ("127.1")
    // lastBytes is 3, so the last number must be below 2^24; with one part it may use all four
    // bytes.
    const unsigned lastBytes = 5 - static_cast<unsigned>(numbers.size());
    if (numbers.back() >= (1ull << (8 * lastBytes))) return std::nullopt;
    std::uint64_t address = numbers.back();
    // Part i lands in byte 3 - i: "127.1" becomes (127 << 24) + 1 = 0x7F000001.
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

bool inRange(std::uint32_t address, std::uint32_t network, unsigned prefix) {
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    std::uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    return (address & mask) == (network & mask);
}

bool isPublicIPv4(std::uint32_t a) {
    struct Range {
        std::uint32_t network;
        unsigned prefix;
    };
    static constexpr Range kRefused[] = {
        {0x00000000, 8},   // "this" network, unspecified
        {0x0A000000, 8},   // private
        {0x64400000, 10},  // shared address space (carrier-grade NAT)
        {0x7F000000, 8},   // loopback
        {0xA9FE0000, 16},  // link-local
        {0xAC100000, 12},  // private
        {0xC0000000, 24},  // protocol assignments
        {0xC0A80000, 16},  // private
        {0xC6120000, 15},  // benchmarking
        {0xE0000000, 4},   // multicast
        {0xF0000000, 4},   // reserved and broadcast
    };
    for (const auto& range : kRefused)
        if (inRange(a, range.network, range.prefix)) return false;
    return true;
}

bool isPublicIPv6(std::string_view text) {
    std::array<unsigned char, 16> bytes{};
    // inet_pton needs a NUL-terminated string, hence the copy. Text it cannot read counts as not
    // public.
    if (inet_pton(AF_INET6, std::string(text).c_str(), bytes.data()) != 1) return false;
    auto ipv4At = [&bytes](size_t at) {
        return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
               (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
    };
    bool zero96 = true;
    for (size_t i = 0; i < 12; ++i) zero96 = zero96 && bytes[i] == 0;
    if (zero96) return false;  // unspecified, loopback and the old IPv4-compatible forms
    bool mapped = true;
    // Ten zero bytes followed by FF FF is the IPv4-mapped form (::ffff:a.b.c.d); its last four
    // bytes are judged as IPv4.
    for (size_t i = 0; i < 10; ++i) mapped = mapped && bytes[i] == 0;
    if (mapped && bytes[10] == 0xFF && bytes[11] == 0xFF) return isPublicIPv4(ipv4At(12));
    // The well-known NAT64 prefix carries an IPv4 address in its last four bytes.
    static constexpr unsigned char kNat64[12] = {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
    bool nat64 = true;
    for (size_t i = 0; i < 12; ++i) nat64 = nat64 && bytes[i] == kNat64[i];
    if (nat64) return isPublicIPv4(ipv4At(12));
    if ((bytes[0] & 0xFE) == 0xFC) return false;                     // unique local
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80) return false;  // link-local
    if (bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0) return false;  // old site-local
    if (bytes[0] == 0xFF) return false;                               // multicast
    return true;
}

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_';
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isPublicHost(std::string_view host) {
    if (host.empty()) return false;
    // parse has already removed brackets and the port, so any colon left means IPv6 text.
    if (host.find(':') != std::string_view::npos) return isPublicIPv6(host);
    // One trailing dot names the same host.
    if (host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    auto labels = split(host, '.');
    if (endsInNumber(labels)) {
        auto address = browserIPv4(labels);
        return address && isPublicIPv4(*address);
    }
    if (labels.size() < 2) return false;  // "localhost", "router", intranet names
    for (auto label : labels)
        if (label.empty() || !allOf(label, isNameCharacter)) return false;
    static constexpr std::string_view kLocalOnly[] = {"localhost", "local", "internal",
                                                      "home.arpa"};
    for (auto reserved : kLocalOnly) {
        // This catches both the reserved name itself and any name under it ("printer.local",
        // "nas.home.arpa"), but not "mylocal.org", because the suffix must follow a dot.
        if (host == reserved || endsWith(host, std::string(".") + std::string(reserved)))
            return false;
    }
    return true;
}

std::mutex resolverMutex;
// A function-local static holds the installed resolver. Reads and writes go through resolverMutex.
WebAddress::Resolver& installedResolver() {
    static WebAddress::Resolver resolver;
    return resolver;
}

// The addresses the setting "hostAddresses" lists for a host, if it lists any.
std::optional<std::vector<std::string>> listedAddresses(const std::string& host) {
    auto setting = Config::string("hostAddresses");
    if (!setting) return std::nullopt;
    std::vector<std::string> found;
    bool listed = false;
    std::string entry;
    // Each entry is split at its first '='. The name is lower-cased and stripped of trailing dots
    // before being compared; the address is kept as written.
    auto take = [&] {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            std::string name;
            for (char c : entry.substr(0, equals)) name += lower(c);
            while (!name.empty() && name.back() == '.') name.pop_back();
            if (name == host) {
                listed = true;
                // "name=" lists a name that cannot be found.
                if (equals + 1 < entry.size()) found.push_back(entry.substr(equals + 1));
            }
        }
        entry.clear();
    };
    for (char c : *setting) {
        if (c == ' ' || c == ',' || c == '\t' || c == '\n')
            take();
        else
            entry += c;
    }
    // Flushes the last entry, which has no separator after it.
    take();
    if (!listed) return std::nullopt;
    return found;
}

std::optional<std::vector<std::string>> systemAddresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM keeps getaddrinfo from repeating each address once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answers = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &answers) != 0 || !answers)
        return std::nullopt;
    std::vector<std::string> found;
    for (addrinfo* a = answers; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text,
                        sizeof text);
        else if (a->ai_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text,
                        sizeof text);
        // Entries of other families leave text empty and are skipped. If none remain, the host
        // counts as unresolved.
        if (text[0]) found.emplace_back(text);
    }
    ::freeaddrinfo(answers);
    if (found.empty()) return std::nullopt;
    return found;
}

}  // namespace

std::string WebAddress::percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Reserving the worst case (every byte becomes three characters) avoids regrowing the string.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<WebAddress::Parts> WebAddress::parse(std::string_view address) {
    // Blanks, control characters and bytes outside ASCII are not part of a written address;
    // a browser would drop or convert some of them, so the address would not be the one
    // checked here.
    for (char ch : address) {
        auto c = static_cast<unsigned char>(ch);
        // A browser treats '\' like '/' in http addresses, which would move where the host ends.
        if (c <= 0x20 || c >= 0x7F || ch == '\\') return std::nullopt;
    }
    size_t colon = address.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    Parts parts;
    for (char c : address.substr(0, colon)) parts.scheme += lower(c);
    if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
    std::string_view rest = address.substr(colon + 3);
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    parts.rest = end == std::string_view::npos ? std::string() : std::string(rest.substr(end));
    // '@' introduces user information and '%' a percent-encoded host; either could make a browser
    // reach a different host than the one checked.
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        authority.find('%') != std::string_view::npos)
        return std::nullopt;

    std::string_view host;
    std::string_view port;
    // "[::1]:8080" gives host "::1" and port "8080". Anything after ']' other than ":port" is
    // refused.
    if (authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
        // Brackets must hold IPv6 text, so "[example.org]" is refused.
        if (host.find(':') == std::string_view::npos) return std::nullopt;
    } else {
        size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) port = authority.substr(portColon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    for (char c : host) parts.host += lower(c);
    // An empty port ("example.org:") is accepted and leaves parts.port unset.
    if (authority.find(':') != std::string_view::npos && !port.empty()) {
        // At most five digits keeps stoi in range. Leading zeros pass: "00080" becomes 80.
        if (port.size() > 5 || !allOf(port, isDigit)) return std::nullopt;
        int number = std::stoi(std::string(port));
        if (number < 1 || number > 65535) return std::nullopt;
        parts.port = number;
    }
    return parts;
}

bool WebAddress::isPublicWebAddress(std::string_view address) {
    auto parts = parse(address);
    return parts && isPublicHost(parts->host);
}

bool WebAddress::isPublicIPAddress(std::string_view address) {
    if (address.find(':') != std::string_view::npos) return isPublicIPv6(address);
    in_addr ipv4{};
    if (::inet_pton(AF_INET, std::string(address).c_str(), &ipv4) != 1) return false;
    // s_addr is in network byte order; ntohl gives the host-order value the range table is written
    // in.
    return isPublicIPv4(ntohl(ipv4.s_addr));
}

void WebAddress::setResolver(Resolver resolver) {
    std::lock_guard lock(resolverMutex);
    installedResolver() = std::move(resolver);
}

std::optional<std::vector<std::string>> WebAddress::resolve(const std::string& host) {
    Resolver resolver;
    {
        std::lock_guard lock(resolverMutex);
        // The resolver is copied under the lock and called outside it, so a slow lookup does not
        // block setResolver or other lookups.
        resolver = installedResolver();
    }
    if (resolver) return resolver(host);
    if (auto listed = listedAddresses(host)) {
        // A "name=" entry lists the host with no addresses, so the host is treated as not found
        // and the system is not asked.
        if (listed->empty()) return std::nullopt;
        return listed;
    }
    return systemAddresses(host);
}

std::string WebAddress::notLoadedReason() {
    return "This page could not be loaded: you may be offline.";
}

std::optional<std::string> WebAddress::refusalBySpelling(std::string_view address) {
    auto parts = parse(address);
    if (!parts) return "This address cannot be shown: only web pages (http and https) can.";
    if (!isPublicHost(parts->host))
        return "This page is not shown: " + parts->host +
               " is on this computer or its local network, not the public web.";
    return std::nullopt;
}

WebAddress::Destination WebAddress::checkDestination(std::string_view address) {
    Destination destination;
    if (auto refusal = refusalBySpelling(address)) {
        destination.reason = *refusal;
        return destination;
    }
    // parse cannot fail here: refusalBySpelling already parsed the same address successfully.
    std::string host = parse(address)->host;
    // A numeric host is its own address; a name is looked up.
    if (host.find(':') != std::string::npos || endsInNumber(split(host, '.'))) {
        destination.allowed = true;
        return destination;
    }
    while (!host.empty() && host.back() == '.') host.pop_back();
    const auto addresses = resolve(host);
    if (!addresses || addresses->empty()) {
        destination.reason =
            "This page could not be loaded: " + host + " cannot be found. You may be offline.";
        return destination;
    }
    for (const std::string& resolved : *addresses) {
        // One local address among the results is enough to refuse the whole host.
        if (!isPublicIPAddress(resolved)) {
            destination.reason = "This page is not shown: " + host + " leads to " + resolved +
                                 ", an address on this computer or its local network, not the "
                                 "public web.";
            return destination;
        }
    }
    destination.allowed = true;
    return destination;
}

std::optional<std::string> WebAddress::siteBase(std::string_view setting) {
    std::string base(setting);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!isPublicWebAddress(base)) return std::nullopt;
    return base;
}

}  // namespace sondrift::core
