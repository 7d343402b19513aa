#pragma once

// OrderedThreads: runs pieces of one long piece of work (the segments of a stretch or of an
// encoding) each on a thread of its own, at most `limit` at a time, and hands them back in the
// order they were started, so their results can be joined and written out one after another
// while the later pieces are still at work.
//
//   core::OrderedThreads<Segment> threads(4);
//   while (more) {
//       if (threads.full()) consume(threads.takeOldest());   // waits for the oldest
//       threads.start(makeSegment(), [](Segment& s) { s.run(); });
//   }
//   while (!threads.empty()) consume(threads.takeOldest());
//
// A piece that gets no thread (the system has none to give) runs at once on the calling thread.
// The destructor waits for every piece still running.
//
// Thread safety: one caller thread starts and takes the pieces; each piece is touched by its
// own thread only until takeOldest() hands it back.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace sondrift::core {

template <typename Piece>
class OrderedThreads {
  public:
    explicit OrderedThreads(int limit) : limit_(std::max(1, limit)) {}
    OrderedThreads(const OrderedThreads&) = delete;
    OrderedThreads& operator=(const OrderedThreads&) = delete;

    bool full() const { return static_cast<int>(running_.size()) >= limit_; }
    bool empty() const { return running_.empty(); }
    int limit() const { return limit_; }

    // Runs work(*piece) on a thread of its own.
    void start(std::unique_ptr<Piece> piece, std::function<void(Piece&)> work) {
        Running running;
        running.piece = std::move(piece);
        Piece* raw = running.piece.get();
        try {
            running.thread = std::jthread([raw, work = std::move(work)] { work(*raw); });
        } catch (const std::system_error&) {
            work(*raw);
        }
        running_.push_back(std::move(running));
    }

    // Waits for the oldest piece still held and hands it back; null when none is.
    std::unique_ptr<Piece> takeOldest() {
        if (running_.empty()) return nullptr;
        Running oldest = std::move(running_.front());
        running_.pop_front();
        if (oldest.thread.joinable()) oldest.thread.join();
        return std::move(oldest.piece);
    }

  private:
    struct Running {
        std::unique_ptr<Piece> piece;
        std::jthread thread;
    };

    int limit_;
    // Destroyed before anything the pieces' work may read in the owner: the threads are
    // joined here, in the destructor.
    std::deque<Running> running_;
};

}  // namespace sondrift::core
