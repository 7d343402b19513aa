// The display server under clients that misbehave: connections that send nothing or a byte at
// a time, too many of them, chunked and deeply nested bodies, and clients that half-close.
// Real sockets; time bounds are generous (the strict figure is measured by bench/display.sh).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/EventLoop.h"
#include "platform/core/MainQueue.h"
#include "tests/support/TestEnvironment.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/HttpFront.h"
#include "platform/display/InputDecoder.h"
#include "tests/platform/display/FakeScreen.h"
#include "tests/support/WhileServing.h"

namespace sondrift::display {
namespace {
using sondrift::testing::whileServing;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A raw connection to the server, closed when it goes away.
class Socket {
  public:
    explicit Socket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // Leaving other.fd_ at -1 keeps the moved-from object's destructor from closing the descriptor
    // now owned here. With copying deleted, this is what lets Socket be held in std::vector and
    // grow through emplace_back.
    Socket(Socket&& other) noexcept
        : fd_(other.fd_), connected_(other.connected_), pending_(std::move(other.pending_)) {
        other.fd_ = -1;
    }
    // Closes the descriptor held so far before taking the other's, so assigning a fresh Socket
    // over an old one, as the storm test does with crowd[i] = Socket(port), drops the old
    // connection. The self check stops a self-move from closing the descriptor it would keep.
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            connected_ = other.connected_;
            closedByPeer_ = other.closedByPeer_;
            pending_ = std::move(other.pending_);
            other.fd_ = -1;
        }
        return *this;
    }

