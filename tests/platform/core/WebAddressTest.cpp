#include "platform/core/WebAddress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/TestEnvironment.h"

namespace sondrift::core {
namespace {

TEST(WebAddressTest, PercentEncodingKeepsOnlyTheUnreservedCharacters) {
    EXPECT_EQ(WebAddress::percentEncode("AC/DC & Queen #1 café"),
              "AC%2FDC%20%26%20Queen%20%231%20caf%C3%A9");
    EXPECT_EQ(WebAddress::percentEncode("a-b.c_d~e"), "a-b.c_d~e");
    EXPECT_EQ(WebAddress::percentEncode("?=+%\r\n@:"), "%3F%3D%2B%25%0D%0A%40%3A");
    EXPECT_EQ(WebAddress::percentEncode(std::string("\0\xff", 2)), "%00%FF");
    EXPECT_EQ(WebAddress::percentEncode(""), "");
}

TEST(WebAddressTest, ParsesHttpAndHttpsAddresses) {
    auto parts = WebAddress::parse("HTTPS://Example.ORG:8443/a/b?q=1#top");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "example.org");
    EXPECT_EQ(parts->port, 8443);
    EXPECT_EQ(parts->rest, "/a/b?q=1#top");

    auto bare = WebAddress::parse("http://example.org");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->port);
    EXPECT_EQ(bare->rest, "");

