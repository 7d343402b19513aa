#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Stream;
}

namespace sondrift::display {

// The display's front door. One thread of its own accepts the connections and reads each
// request whole (request line, headers and body) before a worker thread sees it, so a
// connection that sends nothing, or a byte at a time, costs a descriptor and never a server
// thread; the workers only answer.
//
// - A connection must send the first byte of a request within idleSeconds of being accepted
//   or answered, and the whole request within requestSeconds of that byte; else it is closed.
// - A connection whose request proved the client's right to be served (the classifier says
//   so: for the display, the token) is never closed to make room for another: only
//   connections that have not proved it are, the oldest idle one first.
// - One peer holds maxConnectionsPerPeer connections before room is made for it: a new
//   connection past that bound closes the peer's oldest idle unproven connection that has had
//   graceSeconds to send its request; when there is none it is kept on probation (it must
//   send its first request within probationSeconds), so that a storm of connections that
//   send nothing can never push out a client's fresh one before its request arrives. A
//   connection that proves itself past the bound closes the peer's oldest idle unproven one
//   of that age. Idle means waiting with nothing unread.
// - All peers hold at most maxConnections: a new connection past it closes the oldest idle
//   unproven connection of any peer, or is itself closed when there is none.
// - Requests that the classifier marks urgent (the page's inputs) are answered before the
//   others waiting for a worker.
// - A request head (its request line and header lines, up to the empty line) longer than
//   maxHeadBytes is answered 431, a body longer than maxBodyBytes 413, whether it comes with
//   a Content-Length or chunked; a malformed framing 400. The connection is then closed.
//   Within the head's bound any one line may be as long as the head: lines too long for the
//   library's own reader travel beside the text it reads (LongParts).
// - A chunked body is decoded here: the handler sees the request with a Content-Length.
//   "Expect: 100-continue" is answered here, before the body is read.
// - A client that half-closes its side after a complete request still gets its answer.
//
// Thread safety: listen(), start() and stop() are called on one thread. The handler runs on
// the worker threads, several at once.
class HttpFront {
  public:
    struct Limits {
        double idleSeconds = 5.0;
        double requestSeconds = 5.0;
        // How long one write may wait for a client that does not read.
        double writeSeconds = 5.0;
        int maxConnectionsPerPeer = 128;
        int maxConnections = 512;
        double graceSeconds = 0.1;
        double probationSeconds = 0.5;
        std::size_t maxHeadBytes = 16 * 1024;
        std::size_t maxBodyBytes = 64 * 1024;
        int workers = 16;
        int maxRequestsPerConnection = 1000;
    };

    // A request's head as it came: the request line's three parts and the header lines, each
    // split at its first colon with the value's surrounding blanks taken off.
    struct RequestHead {
        std::string method;
        std::string target;
        std::string version;
        std::vector<std::pair<std::string, std::string>> headers;
        // The values of the headers of this name (compared without regard to case).
        std::vector<std::string> values(std::string_view name) const;
    };

    // The library behind the front stops at a request line or a header line of 8 KB (414,
    // 400), shorter than the heads we accept. A longer line is kept here instead of in the
    // text it reads (the request line then carries "/" for its target), and is put back into
    // the parsed request before it is routed.
    struct LongParts {
        std::string target;  // the whole target, when the request line was too long
        std::vector<std::pair<std::string, std::string>> headers;  // as they came
        bool empty() const { return target.empty() && headers.empty(); }
    };
    // Lines longer than this travel in LongParts.
    static constexpr std::size_t kLongLineBytes = 4096;

    // What the front must know of a request before it is answered.
    struct Admission {
        bool proven = false;  // it proved the right to be served
        bool urgent = false;  // it goes before other requests waiting for a worker
    };
    using Classifier = std::function<Admission(const RequestHead& head)>;

    // Answers one request read from stream (its long lines in longParts). closeConnection
    // says this is the connection's last request; the handler sets connectionClosed when the
    // client asked for that. Answers false when the connection failed.
    using Handler = std::function<bool(httplib::Stream& stream, const LongParts& longParts,
                                       bool closeConnection, bool& connectionClosed)>;

    // Without a classifier no request proves anything and none is urgent.
    HttpFront(Limits limits, Handler handler, Classifier classifier = {});
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Binds host:port (0: any free port) with a deep accept queue. False with the reason.
    bool listen(const std::string& host, int port, std::string* error);
    int port() const { return port_; }
    int listeningSocket() const { return listener_; }
    // What the bytes a connection sent so far come to.
    struct Framing {
        enum class State { Incomplete, Complete, Refused };
        State state = State::Incomplete;
        // Complete: the request as the handler reads it, and how many bytes of the buffer it
        // took (the rest belongs to the next request).
        std::string request;
        std::size_t consumed = 0;
        // Refused: the status to answer (400, 413, 431).
        int status = 0;
        // The head asks for "100 Continue" and its body has not all come yet.
        bool expectsContinue = false;
        // Complete: the head as it came, and the lines too long for the library.
        RequestHead head;
        LongParts longParts;
    };
    static Framing frame(const std::string& buffer, const Limits& limits);

    // Starts the front thread and the workers.
    void start();
    // Stops accepting, closes every connection and joins the threads; a handler still running
    // is waited for.
    void stop();

  private:
    struct Connection;
    struct Job {
        std::uint64_t id;
        int fd;
        std::string request;
        LongParts longParts;
        std::string peer;
        int peerPort;
        bool last;
    };
    struct Done {
        std::uint64_t id;
        bool keep;
    };

    void frontLoop();
    void workerLoop();
    void wake();

    Limits limits_;
    Handler handler_;
    Classifier classifier_;
    int listener_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread front_;
    std::vector<std::thread> workers_;

    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::deque<Job> urgentJobs_;
    std::deque<Job> jobs_;
    std::deque<Done> done_;
};

}  // namespace sondrift::display
