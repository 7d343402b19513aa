#include "platform/display/DisplayServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/core/AppHome.h"
#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/display/HttpFront.h"
#include "platform/display/InputDecoder.h"

namespace sondrift::display {
namespace fs = std::filesystem;
using nlohmann::json;
using SteadyTime = std::chrono::steady_clock;

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// Server threads: a browser keeps up to six connections open, one of them an event stream.
constexpr std::size_t kServerThreads = 16;
// A bound on the image names that the page asks for.
constexpr std::size_t kMaxImageName = 128;

void answerError(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(json{{"error", message}}.dump(), kJson);
}

void answerJson(httplib::Response& response, const json& body) {
    response.status = 200;
    // Texts on screen may carry anything the user typed; never fail on odd bytes.
    response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), kJson);
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// An image name is a bare file name made of letters, digits, blanks, "_", "-" and "."; it
// cannot start with a dot, so it never names a hidden file, "." or "..".
bool isImageName(const std::string& name) {
    if (name.empty() || name.size() > kMaxImageName || name.front() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == ' ' || c == '.' || c == '-';
    });
}

const char* imageType(const fs::path& path) {
    auto ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    return nullptr;
}

// True when path lies inside folder once both are resolved (symbolic links included).
bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    auto realPath = fs::canonical(path, ec);
    if (ec) return false;
    auto realFolder = fs::canonical(folder, ec);
    if (ec) return false;
    auto folderText = realFolder.string() + "/";
    return realPath.string().compare(0, folderText.size(), folderText) == 0;
}

std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        auto end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        auto part = header.substr(at, end - at);
        auto first = part.find_first_not_of(' ');
        if (first != std::string::npos) part.erase(0, first);
        auto eq = part.find('=');
        if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
        at = end + 1;
    }
    return {};
}

// Puts the lines the front kept apart back into a parsed request, read the way the library
// reads them: the target without its fragment, split once at "?" into the decoded path and
// the query's parameters; header values decoded.
void restoreLongParts(httplib::Request& request, const HttpFront::LongParts& longParts) {
    if (!longParts.target.empty()) {
        std::string target = longParts.target.substr(0, longParts.target.find('#'));
        const std::size_t question = target.find('?');
        request.target = target;
        request.path = httplib::detail::decode_url(target.substr(0, question), false);
        request.params.clear();
        if (question != std::string::npos && question + 1 < target.size())
            httplib::detail::parse_query_text(target.substr(question + 1), request.params);
    }
    for (const auto& [name, value] : longParts.headers)
        if (!value.empty()) request.headers.emplace(name, httplib::detail::decode_url(value, false));
}

// The library's request handling behind our own front (HttpFront), which accepts the
// connections and reads each request whole, with deadlines, before a server thread sees it.
class FrontedServer final : public httplib::Server {
  public:
    bool serve(httplib::Stream& stream, const HttpFront::LongParts& longParts,
               bool closeConnection, bool& connectionClosed) {
        if (longParts.empty())
            return process_request(stream, closeConnection, connectionClosed, nullptr);
        return process_request(stream, closeConnection, connectionClosed,
                               [&longParts](httplib::Request& request) {
                                   restoreLongParts(request, longParts);
                               });
    }
    // The library ends a streamed answer (the event stream) when it believes its listening
    // socket closed: give it ours while serving.
    void setServing(int listeningSocket) { svr_sock_ = listeningSocket; }
    void setStopped() { svr_sock_ = INVALID_SOCKET; }
};

// What an input or a system action came to, read on the main thread right after it.
struct Outcome {
    std::optional<std::string> error;
    std::uint64_t revision = 0;
    std::optional<json> screen;

    static Outcome of(ScreenSource& source, std::optional<std::string> error, bool withScreen) {
        Outcome outcome;
        outcome.error = std::move(error);
        // With "screen" in the query the answer carries the screen as the input left it, so
        // the page draws it without a second round trip.
        if (withScreen && !outcome.error) outcome.screen = source.describe();
        outcome.revision = source.revision();
        return outcome;
    }
};

void answerOutcome(httplib::Response& response, const Outcome& outcome) {
    if (outcome.error) {
        answerError(response, 400, *outcome.error);
        return;
    }
    json body = {{"ok", true}, {"revision", outcome.revision}};
    if (outcome.screen) body["screen"] = *outcome.screen;
    answerJson(response, body);
}

}  // namespace

DisplayServer::DisplayServer(std::shared_ptr<ScreenSource> source)
    : source_(std::move(source)),
      changes_(std::make_shared<Changes>()),
      screenCache_(std::make_shared<ScreenCache>()),
      token_(makeToken()) {}

