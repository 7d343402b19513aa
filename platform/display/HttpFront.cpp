/*
 * Runs an HTTP server's front end. One front thread polls the listening socket, an eventfd and
 * every connection that no worker holds, and gathers each connection's bytes into its buffer.
 * frame() reruns over that buffer until a whole request has come: the head plus its body, with a
 * chunked body decoded. A whole request becomes a Job on the urgent or the normal queue under
 * mutex_. Worker threads take urgent jobs first and run the handler over a RequestStream serving
 * the buffered bytes, then push a Done and write the eventfd so the front thread reads that
 * connection again or closes it. Connection bookkeeping lives only in frontLoop's locals, and
 * listen() must come before start().
 */
#include "platform/display/HttpFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace sondrift::display {
namespace {

using Clock = std::chrono::steady_clock;

// duration_cast truncates toward zero, so 0.1 becomes 100 ms and anything under one clock tick
// becomes zero.
Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

// How long a refused connection is drained before it is closed, so that the client reads the
// answer instead of a reset caused by its unread bytes.
constexpr auto kDrainTime = std::chrono::seconds(1);
// A chunked body carries framing besides its bytes; a client needing more than this much for
// the largest body allowed is sending chunks of a byte or two to waste our time.
constexpr std::size_t kChunkFramingFactor = 8;

// ASCII letters only; every other byte is kept, so names outside ASCII compare byte for byte.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Takes spaces and tabs from both ends and also a trailing '\r', so "  chunked \r" becomes
// "chunked".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The end of the line starting at `at` (the index of its '\n'), or npos.
std::size_t lineEnd(const std::string& buffer, std::size_t at) {
    return buffer.find('\n', at);
}

// end is the index of the '\n', which is left out; a trailing '\r' is dropped too, so both CRLF
// and bare LF line ends are accepted.
std::string_view lineAt(const std::string& buffer, std::size_t at, std::size_t end) {
    std::string_view line(buffer.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<std::size_t> parseDecimal(std::string_view text) {
    // Eighteen digits keep the value below 10^18, so value * 10 + 9 cannot overflow a 64-bit
    // size_t; a sign, a blank or any other byte is refused, and leading zeros are accepted ("007"
    // is 7).
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// The request line's parts as the library splits it: at blanks, empty parts skipped.
std::vector<std::string_view> requestLineParts(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < line.size()) {
        // find answers npos after the last blank; min turns that into the line's end, so the last
        // part is taken too.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        // Runs of blanks give no empty parts: "GET  /a HTTP/1.1" splits into three parts.
        if (end > at) parts.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Reason phrase for the status line; a status not listed gets a generic phrase.
const char* reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "Error";
    }
}

// Text for the JSON body; every status other than 413 and 431 reads as malformed.
const char* message(int status) {
    switch (status) {
        case 413:
            return "the request is too large";
        case 431:
            return "the request's headers are too large";
        default:
            return "the request is malformed";
    }
}

// Sends what fits now; the front never waits for a client.
void sendNow(int fd, const std::string& text) {
    (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The body's length is counted after it is built, e.g. 413 gives {"error":"the request is too
// large"} with a Content-Length of 38; "Connection: close" matches the caller, which then shuts
// the connection down.
std::string errorAnswer(int status) {
    std::string body = std::string("{\"error\":\"") + message(status) + "\"}";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: "
           "nosniff\r\n\r\n" +
           body;
}

// The request as the handler reads it: bytes handed out from memory, answers written to the
// socket with a bounded wait. It never reads the socket, so a worker never waits for a client.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(int fd, std::string request, std::string peer, int peerPort, double writeSeconds)
        : fd_(fd),
          request_(std::move(request)),
          peer_(std::move(peer)),
          peerPort_(peerPort),
          writeTime_(seconds(writeSeconds)) {}

    // Readable only while buffered bytes remain; the socket is never consulted, so the handler
    // sees the end of its request once position_ reaches the end.
    bool is_readable() const override { return position_ < request_.size(); }

    // Waits up to writeTime_ for room in the send buffer; a timeout, an error or a full hangup all
    // answer false.
    bool is_writable() const override {
        pollfd p{fd_, POLLOUT, 0};
        const int timeout = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(writeTime_).count());
        // POLLHUP only when both directions are gone: a client that half-closed still reads.
        return ::poll(&p, 1, timeout) > 0 && (p.revents & POLLOUT) &&
               !(p.revents & (POLLERR | POLLHUP));
    }

    // Hands out the next buffered bytes and answers 0 once all are read.
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, request_.size() - position_);
        if (n) std::memcpy(ptr, request_.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // One deadline covers the whole call, not each send, so a client reading a byte at a time
        // cannot stretch a large write past writeTime_.
        const auto deadline = Clock::now() + writeTime_;
        std::size_t done = 0;
        while (done < size) {
            // MSG_DONTWAIT keeps each send from blocking; MSG_NOSIGNAL turns a closed peer into
            // EPIPE instead of SIGPIPE.
            const ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const auto left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) return -1;
                pollfd p{fd_, POLLOUT, 0};
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
                // At least 1 ms, so a remainder under a millisecond does not become a zero timeout
                // that spins.
                if (::poll(&p, 1, static_cast<int>(std::max<long long>(ms, 1))) < 0 &&
                    errno != EINTR)
                    return -1;
                continue;
            }
            // Any other error, or a send that wrote nothing, fails the whole write; a partial
            // write is never reported.
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    // Gives the address and port recorded at accept time rather than asking the socket.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peerPort_;
    }

    // Fills in only an IPv4 address; for any other family, or when getsockname fails, ip stays
    // empty and port 0.
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
        if (address.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(in->sin_port);
        }
    }

