#include "rpc/events/asynceventqueue.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A client that stops reading holds the worker in its first write: the queue must stop
// growing at its bound and give the channel up, and the writes that do run keep their order.
TEST(AsyncEventQueue, AStalledWriterLosesTheChannelAtTheBoundInsteadOfGrowing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> stalled;
    std::vector<int> written;
    {
        api::AsyncEventQueue queue(7);
        queue.post([&] {
            stalled.set_value();
            released.wait();
        });
        stalled.get_future().wait();
        for (int i = 0; i < static_cast<int>(api::AsyncEventQueue::kMaxEvents); ++i)
            queue.post([&written, i] { written.push_back(i); });
        EXPECT_FALSE(queue.isLost());
        queue.post([&written] { written.push_back(-1); });
        EXPECT_TRUE(queue.isLost());
        queue.post([&written] { written.push_back(-2); });
        release.set_value();
    }
    EXPECT_TRUE(written.empty()) << "events of a lost channel were written";
}

TEST(AsyncEventQueue, WritesInPostingOrderAndGoesOnAfterAFailedWrite) {
    std::vector<int> written;
    std::promise<void> done;
    {
        api::AsyncEventQueue queue(1);
        queue.post([&] { written.push_back(1); });
        queue.post([] { throw std::runtime_error("the client went away"); });
        queue.post([&] { written.push_back(2); });
        queue.post([&] { done.set_value(); });
        done.get_future().wait();
    }
    EXPECT_EQ(written, (std::vector<int>{1, 2}));
}

}  // namespace
