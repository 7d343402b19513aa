#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "platform/display/HttpFront.h"
#include "platform/display/ScreenSource.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sondrift::display {

// Shows the phone's screen in a web browser and feeds the browser's taps, drags and typing
// back to the main queue.
//
// It listens on 127.0.0.1 only. A random token, part of the address printed at start, must
// come with every request: as the query parameter "token" (the first request of the page and
// scripts), or in the cookie the server sets in answer to it. Requests whose Host is not this
// address, or whose Origin (when there is one) is not the page's own, are refused, so neither
// another web site nor another name for this machine can drive the application.
//
//   GET  /                      the page (resources/display/index.html, app.js, app.css)
//   GET  /js/[FOLDER/]NAME.js   the page's modules (resources/display/js)
//   GET  /api/screen            the whole visible state as JSON (described again only once
//                               the revision has moved)
//   GET  /api/events            server-sent events: the new revision whenever it changes
//   POST /api/input             {"view": id, "action": ..., "value": ...}
//   POST /api/system            {"action": "quickAction", "type": ".First"} and the like
//   GET  /api/image?name=N      a bundle image from <resources>/images
//   GET  /api/rendered?view=ID  the PNG drawing of a custom-drawn view
//   GET  /api/download?id=N     a file the application offered (a "download" request)
//
// An input or system action answers {"ok": true, "revision": N}; with "?screen=1" the answer
// also carries "screen", the whole visible state as the input left it.
//
// Errors answer 4xx (or 503 when the main thread does not answer in time) with
// {"error": "..."}.
//
// Thread safety: start() and stop() are called on the main thread. Requests are served on
// the server's own threads; each one that touches the screen posts its work to the main
// queue and waits for the answer, never longer than the main-queue timeout.
class DisplayServer {
  public:
    struct Options {
        // 0 asks the system for a free port.
        int port = 0;
        // How long a request waits for the main thread before it answers 503.
        double mainQueueTimeoutSeconds = 5.0;
        // The largest request body accepted.
        std::size_t maxBodyBytes = 64 * 1024;
        // Seconds between keep-alive comments on an idle event stream.
        double keepAliveSeconds = 10.0;
        // Event streams served at once; each holds one server thread while it is open.
        int maxEventStreams = 8;
        // A connection is closed when its next request does not begin within idleSeconds, or
        // does not arrive whole within requestSeconds of its first byte.
        double idleSeconds = 5.0;
        double requestSeconds = 5.0;
        // Connections one peer holds before room is made for it (see HttpFront): only
        // connections that have not shown the token are ever closed for room.
        int maxConnectionsPerPeer = 128;
        // A new connection past that bound closes an idle unproven one only when it has had
        // this long to send its request; else it is on probation and must send its first
        // request within probationSeconds.
        double graceSeconds = 0.1;
        double probationSeconds = 0.5;
    };

    explicit DisplayServer(std::shared_ptr<ScreenSource> source);
    ~DisplayServer();

    DisplayServer(const DisplayServer&) = delete;
    DisplayServer& operator=(const DisplayServer&) = delete;

    // Main thread. Binds 127.0.0.1 and starts serving; false with the reason in *error when
    // the port cannot be bound.
    bool start(const Options& options, std::string* error = nullptr);
    bool start(int port, std::string* error = nullptr);
    // Main thread. Ends the event streams, stops listening and joins the server's threads.
    void stop();

    bool isRunning() const { return running_; }
    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // "http://127.0.0.1:<port>/?token=<token>", the address to open.
    std::string address() const;

    // 32 lower-case hexadecimal digits from the system's random source.
    static std::string makeToken();

  private:
    enum class Verdict { Allowed, Refused };
    Verdict checkRequest(const httplib::Request& request, httplib::Response& response) const;
    bool tokenMatches(const std::string& candidate) const;
    // On the front's thread, before a request is answered: whether it carries the token, and
    // whether it is one of the page's inputs, which go first.
    HttpFront::Admission admit(const HttpFront::RequestHead& head) const;
    std::string cookieName() const;

    void servePage(const std::string& file, const char* contentType, httplib::Response& response);
    void serveScreen(httplib::Response& response);
    void serveEvents(httplib::Response& response);
    void serveInput(const httplib::Request& request, httplib::Response& response);
    void serveSystem(const httplib::Request& request, httplib::Response& response);
    void serveImage(const httplib::Request& request, httplib::Response& response);
    void serveRendered(const httplib::Request& request, httplib::Response& response);
    void serveDownload(const httplib::Request& request, httplib::Response& response);

    // Runs work on the main queue and waits for its answer, at most the main-queue timeout.
    // Answers nullopt, with the error already in the response, when the main thread did not
    // answer in time, the server is stopping, or the work threw.
    template <typename T>
    std::optional<T> onMain(httplib::Response& response, std::function<T(ScreenSource&)> work);

    // Shared with the change listener and the event streams, which may outlive a request.
    struct Changes {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t notified = 0;
        bool stopping = false;
        std::atomic<int> streams{0};
    };

    // The last screen described, as sent, and the revision it shows.
    struct ScreenCache {
        std::mutex mutex;
        bool valid = false;
        std::uint64_t revision = 0;
        std::string body;
    };

    std::shared_ptr<ScreenSource> source_;
    std::shared_ptr<Changes> changes_;
    std::shared_ptr<ScreenCache> screenCache_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<HttpFront> front_;
    Options options_;
    std::string token_;
    int port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};

}  // namespace sondrift::display