    socket_t socket() const override { return fd_; }

  private:
    // Not owned: the front thread closes it once the job is done.
    int fd_;
    std::string request_;
    // How far read() has got into request_.
    std::size_t position_ = 0;
    std::string peer_;
    int peerPort_;
    Clock::duration writeTime_;
};

}  // namespace

struct HttpFront::Connection {
    // Waiting: the front thread reads it and frames. Busy: a worker holds it, so it is neither
    // polled nor timed out. Draining: refused; bytes are read and thrown away until the client
    // closes or the deadline passes.
    enum class State { Waiting, Busy, Draining };
    // Ids come from a counter that only grows, so a Done for a connection that has been closed and
    // whose descriptor has been reused finds no entry.
    std::uint64_t id = 0;
    int fd = -1;
    std::string peer;
    int peerPort = 0;
    State state = State::Waiting;
    // Bytes received and not yet taken by a framed request; after a pipelined request it still
    // holds the start of the next one.
    std::string buffer;
    // Compared with now minus graceSeconds to decide which connections have had time to send their
    // request.
    Clock::time_point accepted;
    // Its meaning follows the state: first byte due, request due, or end of draining.
    Clock::time_point deadline;
    // At most one "100 Continue" per request; cleared when the request is framed.
    bool sentContinue = false;
    // Requests framed on it; when it reaches maxRequestsPerConnection the job is marked last.
    int served = 0;
    // A request of it proved the client's right to be served: it is never closed for room.
    bool proven = false;
};

// Scans every header in arrival order, so repeated headers all come back in the order they came.
std::vector<std::string> HttpFront::RequestHead::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) found.push_back(value);
    return found;
}