DisplayServer::~DisplayServer() {
    stop();
}

std::string DisplayServer::makeToken() {
    std::array<unsigned char, 16> bytes{};
    std::ifstream random("/dev/urandom", std::ios::binary);
    random.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    if (!random || random.gcount() != static_cast<std::streamsize>(bytes.size())) {
        // Without the system's random source there is no secret worth the name: serving a
        // guessable token would hand the application to any local web page.
        core::printError("The display cannot read /dev/urandom for its token.");
        std::abort();
    }
    static const char* kDigits = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token.push_back(kDigits[b >> 4]);
        token.push_back(kDigits[b & 15]);
    }
    return token;
}

std::string DisplayServer::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

std::string DisplayServer::cookieName() const {
    // Cookies do not tell ports apart, so two instances on one machine need two names.
    return "sondrift_token_" + std::to_string(port_);
}

bool DisplayServer::tokenMatches(const std::string& candidate) const {
    // Compare in constant time so the answer's timing says nothing about the token.
    if (candidate.size() != token_.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token_.size(); ++i)
        diff |= static_cast<unsigned char>(candidate[i] ^ token_[i]);
    return diff == 0;
}

HttpFront::Admission DisplayServer::admit(const HttpFront::RequestHead& head) const {
    HttpFront::Admission admission;
    const std::string target = head.target.substr(0, head.target.find('#'));
    const std::size_t question = target.find('?');
    httplib::Params params;
    if (question != std::string::npos)
        httplib::detail::parse_query_text(target.substr(question + 1), params);
    const auto tokens = params.equal_range("token");
    if (tokens.first != tokens.second) {
        admission.proven = std::next(tokens.first) == tokens.second &&
                           tokenMatches(tokens.first->second);
    } else {
        for (const std::string& header : head.values("Cookie"))
            if (tokenMatches(cookieValue(header, cookieName()))) admission.proven = true;
    }
    // The page's taps and system actions go before the screens and pictures waiting.
    const std::string path = target.substr(0, question);
    admission.urgent = admission.proven && head.method == "POST" &&
                       (path == "/api/input" || path == "/api/system");
    return admission;
}

