#include "sipstack/transport/threadif.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace sip {
namespace {

using namespace std::chrono_literals;

// A body that runs until released, or until shut down when it watches the flag.
class HeldThread : public ThreadIf {
public:
    explicit HeldThread(bool watchFlag) : mWatchFlag(watchFlag) {}
    ~HeldThread() override {
        release();
        join(5s);
    }
    void release() { mReleased = true; }
    void thread() override {
        while (!mReleased && !(mWatchFlag && isShutdown())) {
            std::this_thread::yield();
        }
    }

private:
    bool mWatchFlag;
    std::atomic<bool> mReleased{false};
};

TEST(ThreadIfTest, JoinGivesUpAtItsLimitAndSucceedsOnceTheBodyEnds) {
    HeldThread thread(false);
    thread.run();
    EXPECT_TRUE(thread.isRunning());
    EXPECT_FALSE(thread.join(50ms));
    thread.release();
    EXPECT_TRUE(thread.join(5s));
    EXPECT_FALSE(thread.isRunning());
}

TEST(ThreadIfTest, ShutdownEndsABodyThatWatchesTheFlag) {
    HeldThread thread(true);
    thread.run();
    thread.shutdown();
    EXPECT_TRUE(thread.isShutdown());
    EXPECT_TRUE(thread.join(5s));
}

TEST(ThreadIfTest, AThreadNeverStartedJoinsAtOnce) {
    HeldThread thread(false);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.join(0ms));
}

}  // namespace
}  // namespace sip