// Keeps no state between calls: the front thread calls it again over the whole buffer each time
// bytes arrive, and it answers Incomplete until the head and the whole body are there. Complete
// carries the rebuilt request and how many bytes it took; Refused carries the status.
HttpFront::Framing HttpFront::frame(const std::string& buffer, const Limits& limits) {
    Framing result;
    auto refuse = [&](int status) {
        result.state = Framing::State::Refused;
        result.status = status;
        return result;
    };

    // Empty lines before a request line are allowed and skipped.
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;

    // The head ends at the first empty line.
    std::size_t at = start;
    std::size_t headEnd = std::string::npos;
    std::vector<std::pair<std::size_t, std::size_t>> lines;  // [begin, end of line '\n')
    while (true) {
        const std::size_t end = lineEnd(buffer, at);
        if (end == std::string::npos) break;
        if (lineAt(buffer, at, end).empty()) {
            headEnd = end + 1;
            break;
        }
        lines.emplace_back(at, end);
        at = end + 1;
    }
    // No empty line yet: refused only once the bytes so far already pass the bound, e.g. 16 385
    // bytes of header lines with the default 16 KiB bound; otherwise more bytes are awaited.
    if (headEnd == std::string::npos) {
        if (buffer.size() - start > limits.maxHeadBytes) return refuse(431);
        return result;
    }
    // The head counted here includes its closing empty line.
    if (headEnd - start > limits.maxHeadBytes) return refuse(431);
    if (lines.empty()) return refuse(400);

    const std::string_view requestLine = lineAt(buffer, lines[0].first, lines[0].second);
    const auto parts = requestLineParts(requestLine);
    // With any other number of parts the fields stay empty; a short line then goes to the handler
    // as it came.
    if (parts.size() == 3) {
        result.head.method = parts[0];
        result.head.target = parts[1];
        result.head.version = parts[2];
    }
    // The handler's text carries "/" in place of a long target, so the library cannot check this
    // line; the checks are made here instead.
    if (requestLine.size() > kLongLineBytes) {
        // Checked here as the library checks a shorter one: three parts (a method and a
        // version of a few letters), and a target that (less its fragment) holds at most one
        // "?".
        if (parts.size() != 3 || parts[0].size() > 16 || parts[2].size() > 16) return refuse(400);
        // The fragment is cut before counting '?': "/a?b#c?d" is accepted, "/a?b?c" is refused.
        const std::string_view target = parts[1].substr(0, parts[1].find('#'));
        const std::size_t question = target.find('?');
        if (question != std::string_view::npos &&
            target.find('?', question + 1) != std::string_view::npos)
            return refuse(400);
    }

    std::optional<std::size_t> contentLength;
    bool chunked = false;
    bool expectsContinue = false;
    // Lines marked false are left out of the handler's text, because the front rewrites the body's
    // framing itself.
    std::vector<bool> keep(lines.size(), true);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lineAt(buffer, lines[i].first, lines[i].second);
        const std::size_t colon = line.find(':');
        // A header line without a colon, or with an empty name, makes the whole request malformed.
        if (colon == std::string_view::npos || colon == 0) return refuse(400);
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Every header goes into head, the framing ones too, so the classifier sees them all.
        result.head.headers.emplace_back(name, value);
        if (equalsIgnoringCase(name, "Content-Length")) {
            auto length = parseDecimal(value);
            // A repeated Content-Length passes only when it repeats the same number: "5" and "5"
            // pass, "5" and "6" are refused.
            if (!length || (contentLength && *contentLength != *length)) return refuse(400);
            contentLength = length;
            keep[i] = false;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // Only the single coding "chunked" in any case and only once; "gzip, chunked" is
            // refused. When Content-Length also came, the chunked branch below wins and the length
            // is ignored.
            if (!equalsIgnoringCase(value, "chunked") || chunked) return refuse(400);
            chunked = true;
            keep[i] = false;
        } else if (equalsIgnoringCase(name, "Expect")) {
            // Expect is left out of the handler's text whatever its value; only "100-continue"
            // asks for the interim answer.
            if (equalsIgnoringCase(value, "100-continue")) expectsContinue = true;
            keep[i] = false;
        }
    }

    // The head as the handler sees it: the lines as they came, less the framing ones, with
    // the lines too long for the library set aside.
    auto head = [&](std::size_t bodyLength) {
        std::string text;
        text.reserve(headEnd - start + 32 + bodyLength);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!keep[i]) continue;
            const std::string_view line = lineAt(buffer, lines[i].first, lines[i].second);
            if (line.size() > kLongLineBytes) {
                if (i == 0) {
                    result.longParts.target = result.head.target;
                    text += result.head.method + " / " + result.head.version + "\r\n";
                } else {
                    result.longParts.headers.push_back(result.head.headers[i - 1]);
                }
                continue;
            }
            text += line;
            text += "\r\n";
        }
        // An explicit zero length or an empty chunked body still gives "Content-Length: 0"; a
        // request without any body framing gets none.
        if (bodyLength > 0 || contentLength || chunked)
            text += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
        text += "\r\n";
        return text;
    };

    if (!chunked) {
        const std::size_t length = contentLength.value_or(0);
        // Refused from the header alone, before any of the body is waited for.
        if (length > limits.maxBodyBytes) return refuse(413);
        if (buffer.size() - headEnd < length) {
            result.expectsContinue = expectsContinue;
            return result;
        }
        result.request = head(length);
        result.request.append(buffer, headEnd, length);
        // Bytes past this point belong to the next pipelined request and stay in the buffer.
        result.consumed = headEnd + length;
        result.state = Framing::State::Complete;
        return result;
    }

    // A chunked body: "<hex size>[;extension]\r\n<bytes>\r\n" ... "0\r\n" [trailers] "\r\n".
    std::string body;
    at = headEnd;
    // With the defaults, 64 KiB * 8 + 1024 = 525 312 bytes of chunked framing may arrive before a
    // body that is still incomplete is refused with 413.
    const std::size_t maxFraming = limits.maxBodyBytes * kChunkFramingFactor + 1024;
    auto incomplete = [&] {
        if (buffer.size() - headEnd > maxFraming) return refuse(413);
        result.expectsContinue = expectsContinue;
        return result;
    };
    while (true) {
        const std::size_t end = lineEnd(buffer, at);
        if (end == std::string::npos) {
            // A chunk-size line still unended after 1024 bytes is refused rather than awaited.
            if (buffer.size() - at > 1024) return refuse(400);
            return incomplete();
        }
        std::string_view sizeText = lineAt(buffer, at, end);
        sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
        // Extensions after ';' are ignored; an empty size is malformed, and more than 16 hex
        // digits cannot fit the body bound.
        if (sizeText.empty() || sizeText.size() > 16) return refuse(sizeText.empty() ? 400 : 413);
        std::size_t size = 0;
        for (char c : sizeText) {
            int digit = (c >= '0' && c <= '9')   ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) return refuse(400);
            size = size * 16 + static_cast<std::size_t>(digit);
            // Checked after each digit, so the value never grows far enough to overflow: with a 65
            // 536-byte bound, "10001" reaches 65 537 at its fifth digit and is refused.
            if (size > limits.maxBodyBytes) return refuse(413);
        }
        // The bound applies to the decoded body across all chunks, not to each chunk alone.
        if (body.size() + size > limits.maxBodyBytes) return refuse(413);
        at = end + 1;
        if (size == 0) {
            // Trailers, which are dropped, up to an empty line.
            while (true) {
                const std::size_t trailerEnd = lineEnd(buffer, at);
                if (trailerEnd == std::string::npos) {
                    // Trailer bytes without a line end are held to the head's bound.
                    if (buffer.size() - at > limits.maxHeadBytes) return refuse(431);
                    return incomplete();
                }
                const bool empty = lineAt(buffer, at, trailerEnd).empty();
                at = trailerEnd + 1;
                if (empty) break;
            }
            result.request = head(body.size()) + body;
            result.consumed = at;
            result.state = Framing::State::Complete;
            return result;
        }
        // The chunk's bytes and at least the first byte of its line end must be there before
        // anything is appended.
        if (buffer.size() - at < size + 1) return incomplete();
        body.append(buffer, at, size);
        at += size;
        // The chunk's own line end.
        if (buffer[at] == '\r') {
            // Only the '\r' has come so far; the '\n' is awaited.
            if (buffer.size() - at < 2) return incomplete();
            if (buffer[at + 1] != '\n') return refuse(400);
            at += 2;
        } else if (buffer[at] == '\n') {
            at += 1;
        } else {
            return refuse(400);
        }
    }
}