DisplayServer::Verdict DisplayServer::checkRequest(const httplib::Request& request,
                                                   httplib::Response& response) const {
    // Host: only this address. Another name that resolves here (a rebound DNS name) is a
    // web page trying to reach the application.
    auto port = std::to_string(port_);
    auto host = request.get_header_value("Host");
    if (request.get_header_value_count("Host") != 1 ||
        (host != "127.0.0.1:" + port && host != "localhost:" + port)) {
        answerError(response, 403, "this address serves only 127.0.0.1:" + port);
        return Verdict::Refused;
    }
    // Origin: browsers send it with scripted and cross-site requests; it must be the page's own.
    if (request.has_header("Origin")) {
        if (request.get_header_value_count("Origin") != 1 ||
            request.get_header_value("Origin") != "http://" + host) {
            answerError(response, 403, "requests from another origin are refused");
            return Verdict::Refused;
        }
    }
    // The token: in the query (the address printed at start, scripts), else in the cookie.
    if (request.has_param("token")) {
        if (request.get_param_value_count("token") != 1 ||
            !tokenMatches(request.get_param_value("token"))) {
            answerError(response, 403, "wrong token");
            return Verdict::Refused;
        }
        response.set_header("Set-Cookie",
                            cookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        return Verdict::Allowed;
    }
    std::string cookie;
    for (std::size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        cookie = cookieValue(request.get_header_value("Cookie", i), cookieName());
        if (!cookie.empty()) break;
    }
    if (!tokenMatches(cookie)) {
        answerError(response, 403, "a token is required: open the address printed at start");
        return Verdict::Refused;
    }
    return Verdict::Allowed;
}

template <typename T>
std::optional<T> DisplayServer::onMain(httplib::Response& response,
                                       std::function<T(ScreenSource&)> work) {
    struct Box {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;
        std::string failure;
        bool finished = false;
    };
    auto box = std::make_shared<Box>();
    // The task keeps the box and the source alive: it may run after this request gave up.
    core::MainQueue::async([box, source = source_, work = std::move(work)] {
        std::optional<T> value;
        std::string failure;
        try {
            value = work(*source);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        {
            std::lock_guard lock(box->mutex);
            box->value = std::move(value);
            box->failure = std::move(failure);
            box->finished = true;
        }
        box->done.notify_all();
    });

    auto deadline =
        SteadyTime::now() + std::chrono::duration_cast<SteadyTime::duration>(
                                std::chrono::duration<double>(options_.mainQueueTimeoutSeconds));
    std::unique_lock lock(box->mutex);
    while (!box->finished) {
        auto now = SteadyTime::now();
        if (stopping_ || now >= deadline) {
            answerError(response, 503, "the application did not answer in time");
            return std::nullopt;
        }
        // Wake now and then so that stop() never waits for a whole timeout.
        box->done.wait_for(
            lock, std::min<SteadyTime::duration>(deadline - now, std::chrono::milliseconds(50)));
    }
    if (!box->value) {
        core::logLine("display: a request failed on the main thread: %s", box->failure.c_str());
        answerError(response, 500, "the application could not handle the request");
        return std::nullopt;
    }
    return std::move(box->value);
}

bool DisplayServer::start(int port, std::string* error) {
    Options options;
    options.port = port;
    return start(options, error);
}

bool DisplayServer::start(const Options& options, std::string* error) {
    if (running_) return true;
    options_ = options;
    stopping_ = false;
    {
        std::lock_guard lock(changes_->mutex);
        changes_->stopping = false;
    }
    auto fronted = std::make_unique<FrontedServer>();
    auto& server = *fronted;
    // The front reads and bounds every request (the body limit included, chunked or not);
    // the library's own limit stays as a second guard.
    server.set_payload_max_length(options_.maxBodyBytes);
    server_ = std::move(fronted);
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
    });

    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            return checkRequest(request, response) == Verdict::Allowed
                       ? httplib::Server::HandlerResponse::Unhandled
                       : httplib::Server::HandlerResponse::Handled;
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return;
        const char* message = response.status == 404   ? "no such address"
                              : response.status == 413 ? "the request is too large"
                                                       : "the request was refused";
        answerError(response, response.status, message);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            answerError(response, 500, "the request failed");
        });

    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        servePage("index.html", "text/html; charset=utf-8", response);
    });
    server.Get("/app.js", [this](const httplib::Request&, httplib::Response& response) {
        servePage("app.js", "text/javascript; charset=utf-8", response);
    });
    server.Get("/app.css", [this](const httplib::Request&, httplib::Response& response) {
        servePage("app.css", "text/css; charset=utf-8", response);
    });
    // The page's modules: /js/NAME.js and /js/FOLDER/NAME.js, every name of lower-case
    // letters, digits and dashes, so that a request can name no other file.
    server.Get(R"(/js/((?:[a-z][a-z0-9-]*/)?[a-z][a-z0-9-]*)\.js)",
               [this](const httplib::Request& request, httplib::Response& response) {
                   servePage("js/" + request.matches[1].str() + ".js",
                             "text/javascript; charset=utf-8", response);
               });
    server.Get("/api/screen", [this](const httplib::Request&, httplib::Response& response) {
        serveScreen(response);
    });
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        serveEvents(response);
    });
    server.Post("/api/input", [this](const httplib::Request& request, httplib::Response& response) {
        serveInput(request, response);
    });
    server.Post("/api/system",
                [this](const httplib::Request& request, httplib::Response& response) {
                    serveSystem(request, response);
                });
    server.Get("/api/image", [this](const httplib::Request& request, httplib::Response& response) {
        serveImage(request, response);
    });
    server.Get("/api/rendered",
               [this](const httplib::Request& request, httplib::Response& response) {
                   serveRendered(request, response);
               });
    server.Get("/api/download",
               [this](const httplib::Request& request, httplib::Response& response) {
                   serveDownload(request, response);
               });

    if (options_.port < 0 || options_.port > 65535) {
        if (error) *error = "the port must lie between 0 and 65535";
        server_.reset();
        return false;
    }
    HttpFront::Limits limits;
    limits.maxBodyBytes = options_.maxBodyBytes;
    limits.idleSeconds = options_.idleSeconds;
    limits.requestSeconds = options_.requestSeconds;
    limits.maxConnectionsPerPeer = options_.maxConnectionsPerPeer;
    limits.graceSeconds = options_.graceSeconds;
    limits.probationSeconds = options_.probationSeconds;
    limits.workers = static_cast<int>(kServerThreads);
    front_ = std::make_unique<HttpFront>(
        limits,
        [&server](httplib::Stream& stream, const HttpFront::LongParts& longParts,
                  bool closeConnection, bool& connectionClosed) {
            return server.serve(stream, longParts, closeConnection, connectionClosed);
        },
        [this](const HttpFront::RequestHead& head) { return admit(head); });
    std::string reason;
    if (!front_->listen("127.0.0.1", options_.port, &reason)) {
        if (error)
            *error = options_.port == 0
                         ? "no free port on 127.0.0.1"
                         : "cannot listen on 127.0.0.1:" + std::to_string(options_.port) + " (" +
                               reason + ")";
        front_.reset();
        server_.reset();
        return false;
    }
    port_ = front_->port();

    // The window tells us about changes on the main thread; the event streams wait for them.
    std::weak_ptr<Changes> weakChanges = changes_;
    source_->setChangeListener([weakChanges](std::uint64_t revision) {
        auto changes = weakChanges.lock();
        if (!changes) return;
        {
            std::lock_guard lock(changes->mutex);
            changes->notified = revision;
        }
        changes->changed.notify_all();
    });

    running_ = true;
    server.setServing(front_->listeningSocket());
    front_->start();
    return true;
}

