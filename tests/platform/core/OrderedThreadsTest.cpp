#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <vector>

#include "platform/core/OrderedThreads.h"

namespace sondrift::core {
namespace {

struct Piece {
    int index = 0;
    bool done = false;
};

// Pieces that finish in the reverse of the order they were started in come back in the order
// they were started, each done; no more than the limit are held at once.
TEST(OrderedThreadsTest, HandsPiecesBackInTheOrderTheyStartedAtMostTheLimitAtOnce) {
    OrderedThreads<Piece> threads(3);
    EXPECT_TRUE(threads.empty());
    // Piece 2 finishes first, then 1, then 0.
    std::latch twoDone(1), oneDone(1);
    std::latch* waits[] = {&oneDone, &twoDone, nullptr};
    std::latch* signals[] = {nullptr, &oneDone, &twoDone};
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i) {
        auto piece = std::make_unique<Piece>();
        piece->index = i;
        threads.start(std::move(piece),
                      [&finished, wait = waits[i], signal = signals[i]](Piece& p) {
                          if (wait) wait->wait();
                          p.done = true;
                          ++finished;
                          if (signal) signal->count_down();
                      });
    }
    EXPECT_TRUE(threads.full());
    std::vector<int> order;
    while (!threads.empty()) {
        auto piece = threads.takeOldest();
        ASSERT_TRUE(piece);
        EXPECT_TRUE(piece->done);
        order.push_back(piece->index);
        EXPECT_FALSE(threads.full());
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(threads.takeOldest(), nullptr);
}

TEST(OrderedThreadsTest, PiecesLeftRunningAreWaitedForWhenTheThreadsGo) {
    std::atomic<int> finished{0};
    std::latch go(1);
    {
        OrderedThreads<Piece> threads(2);
        for (int i = 0; i < 2; ++i)
            threads.start(std::make_unique<Piece>(), [&](Piece&) {
                go.wait();
                ++finished;
            });
        go.count_down();
    }
    EXPECT_EQ(finished.load(), 2);
}

}  // namespace
}  // namespace sondrift::core