HttpFront::HttpFront(Limits limits, Handler handler, Classifier classifier)
    : limits_(limits), handler_(std::move(handler)), classifier_(std::move(classifier)) {}

// Stopping here joins every thread before the members they use are destroyed.
HttpFront::~HttpFront() {
    stop();
}

bool HttpFront::listen(const std::string& host, int port, std::string* error) {
    // IPv4 only; non-blocking so the accept loop ends on EAGAIN instead of waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // Not SO_REUSEPORT: with it, a second instance could bind the same port and take a share
    // of this one's connections.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // host must be a dotted IPv4 address; inet_pton takes no host names.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        if (error) *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Reads back the bound address so that port 0 reports the port the system chose.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listener_ = fd;
    return true;
}

void HttpFront::start() {
    // Does nothing before listen() succeeded or while already running.
    if (listener_ < 0 || front_.joinable()) return;
    stopping_ = false;
    // Created before any thread starts, so every wake() reaches the front thread.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { workerLoop(); });
    front_ = std::thread([this] { frontLoop(); });
}

// The front thread is joined first: it closes idle connections and waits until the busy ones come
// back through done_, while the workers still answer what is queued. Calling it again, or without
// start(), only finds nothing left to join or close.
void HttpFront::stop() {
    stopping_ = true;
    jobReady_.notify_all();
    wake();
    if (front_.joinable()) front_.join();
    for (auto& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
    jobs_.clear();
    urgentJobs_.clear();
    done_.clear();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Adds to the eventfd's counter; the front thread reads it back to zero, so several wakes before
// one poll return cost one wakeup.
void HttpFront::wake() {
    if (wakeFd_ < 0) return;
    const std::uint64_t one = 1;
    (void)::write(wakeFd_, &one, sizeof one);
}

void HttpFront::workerLoop() {
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            jobReady_.wait(lock, [this] {
                return stopping_ || !jobs_.empty() || !urgentJobs_.empty();
            });
            // Urgent jobs first; the wait returns with both queues empty only when stopping, and
            // then the worker ends.
            auto& from = !urgentJobs_.empty() ? urgentJobs_ : jobs_;
            if (from.empty()) return;
            job = std::move(from.front());
            from.pop_front();
        }
        RequestStream stream(job.fd, std::move(job.request), job.peer, job.peerPort,
                             limits_.writeSeconds);
        bool connectionClosed = false;
        // While stopping every answer is the connection's last, so no connection is kept open past
        // stop().
        const bool last = job.last || stopping_;
        bool ok = false;
        try {
            ok = handler_(stream, job.longParts, last, connectionClosed);
        } catch (...) {
            ok = false;
        }
        {
            std::lock_guard lock(mutex_);
            // The connection is kept only when the answer succeeded, it was not the last, and the
            // client did not ask to close.
            done_.push_back({job.id, ok && !last && !connectionClosed});
        }
        wake();
    }
}