    bool connected() const { return connected_; }
    // Loops because ::send may take only part of the text. MSG_NOSIGNAL turns a write to a
    // connection the server already closed into an error instead of a SIGPIPE that would end the
    // test process. Returns false on the first error or zero-byte send, with part of the text
    // possibly already gone.
    bool send(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Ends only the sending side: the server reads end of stream, while this side can still read
    // the answer.
    void halfClose() { ::shutdown(fd_, SHUT_WR); }
    // Everything the server sends until it closes or `seconds` pass.
    std::string readUntilClosed(double seconds) {
        std::string text;
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        char buffer[4096];
        // Polls in 20 ms steps so the deadline is checked even when nothing arrives. A recv of 0
        // (orderly close) or an error sets closedByPeer_ and ends the read early. Bytes that
        // readAnswer left in pending_ are not part of the result.
        while (Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    // One whole answer (its head and a Content-Length body) on a connection kept alive; ""
    // when none comes within `seconds`.
    std::string readAnswer(double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        char buffer[4096];
        while (Clock::now() < deadline) {
            // The buffer is examined before each poll, so a second answer already received is
            // returned at once. The length comes from the first "Content-Length: " (exact case, 16
            // characters) before the blank line, or 0 when the head has none. For example, a head
            // ending at offset 100 with length 20 needs 124 buffered bytes, and anything after
            // them stays in pending_ for the next call.
            const auto headEnd = pending_.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const auto at = pending_.find("Content-Length: ");
                const std::size_t length =
                    at != std::string::npos && at < headEnd ? std::stoul(pending_.substr(at + 16))
                                                            : 0;
                if (pending_.size() >= headEnd + 4 + length) {
                    std::string answer = pending_.substr(0, headEnd + 4 + length);
                    pending_.erase(0, answer.size());
                    return answer;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // A close or an error ends the wait and returns "", leaving any partial answer in
            // pending_.
            if (n <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        return {};
    }
    // True when the server closed the connection within `seconds`.
    bool closedWithin(double seconds) {
        // What arrives is discarded. closedByPeer_ is never cleared, so once a close has been seen
        // this stays true.
        readUntilClosed(seconds);
        return closedByPeer_;
    }

    // Exposed so tests can poll many sockets at once.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
    // Bytes that readAnswer received beyond the answer it returned, kept for its next call; both
    // move operations carry them along.
    std::string pending_;
};

// Each test calls start() itself so it can set Options first, and TearDown stops the server.
// screen is shared with the server, so its counters (taps, inputs, describes) show what actually
// reached it.
class HostileClientTest : public ::testing::Test {
  protected:
    void TearDown() override { server.stop(); }

    // The error text filled in by server.start is printed when starting fails.
    void start(DisplayServer::Options options = {}) {
        std::string error;
        ASSERT_TRUE(server.start(options, &error)) << error;
    }


    // Uses the port the server got, so it is only meaningful after start().
    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(server.port()); }
    // The cookie's name carries the port and its value is server.token(); the screen and input
    // requests below all send it.
    std::string cookieLine() const {
        return "Cookie: sondrift_token_" + std::to_string(server.port()) + "=" + server.token();
    }
    // Defaults to Connection: close, so the server ends the connection after answering and
    // readUntilClosed returns at that point instead of at its deadline.
    std::string screenRequest(const char* connection = "close") const {
        return "GET /api/screen HTTP/1.1\r\n" + hostLine() + "\r\n" + cookieLine() +
               "\r\nConnection: " + connection + "\r\n\r\n";
    }
    // framing holds whole header lines, each ending in \r\n, placed after Connection: close. The
    // blank line and then body follow unchanged, so the framing lines alone decide how the server
    // reads the body.
    std::string post(const std::string& path, const std::string& body,
                     const std::string& framing) const {
        return "POST " + path + " HTTP/1.1\r\n" + hostLine() + "\r\n" + cookieLine() +
               "\r\nContent-Type: application/json\r\nConnection: close\r\n" + framing + "\r\n" +
               body;
    }
    // Each piece gets its size in lowercase hex, and the zero-size chunk plus blank line end the
    // body. A 26-byte body with chunk 5 gives five chunks of 5 and one of 1; an empty body gives
    // only the terminator.
    static std::string chunked(const std::string& body, std::size_t chunk) {
        std::string text;
        char size[32];
        for (std::size_t at = 0; at < body.size(); at += chunk) {
            const std::size_t n = std::min(chunk, body.size() - at);
            std::snprintf(size, sizeof size, "%zx\r\n", n);
            text += size + body.substr(at, n) + "\r\n";
        }
        return text + "0\r\n\r\n";
    }
    // Returns -1 for anything not starting with "HTTP/1.1 " or shorter than 12 bytes, such as an
    // empty read. Otherwise it reads the three characters after the prefix, so "HTTP/1.1 413 ..."
    // gives 413.
    static int statusOf(const std::string& answer) {
        if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
        return std::stoi(answer.substr(9, 3));
    }

    core::TestEnvironment env{core::TestEnvironment::ClockKind::Steady};
    std::shared_ptr<test::FakeScreen> screen = std::make_shared<test::FakeScreen>();
    // Declared after screen so that screen already exists when it is handed over.
    DisplayServer server{screen};
};

TEST_F(HostileClientTest, SlowAndIdleConnectionsNeitherBlockTheScreenNorStay) {
    DisplayServer::Options options;
    // Both bounds are short, so the closes expected below fall well inside the 3 s reads that look
    // for them.
    options.idleSeconds = 0.5;
    options.requestSeconds = 0.5;
    start(options);
    const int port = server.port();
    auto result = whileServing([&] {
        // More slow connections than the server has threads, each in the middle of its head,
        // and a crowd that sends nothing.
        std::vector<Socket> slow, idle;
        // Each slow connection sends a request line and Host but never the blank line that ends
        // the head.
        for (int i = 0; i < 24; ++i) {
            slow.emplace_back(port);
            slow.back().send("GET /api/screen HTTP/1.1\r\n" + hostLine() + "\r\n");
        }
        for (int i = 0; i < 60; ++i) idle.emplace_back(port);
        // The pause lets the server take all 84 connections before the timed request.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // One more byte on each, so every slow connection is mid-head and has sent something
        // lately.
        for (auto& s : slow) s.send("X");

        // elapsed covers connecting, sending and reading until the server closes. The 2 s bound is
        // far under the 10 s read, so a server stalled behind the slow or idle connections fails
        // it.
        const auto began = Clock::now();
        Socket normal(port);
        normal.send(screenRequest());
        const std::string answer = normal.readUntilClosed(10);
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();

        // A byte now and then does not keep a connection: the whole head has a deadline.
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            slow[0].send("Y");
        }
        const bool slowClosed = slow[0].closedWithin(3);
        // The last idle connection has sent nothing at all, so only idleSeconds can close it.
        const bool idleClosed = idle.back().closedWithin(3);
        return std::make_tuple(statusOf(answer), elapsed, slowClosed, idleClosed);
    });
    EXPECT_EQ(std::get<0>(result), 200);
    EXPECT_LT(std::get<1>(result), 2.0);
    EXPECT_TRUE(std::get<2>(result));
    EXPECT_TRUE(std::get<3>(result));
}

TEST_F(HostileClientTest, APeersConnectionsAreBoundedByClosingItsOldestIdleOne) {
    DisplayServer::Options options;
    // Eight idle connections fill the bound exactly, making the normal connection the ninth from
    // the same loopback peer.
    options.maxConnectionsPerPeer = 8;
    // No grace for new connections: the idle ones may be taken at once, however late a busy
    // machine gets round to accepting them.
    options.graceSeconds = 0;
    start(options);
    // Connects to the loopback address at `port` with a blocking connect; connected_ records
    // whether that succeeded, and fd_ is -1 only when socket() itself fails, which the destructor
    // checks before closing.
    const int port = server.port();
    auto result = whileServing([&] {
        std::vector<Socket> idle;
        // Opened in order, so idle.front() is the oldest and is the one expected to go.
        for (int i = 0; i < 8; ++i) idle.emplace_back(port);
        Socket normal(port);
        normal.send(screenRequest());
        // The ninth connection must still be answered, not turned away.
        const int status = statusOf(normal.readUntilClosed(5));
        // At once, not when its idle time runs out.
        return std::make_pair(status, idle.front().closedWithin(1));
    });
    EXPECT_EQ(result.first, 200);
    EXPECT_TRUE(result.second);
}

TEST_F(HostileClientTest, ChunkedBodiesAreBoundLikeOthers) {
    DisplayServer::Options options;
    // 4096 is far above tap's size and far below the 100000-character value inside big.
    options.maxBodyBytes = 4096;
    start(options);
    const int port = server.port();
    const std::string tap = json{{"view", 11}, {"action", "tap"}}.dump();
    const std::string big =
        json{{"view", 13}, {"action", "text"}, {"value", std::string(100000, 'a')}}.dump();
    auto statuses = whileServing([&] {
        std::vector<int> statuses;
        auto exchange = [&](const std::string& request) {
            Socket s(port);
            s.send(request);
            statuses.push_back(statusOf(s.readUntilClosed(5)));
        };
        // A small chunked body is read whole and handled.
        exchange(post("/api/input", chunked(tap, 5), "Transfer-Encoding: chunked\r\n"));
        // A large one, in small chunks or in one that declares its size, is refused.
        exchange(post("/api/input", chunked(big, 1000), "Transfer-Encoding: chunked\r\n"));
        // A single chunk whose size line declares all of big, before any of its data.
        exchange(post("/api/input", chunked(big, big.size()), "Transfer-Encoding: chunked\r\n"));
        // As is a declared length past the bound, and framing that cannot be read.
        exchange(post("/api/input", big, "Content-Length: " + std::to_string(big.size()) + "\r\n"));
        // zz is not hex, so the chunk size cannot be read; no final chunk follows.
        exchange(post("/api/input", "zz\r\n", "Transfer-Encoding: chunked\r\n"));
        // An unsupported transfer coding is expected to be refused with 400, not read.
        exchange(post("/api/input", tap, "Transfer-Encoding: gzip\r\n"));
        // Two Content-Length values that disagree leave the body length unknown.
        exchange(post("/api/input", tap, "Content-Length: 3\r\nContent-Length: 4\r\n"));
        return statuses;
    });
    // The statuses follow the order of the exchanges. A tap count of 1 means only the first
    // request reached the screen.
    EXPECT_EQ(statuses, (std::vector<int>{200, 413, 413, 413, 400, 400, 400}));
    EXPECT_EQ(screen->taps(), 1);
}

TEST_F(HostileClientTest, DeeplyNestedBodiesAreRefusedBeforeParsing) {
    start();
    const int port = server.port();
    // The value is `depth` opening brackets followed by as many closing ones, so the JSON is well
    // formed and only its depth is at fault; depth 2 gives ...,"value":[[]]}.
    auto nested = [](std::size_t depth) {
        return R"({"view":11,"action":"tap","value":)" + std::string(depth, '[') +
               std::string(depth, ']') + "}";
    };
    auto statuses = whileServing([&] {
        std::vector<std::pair<int, std::string>> statuses;
        for (const std::string& body :
             {nested(16000), nested(100),
              std::string(R"({"action":"play","type":)") + std::string(20000, '{') + "}"}) {
            // Each body goes to both paths, making six requests in all.
            for (const char* path : {"/api/input", "/api/system"}) {
                Socket s(port);
                s.send(post(path, body, "Content-Length: " + std::to_string(body.size()) + "\r\n"));
                const std::string answer = s.readUntilClosed(10);
                // Keeps the status and the text after the blank line, where the refusal's reason
                // is expected.
                statuses.emplace_back(statusOf(answer), answer.substr(answer.find("\r\n\r\n") + 4));
            }
        }
        return statuses;
    });
    // Even depth 100 must be refused, and none of the six requests may reach the screen's inputs.
    for (const auto& [status, body] : statuses) {
        EXPECT_EQ(status, 400);
        EXPECT_NE(body.find("nests too deeply"), std::string::npos) << body;
    }
    EXPECT_TRUE(screen->inputs().empty());
}

TEST_F(HostileClientTest, AClientThatHalfClosesAfterItsRequestGetsItsAnswer) {
    start();
    const int port = server.port();
    auto answers = whileServing([&] {
        std::vector<std::string> answers;
        // With the request whole, then the end of its sending side.
        for (const char* connection : {"close", "keep-alive"}) {
            Socket s(port);
            s.send(screenRequest(connection));
            // The shutdown comes after the whole request, so the server already has everything
            // before it reads end of stream.
            s.halfClose();
            answers.push_back(s.readUntilClosed(5));
        }
        // And a body that follows the head, then the half-close.
        Socket s(port);
        const std::string tap = json{{"view", 11}, {"action", "tap"}}.dump();
        s.send(post("/api/input", tap, "Content-Length: " + std::to_string(tap.size()) + "\r\n"));
        s.halfClose();
        answers.push_back(s.readUntilClosed(5));
        return answers;
    });
    // The third answer plus one tap show that the POST body sent before the half-close was
    // handled.
    for (const auto& answer : answers) EXPECT_EQ(statusOf(answer), 200) << answer;
    EXPECT_EQ(screen->taps(), 1);
}

TEST_F(HostileClientTest, AConnectionThatShowedTheTokenIsNeverClosedForRoom) {
    DisplayServer::Options options;
    options.maxConnectionsPerPeer = 8;
    // The 50 ms grace is well under the 100 ms sleeps below, so each round of the crowd is old
    // enough to be closed for room.
    options.graceSeconds = 0.05;
    start(options);
    const int port = server.port();
    auto result = whileServing([&] {
        // The page's connection, kept alive after a request with the token.
        Socket page(port);
        page.send(screenRequest("keep-alive"));
        // readAnswer leaves the connection open; readUntilClosed would wait for a close that
        // keep-alive does not bring.
        const int first = statusOf(page.readAnswer(5));
        // Crowds that send nothing, each past the bound and old enough to be closed for room.
        std::vector<Socket> crowd;
        // Four rounds of 12 make 48 idle connections, six times the bound of 8, all opened after
        // the page.
        for (int round = 0; round < 4; ++round) {
            for (int i = 0; i < 12; ++i) crowd.emplace_back(port);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The same connection, now asking to be closed, must still be open to receive a second
        // 200.
        page.send(screenRequest("close"));
        const int second = statusOf(page.readUntilClosed(5));
        // Room was made all the same, from the crowd's oldest.
        return std::make_tuple(first, second, crowd.front().closedWithin(1));
    });
    EXPECT_EQ(std::get<0>(result), 200);
    EXPECT_EQ(std::get<1>(result), 200);
    EXPECT_TRUE(std::get<2>(result));
}

TEST_F(HostileClientTest, ConnectionsThatComeBackAsFastAsTheyAreClosedNeverPushOutAFreshRequest) {
    DisplayServer::Options options;
    options.maxConnectionsPerPeer = 4;
    start(options);
    const int port = server.port();
    auto failures = whileServing([&] {
        // A crowd past the bound that connects again the moment a connection is closed.
        std::atomic<bool> stop{false};
        // A separate thread keeps 48 connections open, twelve times the bound, while the main
        // thread sends its requests.
        std::thread storm([&] {
            std::vector<Socket> crowd;
            for (int i = 0; i < 48; ++i) crowd.emplace_back(port);
            while (!stop) {
                std::vector<pollfd> polled;
                for (auto& s : crowd) polled.push_back({s.fd(), POLLIN, 0});
                // The 5 ms timeout lets the loop notice stop soon after it is set.
                if (::poll(polled.data(), polled.size(), 5) <= 0) continue;
                // Any event on a socket, whether readable at the server's end of stream or a
                // hangup, is taken as a close. Assigning a new Socket closes the old descriptor
                // and connects again at once.
                for (std::size_t i = 0; i < polled.size(); ++i)
                    if (polled[i].revents) crowd[i] = Socket(port);
            }
        });
        // Gives the crowd time to fill and start cycling before the fresh requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int failed = 0;
        // Sixty requests, one after another, each given 5 s; a missing answer counts as a failure
        // like any non-200 one.
        for (int i = 0; i < 60; ++i) {
            Socket fresh(port);
            fresh.send(screenRequest());
            if (statusOf(fresh.readUntilClosed(5)) != 200) ++failed;
        }
        // stop is set before join so the storm loop can end; its sockets close when the thread's
        // vector goes out of scope.
        stop = true;
        storm.join();
        return failed;
    });
    EXPECT_EQ(failures, 0);
}

TEST_F(HostileClientTest, ThePagesInputsGoBeforeTheScreensWaiting) {
    start();
    // A screen that takes a while to describe and is never the same twice.
    screen->setExtraLabels(300);
    // With changing set, no description can be reused, so every reader needs its own.
    screen->setChanging(true);
    const int port = server.port();
    auto before = whileServing([&] {
        // Many clients with the token ask for the screen at once; then a tap comes.
        std::vector<Socket> readers;
        for (int i = 0; i < 150; ++i) {
            readers.emplace_back(port);
            readers.back().send(screenRequest());
        }
        // A short pause so the 150 requests are already waiting when the tap arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Socket tap(port);
        const std::string body = json{{"view", 11}, {"action", "tap"}}.dump();
        tap.send(post("/api/input", body, "Content-Length: " + std::to_string(body.size()) + "\r\n"));
        const int status = statusOf(tap.readUntilClosed(20));
        // How many screens were answered before the tap's answer came.
        int answered = 0;
        // A reader counts as answered when data, or a close, is already waiting the moment the
        // tap's answer is in; a timeout of 0 means poll does not wait.
        for (auto& reader : readers) {
            pollfd p{reader.fd(), POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) ++answered;
        }
        // Each reader must still get its 200 afterwards.
        for (auto& reader : readers) EXPECT_EQ(statusOf(reader.readUntilClosed(20)), 200);
        return std::make_pair(status, answered);
    });
    EXPECT_EQ(before.first, 200);
    EXPECT_EQ(screen->taps(), 1);
    // The tap waited for the screens being answered, not for every one in the queue.
    EXPECT_LT(before.second, 75);
}

TEST_F(HostileClientTest, HeadsUpToTheirBoundAreServedHoweverLongTheirLines) {
    start();
    const int port = server.port();
    // Used to place the token's cookie after unrelated ones in a single Cookie header.
    const std::string cookieName = "sondrift_token_" + std::to_string(port);
    // A request whose head is `size` bytes, padded by one header line.
    auto padded = [&](std::size_t size) {
        // start is everything before the padding, so size must be at least start.size() + 4. For
        // example, with a 300-byte start, padded(16384) adds 16080 'p's and the closing \r\n\r\n
        // to reach exactly 16384.
        const std::string start = "GET /api/screen HTTP/1.1\r\n" + hostLine() + "\r\n" +
                                  cookieLine() + "\r\nConnection: close\r\nX-Padding: ";
        return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
    };
    // headers must be whole lines ending in \r\n, or empty; that is why cookieLine() gets its \r\n
    // appended in the cases.
    auto get = [&](const std::string& target, const std::string& headers) {
        return "GET " + target + " HTTP/1.1\r\n" + hostLine() + "\r\n" + headers +
               "Connection: close\r\n\r\n";
    };
    struct Case {
        std::string what;
        std::string request;
        int status;
        std::string body;  // a text the answer's body holds
    };
    // A 16384-byte head is served and a 16385-byte one is refused with 431. The 12 KB lines stay
    // inside that bound, and each is expected to reach the handler its path names and get that
    // handler's own answer (200, 400 or 404), not a refusal for its length.
    const std::vector<Case> cases = {
        {"a head of exactly 16 KB", padded(16 * 1024), 200, "\"revision\""},
        {"a head a byte longer", padded(16 * 1024 + 1), 431, "headers are too large"},
        {"the token among 8 KB of other sites' cookies",
         get("/api/screen", "Cookie: other=" + std::string(8 * 1024, 'c') + "; " + cookieName +
                                "=" + server.token() + "\r\n"),
         200, "\"revision\""},
        {"an address of 12 KB", get("/api/screen?pad=" + std::string(12 * 1024, 'a'),
                                     cookieLine() + "\r\n"),
         200, "\"revision\""},
        {"the token at the end of a 12 KB address",
         get("/api/screen?pad=" + std::string(12 * 1024, 'a') + "&token=" + server.token(), ""),
         200, "\"revision\""},
        {"an image name of 12 KB", get("/api/image?name=" + std::string(12 * 1024, 'n'),
                                        cookieLine() + "\r\n"),
         400, "image name"},
        {"a path of 12 KB", get("/" + std::string(12 * 1024, 'x'), cookieLine() + "\r\n"), 404,
         "no such address"},
        {"a 12 KB address with two queries",
         get("/api/screen?a=1?b=" + std::string(12 * 1024, 'b'), cookieLine() + "\r\n"), 400,
         "malformed"},
    };
    auto answers = whileServing([&] {
        std::vector<std::string> answers;
        for (const auto& c : cases) {
            Socket s(port);
            s.send(c.request);
            // One connection per case, so a refusal cannot affect the cases that follow.
            answers.push_back(s.readUntilClosed(5));
        }
        return answers;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(statusOf(answers[i]), cases[i].status);
        // On failure, the first 300 bytes of the answer are printed, enough for the status line
        // and head.
        EXPECT_NE(answers[i].find(cases[i].body), std::string::npos) << answers[i].substr(0, 300);
    }
}

TEST_F(HostileClientTest, ClientsPollingAScreenThatStandsStillCostTheMainThreadOneLook) {
    start();
    const int port = server.port();
    auto answers = whileServing([&] {
        std::vector<std::string> answers;
        // Twenty requests with no change between them.
        for (int i = 0; i < 20; ++i) {
            Socket s(port);
            s.send(screenRequest());
            answers.push_back(s.readUntilClosed(5));
        }
        // A change is seen by the next look.
        std::promise<void> changed;
        // The change runs through MainQueue::async and the promise is waited on, so the last
        // request goes out only after change() has finished.
        core::MainQueue::async([this, &changed] {
            screen->change();
            changed.set_value();
        });
        changed.get_future().wait();
        Socket s(port);
        s.send(screenRequest());
        answers.push_back(s.readUntilClosed(5));
        return answers;
    });
    std::set<std::string> bodies;
    for (const auto& answer : answers) {
        EXPECT_EQ(statusOf(answer), 200);
        bodies.insert(answer.substr(answer.find("\r\n\r\n") + 4));
    }
    // Twenty identical bodies plus one new one make exactly two. A describes() count of 2 means
    // the twenty unchanged looks cost a single description.
    EXPECT_EQ(bodies.size(), 2u);
    EXPECT_NE(answers.back().find("\"revision\":2"), std::string::npos);
    EXPECT_EQ(screen->describes(), 2);
}

TEST(InputDecoderTest, NestingIsCountedOutsideStrings) {
    struct Case {
        std::string text;
        int max;
        bool within;
    };
    // Brackets inside a string do not count, and \" does not end the string; "\\" does end it, so
    // the brackets after it count: { plus [[[ is 4, over 3. Unquoted keys are not rejected. 64
    // levels fit a max of 64, and 65 do not, even left unclosed. Closers that come before any
    // opener are not held against the bound.
    const std::vector<Case> cases = {
        {R"({"a":[1,2,{"b":3}]})", 3, true},
        {R"({"a":[1,2,{"b":3}]})", 2, false},
        {R"({"a":"[[[[[[[[[["})", 1, true},
        {R"({"a":"\"[[[[","b":[]})", 2, true},
        {R"({"a":"\\",b:[[[]]]})", 3, false},
        {std::string(64, '[') + std::string(64, ']'), 64, true},
        {std::string(65, '['), 64, false},
        {"]]]]]][[", 2, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InputDecoder::nestingWithin(c.text, c.max), c.within) << c.text;
}

TEST(HttpFrontTest, FramingOfHeadsAndBodies) {
    HttpFront::Limits limits;
    limits.maxBodyBytes = 16;
    limits.maxHeadBytes = 128;
    using State = HttpFront::Framing::State;
    struct Case {
        std::string bytes;
        State state;
        int status;
        std::string request;
        std::size_t consumed;
    };
    // 16 + 9 + 2 = 27 bytes, the canonical form that the other GET cases are expected to produce.
    const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
    // Bytes after a whole request, such as the trailing "GET", are left for the next call. A
    // leading \r\n is skipped but counted in consumed. Bare \n line endings are accepted and come
    // back as \r\n, with 15 + 8 + 1 = 24 input bytes consumed.
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\nHo", State::Incomplete, 0, "", 0},
        {get + "GET", State::Complete, 0, get, get.size()},
        {"\r\n" + get, State::Complete, 0, get, get.size() + 2},
        {"GET / HTTP/1.1\nHost: h\n\n", State::Complete, 0, get, 24},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", State::Incomplete, 0, "", 0},
        {"POST / HTTP/1.1\r\ncontent-length: 3\r\n\r\nabcd", State::Complete, 0,
         "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 41},
        {"POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", State::Refused, 413, "", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nT: "
         "1\r\n\r\n",
         State::Complete, 0, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde", 77},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", State::Incomplete, 0,
         "", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n", State::Refused, 413, "", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n",
         State::Refused, 413, "", 0},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX", State::Refused, 400, "",
         0},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", State::Refused, 400, "", 0},
        {"GET /" + std::string(200, 'a'), State::Refused, 431, "", 0},
    };
    // Complete requests come back rewritten. A lowercase content-length appears as Content-Length,
    // giving 38 head bytes plus 3 body bytes = 41 consumed and leaving the extra 'd'. The chunked
    // body is joined into Content-Length 5, dropping the ;x=y extension and the trailer, with all
    // 77 bytes consumed. Other states check only state and status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Refusals come before the data they would need. Content-Length 17, or chunk size 0x11,
        // over the 16-byte bound gives 413, as does a 17-digit hex size, more than 64 bits hold.
        // Bytes after a chunk other than \r\n, or a header line with no colon, give 400. 200 bytes
        // with no line end pass maxHeadBytes 128 and give 431.
        auto framing = HttpFront::frame(c.bytes, limits);
        EXPECT_EQ(framing.state, c.state);
        EXPECT_EQ(framing.status, c.status);
        if (c.state == State::Complete) {
            EXPECT_EQ(framing.request, c.request);
            EXPECT_EQ(framing.consumed, c.consumed);
        }
    }
    // expectsContinue is already set while the framing is Incomplete and no body byte has come.
    auto expecting = HttpFront::frame(
        "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", limits);
    EXPECT_EQ(expecting.state, State::Incomplete);
    EXPECT_TRUE(expecting.expectsContinue);
}

TEST(HttpFrontTest, LinesTooLongForTheLibraryTravelBesideTheText) {
    HttpFront::Limits limits;
    const std::string target = "/api/screen?pad=" + std::string(HttpFront::kLongLineBytes, 'a');
    const std::string cookie = std::string(HttpFront::kLongLineBytes, 'c');
    // The cookie value has two spaces before it and one after; the value expected back has none.
    auto framing = HttpFront::frame("GET " + target + " HTTP/1.1\r\nHost: h\r\nCookie:  " +
                                        cookie + " \r\n\r\n",
                                    limits);
    ASSERT_EQ(framing.state, HttpFront::Framing::State::Complete);
    // The request text keeps only short parts: the target becomes "/" and the long Cookie line is
    // dropped. longParts holds what was taken out, and head joins both, with values() looked up by
    // lowercase name.
    EXPECT_EQ(framing.request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(framing.longParts.target, target);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(framing.longParts.headers, (std::vector<Header>{{"Cookie", cookie}}));
    EXPECT_EQ(framing.head.method, "GET");
    EXPECT_EQ(framing.head.target, target);
    EXPECT_EQ(framing.head.values("cookie"), (std::vector<std::string>{cookie}));
    EXPECT_EQ(framing.head.values("host"), (std::vector<std::string>{"h"}));

    // A short head travels whole, as it came.
    auto plain = HttpFront::frame("GET /x HTTP/1.1\r\nHost: h\r\n\r\n", limits);
    EXPECT_TRUE(plain.longParts.empty());
    // A long request line that the library would not take is refused here.
    for (const std::string& line :
         {"GET " + target + "?again HTTP/1.1", "GET " + target, "GET " + target + " HTTP/1.1 extra",
          std::string(HttpFront::kLongLineBytes, 'G') + " / HTTP/1.1"})
        EXPECT_EQ(HttpFront::frame(line + "\r\n\r\n", limits).status, 400) << line.substr(0, 40);
}

}  // namespace
}  // namespace sondrift::display