    auto v6 = WebAddress::parse("http://[2001:db8::1]:80/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "2001:db8::1");
}

// Only public http and https hosts pass; every way a browser could be led to loopback, the
// local network or a local name is refused.
TEST(WebAddressTest, OnlyPublicWebAddressesPass) {
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://www.example.org/", true},
        {"http://example.org/results?search_query=a%20b", true},
        {"https://sub.domain.example.co.uk:8443/path", true},
        {"https://example.org./", true},
        {"http://93.184.216.34/", true},
        {"http://[2606:2800:220:1:248:1893:25c8:1946]/", true},
        {"http://xn--caf-dma.example/", true},
        // Not the web.
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.org/", false},
        {"mailto:someone@example.org", false},
        {"//example.org/", false},
        {"example.org", false},
        {"", false},
        // Loopback and local names.
        {"http://localhost/", false},
        {"http://LOCALHOST:8080/", false},
        {"http://localhost./", false},
        {"http://app.localhost/", false},
        {"http://printer.local/", false},
        {"http://service.internal/", false},
        {"http://router.home.arpa/", false},
        {"http://intranet/", false},
        {"http://127.0.0.1:4000/api/screen", false},
        {"http://127.1/", false},
        {"http://2130706433/", false},
        {"http://0x7f000001/", false},
        {"http://0x7f.0.0.1/", false},
        {"http://0177.0.0.1/", false},
        {"http://0/", false},
        {"http://0.0.0.0/", false},
        {"http://[::1]/", false},
        {"http://[::]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://[::ffff:7f00:1]/", false},
        {"http://[64:ff9b::7f00:1]/", false},
        // Private, shared, link-local and other non-public ranges.
        {"http://10.1.2.3/", false},
        {"http://172.16.0.1/", false},
        {"http://172.31.255.255/", false},
        {"http://192.168.1.1/", false},
        {"http://169.254.169.254/latest/meta-data/", false},
        {"http://100.64.0.1/", false},
        {"http://224.0.0.1/", false},
        {"http://255.255.255.255/", false},
        {"http://[fd00::1]/", false},
        {"http://[fe80::1]/", false},
        {"http://[ff02::1]/", false},
        // Just outside the private ranges.
        {"http://172.32.0.1/", true},
        {"http://11.0.0.1/", true},
        // Host forms a browser rewrites, and user information before the host.
        {"http://example.org@127.0.0.1/", false},
        {"http://user:pass@example.org/", false},
        {"http://127%2E0.0.1/", false},
        {"http://exa mple.org/", false},
        {"http://example.org\\@127.0.0.1/", false},
        {"http://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", false},
        {"http://256.1.1.1/", false},
        {"http://1.2.3.4.5/", false},
        {"http://09.1.1.1/", false},
        {"http://example.org:0/", false},
        {"http://example.org:65536/", false},
        {"http://example.org:http/", false},
        {"http://[::1/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(WebAddress::isPublicWebAddress(c.address), c.allowed);
    }
}

// Where a name leads decides: a resolver stands in for the network.
TEST(WebAddressTest, ANameIsRefusedWhenAnyOfItsAddressesIsNotPublic) {
    TestEnvironment env;
    const std::map<std::string, std::vector<std::string>> answers = {
        {"localhost.localdomain", {"127.0.0.1"}},
        {"localtest.me", {"127.0.0.1", "::1"}},
        {"127.0.0.1.nip.io", {"127.0.0.1"}},
        {"lvh.me", {"127.0.0.1"}},
        {"six.example.org", {"::1"}},
        {"mapped.example.org", {"::ffff:127.0.0.1"}},
        {"lan.example.org", {"192.168.1.20"}},
        {"ten.example.org", {"10.0.0.5"}},
        {"ula.example.org", {"fd12:3456::1"}},
        {"link.example.org", {"169.254.169.254"}},
        {"linksix.example.org", {"fe80::1"}},
        {"zero.example.org", {"0.0.0.0"}},
        {"unspecified.example.org", {"::"}},
        {"split.example.org", {"93.184.216.34", "10.0.0.1"}},
        {"garbage.example.org", {"not an address"}},
        {"www.example.org", {"93.184.216.34", "2606:2800:220:1:248:1893:25c8:1946"}},
    };
    WebAddress::setResolver([&](const std::string& host) -> std::optional<std::vector<std::string>> {
        auto found = answers.find(host);
        if (found == answers.end()) return std::nullopt;
        return found->second;
    });
    struct Case {
        const char* address;
        bool allowed;
        const char* words;
    };
    const Case cases[] = {
        {"http://localhost.localdomain/", false, "localhost.localdomain leads to 127.0.0.1"},
        {"http://localtest.me:4000/", false, "localtest.me leads to 127.0.0.1"},
        {"http://127.0.0.1.nip.io/", false, "127.0.0.1.nip.io leads to 127.0.0.1"},
        {"https://LVH.me./", false, "lvh.me leads to 127.0.0.1"},
        {"https://six.example.org/", false, "leads to ::1"},
        {"https://mapped.example.org/", false, "leads to ::ffff:127.0.0.1"},
        {"https://lan.example.org/", false, "leads to 192.168.1.20"},
        {"https://ten.example.org/", false, "leads to 10.0.0.5"},
        {"https://ula.example.org/", false, "leads to fd12:3456::1"},
        {"https://link.example.org/", false, "leads to 169.254.169.254"},
        {"https://linksix.example.org/", false, "leads to fe80::1"},
        {"https://zero.example.org/", false, "leads to 0.0.0.0"},
        {"https://unspecified.example.org/", false, "leads to ::,"},
        {"https://split.example.org/", false, "leads to 10.0.0.1"},
        {"https://garbage.example.org/", false, "leads to not an address"},
        {"https://nowhere.example.org/", false,
         "This page could not be loaded: nowhere.example.org cannot be found. You may be "
         "offline."},
        {"http://localhost/", false, "localhost is on this computer or its local network"},
        {"ftp://example.org/", false, "only web pages (http and https)"},
        // Refused by its spelling before any name is looked up.
        {"http://[::1]/", false, "::1 is on this computer"},
        {"https://www.example.org/page", true, ""},
        // A public address needs no resolver.
        {"http://93.184.216.34/", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto destination = WebAddress::checkDestination(c.address);
        EXPECT_EQ(destination.allowed, c.allowed);
        if (c.allowed)
            EXPECT_EQ(destination.reason, "");
        else
            EXPECT_NE(destination.reason.find(c.words), std::string::npos) << destination.reason;
    }
}

// Without a resolver of its own, a name listed in the setting "hostAddresses" leads where the
// setting says, as in a hosts file (for offline use and the browser tests).
TEST(WebAddressTest, TheHostAddressesSettingAnswersForTheNamesItLists) {
    TestEnvironment env;
    WebAddress::setResolver({});
    {
        std::ofstream config(env.home() / "config.json");
        config << R"({"hostAddresses": "Site.Example.org=203.0.113.7, local.example.org=127.0.0.1 )"
               << R"(two.example.org=203.0.113.8 two.example.org=::1 gone.example.org="})";
    }
    EXPECT_EQ(WebAddress::resolve("site.example.org"), (std::vector<std::string>{"203.0.113.7"}));
    EXPECT_EQ(WebAddress::resolve("two.example.org"),
              (std::vector<std::string>{"203.0.113.8", "::1"}));
    EXPECT_TRUE(WebAddress::checkDestination("https://site.example.org/x").allowed);
    EXPECT_FALSE(WebAddress::checkDestination("https://local.example.org/").allowed);
    EXPECT_FALSE(WebAddress::checkDestination("https://two.example.org/").allowed);
    EXPECT_EQ(WebAddress::resolve("gone.example.org"), std::nullopt);
    EXPECT_NE(WebAddress::checkDestination("https://gone.example.org/").reason.find(
                  "gone.example.org cannot be found"),
              std::string::npos);
}

TEST(WebAddressTest, ASiteSettingBecomesTheBaseOfItsPages) {
    EXPECT_EQ(WebAddress::siteBase("https://example.org/"), "https://example.org");
    EXPECT_EQ(WebAddress::siteBase("https://example.org//"), "https://example.org");
    EXPECT_EQ(WebAddress::siteBase("https://example.org/app"), "https://example.org/app");
    EXPECT_FALSE(WebAddress::siteBase("http://127.0.0.1/"));
    EXPECT_FALSE(WebAddress::siteBase("example.org"));
}

}  // namespace
}  // namespace sondrift::core
