#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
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
// - One peer holds at most maxConnectionsPerPeer connections and all peers maxConnections:
//   a new connection past either bound closes the oldest one that waits for a request (never
//   one being answered), or is itself closed when none waits.
// - A request head longer than maxHeadBytes is answered 431, a body longer than maxBodyBytes
//   413, whether it comes with a Content-Length or chunked; a malformed framing 400. The
//   connection is then closed.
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
        std::size_t maxHeadBytes = 16 * 1024;
        std::size_t maxBodyBytes = 64 * 1024;
        int workers = 16;
        int maxRequestsPerConnection = 1000;
    };

    // Answers one request read from stream. closeConnection says this is the connection's
    // last request; the handler sets connectionClosed when the client asked for that. Answers
    // false when the connection failed.
    using Handler =
        std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed)>;

    HttpFront(Limits limits, Handler handler);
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
    int listener_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread front_;
    std::vector<std::thread> workers_;

    std::mutex mutex_;
    std::condition_variable jobReady_;
    std::deque<Job> jobs_;
    std::deque<Done> done_;
};

}  // namespace sondrift::display