void DisplayServer::stop() {
    if (!server_) return;
    stopping_ = true;
    {
        std::lock_guard lock(changes_->mutex);
        changes_->stopping = true;
    }
    changes_->changed.notify_all();
    if (running_) source_->setChangeListener(nullptr);
    static_cast<FrontedServer&>(*server_).setStopped();
    if (front_) front_->stop();
    front_.reset();
    server_.reset();
    running_ = false;
}

void DisplayServer::servePage(const std::string& file, const char* contentType,
                              httplib::Response& response) {
    auto text = readFile(core::AppHome::resources() / "display" / file);
    if (!text) {
        answerError(response, 404, "the page is missing from the bundle");
        return;
    }
    if (file == "index.html") {
        response.set_header(
            "Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "frame-src http: https:; frame-ancestors 'none'; base-uri 'none'; "
            "form-action 'none'");
    }
    response.set_content(*text, contentType);
}

void DisplayServer::serveScreen(httplib::Response& response) {
    // The revision names what is on screen: while it stands, the screen described for it is
    // answered again without the main thread, so clients polling the screen cost the page's
    // taps nothing.
    const std::uint64_t revision = source_->revision();
    {
        std::lock_guard lock(screenCache_->mutex);
        if (screenCache_->valid && screenCache_->revision == revision) {
            response.status = 200;
            response.set_content(screenCache_->body, kJson);
            return;
        }
    }
    auto screen = onMain<json>(response, [](ScreenSource& source) { return source.describe(); });
    if (!screen) return;
    answerJson(response, *screen);
    const auto described = screen->find("revision");
    if (described == screen->end() || !described->is_number_unsigned()) return;
    std::lock_guard lock(screenCache_->mutex);
    screenCache_->valid = true;
    screenCache_->revision = described->get<std::uint64_t>();
    screenCache_->body = response.body;
}

void DisplayServer::serveEvents(httplib::Response& response) {
    auto changes = changes_;
    if (++changes->streams > options_.maxEventStreams) {
        --changes->streams;
        answerError(response, 503, "too many event streams");
        return;
    }
    auto source = source_;
    auto keepAlive = std::chrono::duration_cast<SteadyTime::duration>(
        std::chrono::duration<double>(options_.keepAliveSeconds));
    struct Stream {
        std::optional<std::uint64_t> sent;
        SteadyTime::time_point lastWrite = SteadyTime::now();
    };
    auto stream = std::make_shared<Stream>();
    response.set_chunked_content_provider(
        "text/event-stream",
        [changes, source, keepAlive, stream](std::size_t, httplib::DataSink& sink) {
            auto write = [&](const std::string& text) {
                stream->lastWrite = SteadyTime::now();
                return sink.write(text.data(), text.size());
            };
            auto revision = source->revision();
            if (!stream->sent) {
                stream->sent = revision;
                // Tell the page how soon to come back after a dropped connection, and where
                // things stand now so that it can catch up after one.
                return write("retry: 500\ndata: " + std::to_string(revision) + "\n\n");
            }
            if (revision != *stream->sent) {
                stream->sent = revision;
                return write("data: " + std::to_string(revision) + "\n\n");
            }
            {
                std::unique_lock lock(changes->mutex);
                if (changes->stopping) return false;
                // The listener wakes us; the bounded wait also catches a change that came
                // between reading the revision and locking.
                changes->changed.wait_for(lock, std::chrono::milliseconds(250));
                if (changes->stopping) return false;
            }
            if (source->revision() == *stream->sent &&
                SteadyTime::now() - stream->lastWrite >= keepAlive)
                return write(": keep-alive\n\n");
            return true;
        },
        [changes](bool) { --changes->streams; });
}

