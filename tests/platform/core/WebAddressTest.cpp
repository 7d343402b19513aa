#include "platform/core/WebAddress.h"

#include <gtest/gtest.h>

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

TEST(WebAddressTest, ASiteSettingBecomesTheBaseOfItsPages) {
    EXPECT_EQ(WebAddress::siteBase("https://example.org/"), "https://example.org");
    EXPECT_EQ(WebAddress::siteBase("https://example.org//"), "https://example.org");
    EXPECT_EQ(WebAddress::siteBase("https://example.org/app"), "https://example.org/app");
    EXPECT_FALSE(WebAddress::siteBase("http://127.0.0.1/"));
    EXPECT_FALSE(WebAddress::siteBase("example.org"));
}

}  // namespace
}  // namespace sondrift::core
