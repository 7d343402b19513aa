#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrift::core {

// Web addresses: percent-encoding, and the one check that decides whether an address may be
// shown in a web view or opened for the user.
//
// A web view is drawn by the display's page, which itself is served from loopback; a framed
// page that reached loopback or the local network could talk to the display or to devices
// the user never meant to expose. So only http and https addresses of public hosts pass:
// never a loopback, private, link-local, shared, multicast or unspecified address, never a
// single-label name and never a name the DNS reserves for local use ("localhost", ".local",
// ".internal", ".home.arpa"). Host forms that a browser would quietly turn into such an
// address (numeric or hexadecimal IPv4 forms, percent-encoded or non-ASCII host names, user
// information before the host) are refused as well. isPublicWebAddress checks the spelling
// only; checkDestination also resolves the host and refuses a name that leads to such an
// address ("localtest.me", "127.0.0.1.nip.io" and the like). Any thread.
class WebAddress {
  public:
    // Every byte except the unreserved characters of RFC 3986 (ASCII letters, digits, "-",
    // ".", "_", "~") as "%XX" with upper-case hexadecimal digits: "a b&c" → "a%20b%26c".
    static std::string percentEncode(std::string_view text);

    struct Parts {
        std::string scheme;  // "http" or "https", lower case
        std::string host;    // lower case; an IPv6 address without its brackets
        std::optional<int> port;
        std::string rest;  // the path, query and fragment as written ("" or from "/", "?", "#")
    };
    // An absolute http or https address split into its parts; nothing for anything else or
    // for an address whose authority is not a plain host with an optional port.
    static std::optional<Parts> parse(std::string_view address);

    // An http or https address of a public host (see above).
    static bool isPublicWebAddress(std::string_view address);

    // A site setting ("https://example.org" or "https://example.org/") as the base that a
    // path is appended to ("https://example.org"): trailing slashes go. Nothing when the
    // setting is not a public web address.
    static std::optional<std::string> siteBase(std::string_view setting);

    // A numeric IPv4 or IPv6 address that is public (see above); false for anything else.
    static bool isPublicIPAddress(std::string_view address);

    // Whether an address may be shown or opened, and if not, why, in words for the screen.
    struct Destination {
        bool allowed = false;
        std::string reason;  // "" when allowed
    };
    // Why an address is refused by its spelling alone (not http or https, or not a public
    // host), in words; nothing when its spelling passes. Never resolves: any thread.
    static std::optional<std::string> refusalBySpelling(std::string_view address);
    // The spelling check, then the host resolved: refused when it cannot be resolved or when
    // any of its addresses is not public (a name that leads both to a public and to a local
    // address is refused too). Blocks while the resolver works: never on the main thread.
    static Destination checkDestination(std::string_view address);
    // The words for a page that could not be loaded.
    static std::string notLoadedReason();

    // A host name to its addresses in numeric form; nothing when it cannot be resolved.
    using Resolver =
        std::function<std::optional<std::vector<std::string>>(const std::string& host)>;
    // Replaces the resolver (tests); an empty one restores the default, which takes a name
    // listed in the setting "hostAddresses" from there ("name=address" entries separated by
    // blanks or commas, as in a hosts file; "name=" for a name that cannot be found) and asks
    // the system for any other.
    static void setResolver(Resolver resolver);
    static std::optional<std::vector<std::string>> resolve(const std::string& host);
};

}  // namespace sondrift::core