void HttpFront::frontLoop() {
    // Owned by this thread alone; mutex_ guards only the queues shared with the workers.
    std::unordered_map<std::uint64_t, Connection> connections;
    std::map<std::string, int> perPeer;
    std::uint64_t nextId = 1;

    auto close = [&](std::uint64_t id) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        ::close(it->second.fd);
        // A peer's entry is erased when its count drops to zero, so the map holds only peers with
        // open connections.
        if (--perPeer[it->second.peer] <= 0) perPeer.erase(it->second.peer);
        connections.erase(it);
    };
    // Answers an error, stops reading requests and drains what the client still sends.
    auto refuse = [&](Connection& connection, int status) {
        // The answer goes out before the write side is shut; reading goes on so the client's
        // unread bytes do not cause a reset that discards the answer.
        sendNow(connection.fd, errorAnswer(status));
        ::shutdown(connection.fd, SHUT_WR);
        connection.state = Connection::State::Draining;
        connection.buffer.clear();
        connection.deadline = Clock::now() + kDrainTime;
    };
    // The oldest idle connection that has not proved itself: of `peer` when given, accepted
    // no later than `acceptedBy` when given. Idle means it waits with nothing unread: one
    // whose request has arrived but not been read yet is a client about to be served.
    auto unprovenVictim = [&](const std::string* peer,
                              std::optional<Clock::time_point> acceptedBy) {
        std::vector<std::uint64_t> candidates;
        for (const auto& [id, c] : connections) {
            // Proven and busy connections are never candidates.
            if (c.proven || c.state == Connection::State::Busy) continue;
            if (peer && c.peer != *peer) continue;
            if (acceptedBy && c.accepted > *acceptedBy) continue;
            candidates.push_back(id);
        }
        // Ids grow with each accept, so ascending ids go from the oldest connection to the newest.
        std::sort(candidates.begin(), candidates.end());
        for (std::uint64_t id : candidates) {
            const Connection& c = connections.at(id);
            // A draining connection is already refused and is the first to go.
            if (c.state == Connection::State::Draining) return std::optional<std::uint64_t>(id);
            // A zero-timeout poll: bytes waiting unread mark a request about to be served, and it
            // is skipped; a hangup or an error counts as idle.
            pollfd p{c.fd, POLLIN, 0};
            const bool unread = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) &&
                                !(p.revents & (POLLHUP | POLLERR));
            if (!unread) return std::optional<std::uint64_t>(id);
        }
        return std::optional<std::uint64_t>();
    };
    // Looks at what a waiting connection sent: hands a whole request to a worker.
    auto examine = [&](Connection& connection) {
        if (connection.buffer.empty()) return;
        Framing framing = frame(connection.buffer, limits_);
        if (framing.state == Framing::State::Refused) {
            refuse(connection, framing.status);
            return;
        }
        if (framing.state == Framing::State::Incomplete) {
            // Sent only once the head is whole and its body still missing.
            if (framing.expectsContinue && !connection.sentContinue) {
                sendNow(connection.fd, "HTTP/1.1 100 Continue\r\n\r\n");
                connection.sentContinue = true;
            }
            return;
        }
        // A pipelined next request stays buffered; it is examined when this one's Done comes back.
        connection.buffer.erase(0, framing.consumed);
        connection.state = Connection::State::Busy;
        connection.sentContinue = false;
        ++connection.served;
        const Admission admission = classifier_ ? classifier_(framing.head) : Admission{};
        // Only a connection's first proof can close another; with the default bound, a proof while
        // the peer holds 129 connections closes its oldest idle unproven one accepted at least
        // graceSeconds ago.
        if (admission.proven && !connection.proven) {
            connection.proven = true;
            // A client that proved itself past its peer's bound takes the room of an idle
            // connection that has not.
            if (perPeer[connection.peer] > limits_.maxConnectionsPerPeer)
                if (auto victim = unprovenVictim(&connection.peer,
                                                 Clock::now() - seconds(limits_.graceSeconds)))
                    close(*victim);
        }
        {
            std::lock_guard lock(mutex_);
            (admission.urgent ? urgentJobs_ : jobs_)
                .push_back({connection.id, connection.fd, std::move(framing.request),
                            std::move(framing.longParts), connection.peer, connection.peerPort,
                            connection.served >= limits_.maxRequestsPerConnection});
        }
        jobReady_.notify_one();
    };
    // Makes room for a new connection of peer. Answers nothing when the connection cannot be
    // taken, else whether it is on probation.
    auto makeRoom = [&](const std::string& peer) -> std::optional<bool> {
        // Checks the global bound first; when it is reached and nothing can be closed, the new
        // connection is refused.
        if (static_cast<int>(connections.size()) >= limits_.maxConnections) {
            auto victim = unprovenVictim(nullptr, std::nullopt);
            if (!victim) return std::nullopt;
            close(*victim);
        }
        auto count = perPeer.find(peer);
        // Below the peer's bound the connection is taken with the ordinary idle deadline.
        if (count == perPeer.end() || count->second < limits_.maxConnectionsPerPeer) return false;
        if (auto victim = unprovenVictim(&peer, Clock::now() - seconds(limits_.graceSeconds))) {
            close(*victim);
            return false;
        }
        // At the bound with nothing old enough to close: taken on probation, with the shorter
        // first deadline.
        return true;
    };

    std::vector<pollfd> polled;
    std::vector<std::uint64_t> polledIds;
    // One 16 KiB receive buffer reused for every connection.
    std::vector<char> scratch(16 * 1024);
    while (!stopping_) {
        // Answers the workers finished: the connection waits for its next request or closes.
        std::deque<Done> done;
        {
            std::lock_guard lock(mutex_);
            // Swapped out under the lock and handled without it, so workers are never held up
            // while connections are examined.
            done.swap(done_);
        }
        for (const auto& d : done) {
            auto it = connections.find(d.id);
            if (it == connections.end()) continue;
            if (!d.keep) {
                close(d.id);
                continue;
            }
            Connection& connection = it->second;
            connection.state = Connection::State::Waiting;
            connection.deadline =
                Clock::now() +
                seconds(connection.buffer.empty() ? limits_.idleSeconds : limits_.requestSeconds);
            examine(connection);
        }

        // Deadlines.
        const auto now = Clock::now();
        // The poll below returns at least once a second, so stopping_ is seen even without a wake.
        auto next = now + std::chrono::seconds(1);
        std::vector<std::uint64_t> expired;
        for (const auto& [id, c] : connections) {
            // Busy connections have no deadline here: a handler's run time is bounded only by the
            // stream's write waits.
            if (c.state == Connection::State::Busy) continue;
            if (c.deadline <= now)
                expired.push_back(id);
            else
                next = std::min(next, c.deadline);
        }
        for (auto id : expired) close(id);

        polled.clear();
        polledIds.clear();
        // Slots 0 and 1 are fixed; connection slots start at 2, so polledIds[i - 2] names slot i.
        polled.push_back({wakeFd_, POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        for (const auto& [id, c] : connections) {
            if (c.state == Connection::State::Busy) continue;
            polled.push_back({c.fd, POLLIN, 0});
            polledIds.push_back(id);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        const int ready = ::poll(polled.data(), polled.size(),
                                 static_cast<int>(std::max<long long>(wait, 0) + 1));
        if (ready < 0) {
            if (errno == EINTR) continue;
            // Any poll error other than EINTR ends the loop and goes to the stopping path.
            break;
        }
        if (polled[0].revents) {
            std::uint64_t count = 0;
            (void)::read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            auto it = connections.find(polledIds[i - 2]);
            // examine can close other connections to make room, so an id polled this round may be
            // gone.
            if (it == connections.end()) continue;
            Connection& connection = it->second;
            bool ended = false;
            std::size_t drained = 0;
            while (true) {
                const ssize_t n = ::recv(connection.fd, scratch.data(), scratch.size(), 0);
                if (n > 0) {
                    if (connection.state == Connection::State::Draining) {
                        // Other connections wait while this loop runs: drain a little a round.
                        drained += static_cast<std::size_t>(n);
                        // At most 256 KiB is thrown away per round for one draining connection;
                        // the rest waits for the next poll.
                        if (drained > 256 * 1024) break;
                        continue;
                    }
                    if (connection.buffer.empty())
                        connection.deadline = Clock::now() + seconds(limits_.requestSeconds);
                    connection.buffer.append(scratch.data(), static_cast<std::size_t>(n));
                    // A short read means the socket had no more for now, which saves a recv that
                    // would only answer EAGAIN.
                    if (static_cast<std::size_t>(n) < scratch.size()) break;
                    // Never hold more than the largest request that can be framed.
                    if (connection.buffer.size() >
                        limits_.maxHeadBytes + limits_.maxBodyBytes * kChunkFramingFactor + 4096)
                        break;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                // recv answering 0, or an error other than those above.
                ended = true;  // the client closed its side, or the connection failed
                break;
            }
            // A draining connection waits for the client's close or its deadline; nothing is
            // framed.
            if (connection.state == Connection::State::Draining) {
                if (ended) close(connection.id);
                continue;
            }
            // A complete request is answered even when the client half-closed after it.
            examine(connection);
            // A busy connection is left open so that its answer can be written; a later read sees
            // the end and closes it.
            if (ended && connection.state != Connection::State::Busy) close(connection.id);
        }
        if (polled[1].revents) {
            while (true) {
                sockaddr_in address{};
                socklen_t length = sizeof address;
                const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                // Ends on EAGAIN once the queue is empty, or on any other accept error.
                if (fd < 0) break;
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
                const std::string peer = text;
                // Room is made before the new connection is added, so it can never be its own
                // victim.
                const auto probation = makeRoom(peer);
                if (!probation) {
                    ::close(fd);
                    continue;
                }
                int yes = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                Connection connection;
                connection.id = nextId++;
                connection.fd = fd;
                connection.peer = peer;
                connection.peerPort = ntohs(address.sin_port);
                connection.accepted = Clock::now();
                connection.deadline =
                    connection.accepted +
                    seconds(*probation ? limits_.probationSeconds : limits_.idleSeconds);
                ++perPeer[peer];
                connections.emplace(connection.id, std::move(connection));
            }
        }
    }

    // Stopping: the workers finish what they hold; every other connection closes now.
    std::vector<std::uint64_t> all;
    // Only busy connections are left, each closed when its Done arrives.
    for (const auto& [id, c] : connections)
        if (c.state != Connection::State::Busy) all.push_back(id);
    for (auto id : all) close(id);
    // Busy connections close once their worker is done with them; the workers answer what is
    // queued (quickly: the handler sees the server stopping) before they end.
    jobReady_.notify_all();
    while (!connections.empty()) {
        std::deque<Done> done;
        {
            std::lock_guard lock(mutex_);
            done.swap(done_);
        }
        for (const auto& d : done) close(d.id);
        if (connections.empty()) break;
        pollfd p{wakeFd_, POLLIN, 0};
        ::poll(&p, 1, 50);
        std::uint64_t count = 0;
        (void)::read(wakeFd_, &count, sizeof count);
    }
}

}  // namespace sondrift::display
