/*
 * Tests how a push device token is turned into text and sent to the push server, and how the local
 * device token is made and delivered. PushTokenUpload's static helpers are checked in the order an
 * upload uses them. printedForm groups the bytes as bracketed hex, and hexText strips that to bare
 * hex. serverBase checks the configured server, and makeRequest builds a POST whose URL carries
 * the hex token and whose body carries the printed form. send runs the request as queued work that
 * runUntilIdle drives. The RemoteNotifications tests check that a token is kept per home and that
 * registration answers arrive only when queued work runs.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/core/Log.h"
#include "tests/support/TestEnvironment.h"
#include "platform/services/PushTokenUpload.h"
#include "platform/services/RemoteNotifications.h"

using namespace sondrift;
using services::PushTokenUpload;

namespace {

std::vector<std::uint8_t> countingToken(std::size_t length) {
    std::vector<std::uint8_t> token(length);
    // Each byte is i*7+0xa0 cut to eight bits, so the first bytes are a0, a7, ae, b5, and byte 31
    // wraps from 377 to 121 (0x79). Distinct, known values make the hex checks exact.
    for (std::size_t i = 0; i < length; ++i) token[i] = static_cast<std::uint8_t>(i * 7 + 0xa0);
    return token;
}

}  // namespace

TEST(PushTokenUpload, PrintedFormAndHexTextOfA32ByteToken) {
    auto token = countingToken(32);
    std::string printed = PushTokenUpload::printedForm(token);
    // 32 bytes give 64 hex digits in eight groups of four bytes, so 7 spaces plus two brackets: 64
    // + 7 + 2 = 73.
    ASSERT_EQ(printed.size(), 73u);
    EXPECT_EQ(printed.substr(0, 19), "<a0a7aeb5 bcc3cad1 ");
    EXPECT_EQ(printed.front(), '<');
    EXPECT_EQ(printed.back(), '>');
    EXPECT_EQ(std::count(printed.begin(), printed.end(), ' '), 7);

    // hexText drops the brackets and spaces, leaving the 64 lowercase digits.
    std::string hex = PushTokenUpload::hexText(printed);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 16), "a0a7aeb5bcc3cad1");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(PushTokenUpload, PrintedFormOfShortAndOddTokens) {
    // Groups are four bytes long and the last may be shorter: six bytes give one group of eight
    // digits and one of four, and an empty token gives only the brackets.
    struct Case {
        std::vector<std::uint8_t> token;
        const char* printed;
    } cases[] = {
        {{}, "<>"},
        {{0x01}, "<01>"},
        {{0xde, 0xad, 0xbe, 0xef}, "<deadbeef>"},
        {{0xde, 0xad, 0xbe, 0xef, 0x00, 0x0f}, "<deadbeef 000f>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PushTokenUpload::printedForm(c.token), c.printed);
    }
}

TEST(PushTokenUpload, RedactedFormKeepsOnlyAPrefix) {
    auto token = countingToken(32);
    std::string shown = PushTokenUpload::redacted(token);
    std::string hex = PushTokenUpload::hexText(PushTokenUpload::printedForm(token));
    // The first eight hex digits (four bytes) must appear but not the first nine, so no more than
    // that prefix is shown; the length is given as a byte count.
    EXPECT_NE(shown.find(hex.substr(0, 8)), std::string::npos);
    EXPECT_EQ(shown.find(hex.substr(0, 9)), std::string::npos);
    EXPECT_NE(shown.find("32 bytes"), std::string::npos);
}

TEST(PushTokenUpload, PercentEncodingLeavesOnlyUnreservedCharacters) {
    // Letters, digits and -._~ pass through, and every other byte is percent-encoded: é, two UTF-8
    // bytes C3 A9, becomes %C3%A9.
    EXPECT_EQ(PushTokenUpload::percentEncode("a0Z9-._~"), "a0Z9-._~");
    EXPECT_EQ(PushTokenUpload::percentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

TEST(PushTokenUpload, ServerSettings) {
    struct Case {
        const char* setting;
        const char* base;  // nullptr: refused
    } cases[] = {
        {"push.example.org", "https://push.example.org"},
        {"push.example.org:8443", "https://push.example.org:8443"},
        {"https://push.example.org/", "https://push.example.org"},
        {"HTTPS://push.example.org", "https://push.example.org"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:9", "http://localhost:9"},
        {"http://[::1]:9", "http://[::1]:9"},
        {"http://push.example.org", nullptr},
        {"ftp://push.example.org", nullptr},
        {"", nullptr},
        {"push.example.org/other?x=1", nullptr},
        {"user@push.example.org", nullptr},
        {"push.example.org:99999", nullptr},
        {"push.example.org:", nullptr},
    };
    for (const auto& c : cases) {
        std::string error;
        // Refusals must fill the error text, and an accepted setting prints it on failure for
        // diagnosis.
        auto base = PushTokenUpload::serverBase(c.setting, &error);
        if (c.base) {
            ASSERT_TRUE(base.has_value()) << c.setting << ": " << error;
            EXPECT_EQ(*base, c.base);
        } else {
            EXPECT_FALSE(base.has_value()) << c.setting;
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(PushTokenUpload, RequestOfA32ByteToken) {
    auto token = countingToken(32);
    auto request = PushTokenUpload::makeRequest("push.example.org", token);
    ASSERT_TRUE(request);
    std::string printed = PushTokenUpload::printedForm(token);
    std::string hex = PushTokenUpload::hexText(printed);
    EXPECT_EQ(request->method, "POST");
    // The device_token parameter is the bare hex, while device_type and channels_id are fixed
    // values; the body repeats the token in its printed form.
    EXPECT_EQ(request->url, "https://push.example.org/push/savetoken/?device_token=" + hex +
                                "&device_type=ios&channels_id=1");
    EXPECT_EQ(request->body, "token=" + printed);
    // The body is token= (6 characters) plus the 73-character printed form, which makes 79, and
    // the single Content-Length header must match it.
    EXPECT_EQ(request->body.size(), 79u);
    ASSERT_EQ(request->headers.size(), 1u);
    EXPECT_EQ(request->headers[0].first, "Content-Length");
    EXPECT_EQ(request->headers[0].second, "79");
}

TEST(PushTokenUpload, UploadReachesALoopbackServerWithTheBodyAndLength) {
    core::TestEnvironment env;
    core::LogCapture log;
    httplib::Server server;
    std::string path, deviceToken, deviceType, channels, body, contentLength, method;
    std::atomic<int> hits{0};
    // The handler runs on the server thread and copies what arrived into locals. They are read
    // only after join, which orders those writes before the checks.
    server.Post("/push/savetoken/", [&](const httplib::Request& req, httplib::Response& res) {
        method = req.method;
        path = req.path;
        deviceToken = req.get_param_value("device_token");
        deviceType = req.get_param_value("device_type");
        channels = req.get_param_value("channels_id");
        body = req.body;
        contentLength = req.get_header_value("Content-Length");
        ++hits;
        res.set_content("ok", "text/plain");
    });
    // Binding to any port lets the system choose a free one; a non-positive result means binding
    // failed.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });

    auto token = countingToken(32);
    // An http address on the loopback host is one of the forms serverBase accepts, so the request
    // goes to this server.
    auto request = PushTokenUpload::makeRequest("http://127.0.0.1:" + std::to_string(port), token);
    ASSERT_TRUE(request);
    long answered = -1;
    std::string error;
    bool done = false;
    PushTokenUpload::send(*request, [&](long status, const std::string& e) {
        answered = status;
        error = e;
        done = true;
    });
    // send only queues the work. runUntilIdle runs it, callback included, before the server is
    // stopped.
    env.runUntilIdle();
    server.stop();
    serving.join();

    ASSERT_TRUE(done);
    EXPECT_EQ(answered, 200) << error;
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(method, "POST");
    std::string printed = PushTokenUpload::printedForm(token);
    EXPECT_EQ(deviceToken, PushTokenUpload::hexText(printed));
    EXPECT_EQ(deviceType, "ios");
    EXPECT_EQ(channels, "1");
    EXPECT_EQ(body, "token=" + printed);
    EXPECT_EQ(body.size(), 79u);
    EXPECT_EQ(contentLength, "79");
    // The status is logged, the token is not.
    EXPECT_TRUE(log.contains("HTTP 200"));
    // No log line may contain the hex token, even though the status line is logged.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(deviceToken), std::string::npos);
}

TEST(PushTokenUpload, FailureIsReportedAndLogged) {
    core::TestEnvironment env;
    core::LogCapture log;
    // A port nobody listens on: bind one, note it, and close it again.
    int port = 0;
    {
        // Binding to port 0 makes the system pick a free loopback port, and getsockname reads
        // which one. Closing the socket leaves nothing listening there, so the connection is
        // refused.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        ::close(fd);
    }
    auto request =
        PushTokenUpload::makeRequest("http://127.0.0.1:" + std::to_string(port), countingToken(32));
    ASSERT_TRUE(request);
    long answered = -1;
    std::string error;
    PushTokenUpload::send(*request, [&](long status, const std::string& e) {
        answered = status;
        error = e;
    });
    env.runUntilIdle();
    // A request that reached no server reports status 0 with non-empty error text, and logs a line
    // containing failed.
    EXPECT_EQ(answered, 0);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(log.contains("failed"));
}

TEST(RemoteNotifications, DeviceTokenIsRandomAndStablePerHome) {
    std::vector<std::uint8_t> first, again, other;
    {
        core::TestEnvironment env;
        std::string error;
        // The first call makes a 32-byte token and stores it. A second call in the same home
        // returns it unchanged, and the file's first line holds the token as bare hex.
        first = services::RemoteNotifications::deviceToken(&error);
        ASSERT_EQ(first.size(), 32u) << error;
        again = services::RemoteNotifications::deviceToken();
        EXPECT_EQ(first, again);
        std::ifstream in(services::RemoteNotifications::deviceTokenFile());
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, PushTokenUpload::hexText(PushTokenUpload::printedForm(first)));
    }
    {
        // A fresh environment brings a new home, so a new random token is made; two random 32-byte
        // tokens are expected to differ.
        core::TestEnvironment env;
        other = services::RemoteNotifications::deviceToken();
        ASSERT_EQ(other.size(), 32u);
    }
    EXPECT_NE(first, other);
}

TEST(RemoteNotifications, RegistrationAnswersOnTheMainQueue) {
    core::TestEnvironment env;
    auto& notifications = services::RemoteNotifications::shared();
    int settings = -1;
    std::vector<std::uint8_t> token;
    nlohmann::json received;
    // Handlers are designated initializers in the struct's field order; the failure handler is
    // left empty on this path.
    notifications.setHandlers({
        .didRegisterUserNotificationSettings = [&](int types) { settings = types; },
        .didRegisterForRemote = [&](const std::vector<std::uint8_t>& t) { token = t; },
        .didFailToRegisterForRemote = {},
        .didReceiveRemoteNotification = [&](const nlohmann::json& info) { received = info; },
    });
    notifications.registerUserNotificationSettings(7);
    notifications.registerForRemoteNotifications();
    notifications.deliver({{"aps", {{"alert", "hello"}}}});
    EXPECT_EQ(settings, -1) << "answers are posted, never given inline";
    env.runUntilIdle();
    EXPECT_EQ(settings, 7);
    // The delivered token is the same one deviceToken() keeps for this home.
    EXPECT_EQ(token, services::RemoteNotifications::deviceToken());
    EXPECT_EQ(received["aps"]["alert"], "hello");
    // The notifications object is shared and the lambdas capture this test's locals, so the
    // handlers are cleared.
    notifications.setHandlers({});
}

TEST(RemoteNotifications, AnUnkeepableTokenIsAFailure) {
    core::TestEnvironment env;
    auto& notifications = services::RemoteNotifications::shared();
    // A folder where the token file should be makes the token impossible to keep.
    std::filesystem::create_directories(services::RemoteNotifications::deviceTokenFile());
    std::string failure;
    bool gotToken = false;
    notifications.setHandlers({
        .didRegisterUserNotificationSettings = {},
        .didRegisterForRemote = [&](const std::vector<std::uint8_t>&) { gotToken = true; },
        .didFailToRegisterForRemote = [&](const std::string& error) { failure = error; },
        .didReceiveRemoteNotification = {},
    });
    // Registration posts a call to the failure handler instead of the token handler.
    notifications.registerForRemoteNotifications();
    env.runUntilIdle();
    EXPECT_FALSE(gotToken);
    EXPECT_FALSE(failure.empty());
    notifications.setHandlers({});
}