void DisplayServer::serveInput(const httplib::Request& request, httplib::Response& response) {
    std::string problem;
    auto input = InputDecoder::decodeInput(request.body, &problem);
    if (!input) {
        answerError(response, 400, problem);
        return;
    }
    bool withScreen = request.has_param("screen");
    auto outcome =
        onMain<Outcome>(response, [input = std::move(*input), withScreen](ScreenSource& source) {
            return Outcome::of(source, source.handleInput(input.view, input.action, input.value),
                               withScreen);
        });
    if (outcome) answerOutcome(response, *outcome);
}

void DisplayServer::serveSystem(const httplib::Request& request, httplib::Response& response) {
    std::string problem;
    auto action = InputDecoder::decodeSystemAction(request.body, &problem);
    if (!action) {
        answerError(response, 400, problem);
        return;
    }
    bool withScreen = request.has_param("screen");
    auto outcome =
        onMain<Outcome>(response, [action = std::move(*action), withScreen](ScreenSource& source) {
            return Outcome::of(source, source.performSystemAction(action), withScreen);
        });
    if (outcome) answerOutcome(response, *outcome);
}

void DisplayServer::serveImage(const httplib::Request& request, httplib::Response& response) {
    auto name = request.get_param_value("name");
    if (request.get_param_value_count("name") != 1 || !isImageName(name)) {
        answerError(response, 400, "\"name\" must be an image name");
        return;
    }
    auto folder = core::AppHome::resources() / "images";
    std::vector<std::string> candidates;
    if (imageType(name)) candidates.push_back(name);
    for (const char* ext : {".png", ".svg", ".jpg"}) candidates.push_back(name + ext);
    for (const auto& candidate : candidates) {
        auto path = folder / candidate;
        std::error_code ec;
        if (!fs::is_regular_file(path, ec) || !isInside(path, folder)) continue;
        auto bytes = readFile(path);
        if (!bytes) continue;
        response.set_header("Cache-Control", "private, max-age=300");
        response.set_content(*bytes, imageType(path));
        return;
    }
    answerError(response, 404, "no such image");
}

void DisplayServer::serveRendered(const httplib::Request& request, httplib::Response& response) {
    auto view = request.get_param_value_count("view") == 1
                    ? InputDecoder::parseViewId(request.get_param_value("view"))
                    : std::nullopt;
    if (!view) {
        answerError(response, 400, "\"view\" must be a view id");
        return;
    }
    using Png = std::optional<std::vector<std::uint8_t>>;
    auto png = onMain<Png>(response,
                           [id = *view](ScreenSource& source) { return source.renderedPNG(id); });
    if (!png) return;
    if (!*png) {
        answerError(response, 404, "the view has no drawing");
        return;
    }
    // The page asks with the drawing's revision in the address, so a stored copy stays right.
    if (request.has_param("r")) response.set_header("Cache-Control", "private, max-age=3600");
    response.set_content(std::string((*png)->begin(), (*png)->end()), "image/png");
}

void DisplayServer::serveDownload(const httplib::Request& request, httplib::Response& response) {
    auto id = request.get_param_value_count("id") == 1
                  ? InputDecoder::parseViewId(request.get_param_value("id"))
                  : std::nullopt;
    if (!id) {
        answerError(response, 400, "\"id\" must be a request id");
        return;
    }
    using Path = std::optional<fs::path>;
    auto path =
        onMain<Path>(response, [id = *id](ScreenSource& source) { return source.offeredFile(id); });
    if (!path) return;
    std::error_code ec;
    if (!*path || !fs::is_regular_file(**path, ec)) {
        answerError(response, 404, "nothing is offered under this id");
        return;
    }
    auto size = fs::file_size(**path, ec);
    auto file = std::make_shared<std::ifstream>(**path, std::ios::binary);
    if (ec || !*file) {
        answerError(response, 404, "the offered file cannot be read");
        return;
    }
    // The name as a plain ASCII fallback plus its exact UTF-8 form, percent-encoded.
    auto name = (*path)->filename().string();
    std::string plain, encoded;
    static const char* kHex = "0123456789ABCDEF";
    for (unsigned char c : name) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
        plain.push_back(safe || c == ' ' ? static_cast<char>(c) : '_');
        if (safe) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded);
    response.set_content_provider(
        static_cast<std::size_t>(size), "application/octet-stream",
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::array<char, 64 * 1024> buffer{};
            file->seekg(static_cast<std::streamoff>(offset));
            auto chunk = std::min(length, buffer.size());
            file->read(buffer.data(), static_cast<std::streamsize>(chunk));
            auto got = file->gcount();
            if (got <= 0) return false;
            return sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
}

}  // namespace sondrift::display
