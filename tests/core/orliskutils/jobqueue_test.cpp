#include "orliskutils/jobqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orlisk {
namespace {

using namespace std::chrono_literals;
constexpr auto kDeadline = 10s;
constexpr int kPerThread = 2000;

// A thread running RunForever on the queue; stops and joins it at the end of the test.
class Worker {
public:
    explicit Worker(JobQueue& queue)
        : queue_(queue), returned_(done_.get_future()), thread_([this] {
              queue_.RunForever();
              done_.set_value();
          }) {}
    ~Worker() {
        queue_.Stop();
        thread_.join();
    }

    bool ReturnedWithin(std::chrono::milliseconds timeout) {
        return returned_.wait_for(timeout) == std::future_status::ready;
    }

private:
    JobQueue& queue_;
    std::promise<void> done_;
    std::future<void> returned_;
    std::thread thread_;
};

// A job that reports when it has started and then blocks until the test releases it.
struct BlockingJob {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();

    JobQueue::Job Job() {
        return [this] {
            started.set_value();
            released.wait();
        };
    }
};

TEST(JobQueueTest, StopWhileTheWorkerSleepsEndsItsLoop) {
    JobQueue queue;
    Worker worker(queue);
    std::promise<void> ran;
    queue.Post([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(kDeadline), std::future_status::ready);

    queue.Stop();
    EXPECT_TRUE(worker.ReturnedWithin(kDeadline));
}

TEST(JobQueueTest, StopWhileAJobRunsLetsItFinishAndRunsNothingMore) {
    JobQueue queue;
    Worker worker(queue);
    BlockingJob first;
    bool finished = false;
    bool secondRan = false;
    queue.Post([&, job = first.Job()] {
        job();
        finished = true;
    });
    queue.Post([&] { secondRan = true; });
    ASSERT_EQ(first.started.get_future().wait_for(kDeadline), std::future_status::ready);

    queue.Stop();
    EXPECT_FALSE(worker.ReturnedWithin(0ms)) << "the loop must wait for the running job";
    first.release.set_value();
    ASSERT_TRUE(worker.ReturnedWithin(kDeadline));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(secondRan);
    EXPECT_FALSE(queue.IsEmpty()) << "the job not run stays queued";
}

TEST(JobQueueTest, AThrowingOrEmptyJobIsAbandonedAndTheNextOneRuns) {
    JobQueue queue;
    std::vector<int> ran;
    queue.Post([] { throw std::runtime_error("job failed"); });
    queue.Post([] { throw 42; });
    queue.Post(JobQueue::Job());
    queue.Post([&] { ran.push_back(1); });
    queue.ProcessPending();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(queue.IsEmpty());

    Worker worker(queue);
    std::promise<void> after;
    queue.Post([] { throw std::logic_error("again"); });
    queue.Post([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(kDeadline), std::future_status::ready);
}

TEST(JobQueueTest, JobsFromTwoThreadsRunInTheOrderTheyEnteredTheQueue) {
    JobQueue queue;
    std::vector<int> order;  // written by the worker only
    std::promise<void> allRan;
    {
        Worker worker(queue);
        // The posters share a ticket counter under their own lock around Post, so the ticket
        // order is exactly the order in which jobs entered the queue.
        std::mutex entering;
        int nextTicket = 0;
        auto poster = [&] {
            for (int i = 0; i < kPerThread; ++i) {
                std::lock_guard lock(entering);
                const int ticket = nextTicket++;
                queue.Post([&order, &allRan, ticket] {
                    order.push_back(ticket);
                    if (ticket == 2 * kPerThread - 1) allRan.set_value();
                });
            }
        };
        std::thread a(poster), b(poster);
        a.join();
        b.join();
        ASSERT_EQ(allRan.get_future().wait_for(kDeadline), std::future_status::ready);
    }
    ASSERT_EQ(order.size(), std::size_t{2 * kPerThread});
    for (int i = 0; i < 2 * kPerThread; ++i) ASSERT_EQ(order[i], i);
}

TEST(JobQueueTest, ProcessPendingRunsJobsPostedMeanwhileAndReturnsWhenEmpty) {
    JobQueue queue;
    queue.ProcessPending();  // an empty queue returns at once
    EXPECT_TRUE(queue.IsEmpty());

    std::vector<int> ran;
    queue.Post([&] {
        ran.push_back(1);
        queue.Post([&] { ran.push_back(3); });
    });
    queue.Post([&] { ran.push_back(2); });
    EXPECT_FALSE(queue.IsEmpty());
    queue.ProcessPending();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(JobQueueTest, ProcessPendingStopsAtStop) {
    JobQueue queue;
    std::vector<int> ran;
    queue.Post([&] {
        ran.push_back(1);
        queue.Stop();
    });
    queue.Post([&] { ran.push_back(2); });
    queue.ProcessPending();
    EXPECT_EQ(ran, std::vector<int>{1});

    queue.Post([&] { ran.push_back(3); });
    queue.ProcessPending();
    queue.RunForever();  // returns at once once stopped
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(JobQueueTest, DestructionDiscardsQueuedJobsWithoutRunningThem) {
    auto witness = std::make_shared<bool>(false);
    {
        JobQueue queue;
        queue.Post([witness] { *witness = true; });
        queue.Stop();
        queue.Post([witness] { *witness = true; });
    }
    EXPECT_FALSE(*witness);
    EXPECT_EQ(witness.use_count(), 1) << "discarded jobs release what they hold";
}

TEST(JobQueueTest, AJobMayPostFromWhatItReleases) {
    // Captured state that posts when destroyed must not deadlock the worker.
    struct PostsOnDestruction {
        JobQueue* queue;
        std::atomic<int>* count;
        ~PostsOnDestruction() {
            if (queue) queue->Post([c = count] { ++*c; });
        }
    };
    JobQueue queue;
    std::atomic<int> count{0};
    auto holder = std::make_shared<PostsOnDestruction>(&queue, &count);
    queue.Post([h = std::move(holder)] {});
    queue.ProcessPending();
    EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace orlisk
