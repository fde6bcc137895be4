#include "sip_manager/ua/stackthread.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "dnsmasq.h"
#include "orliskutils/logging.h"
#include "platform/ieventloop.h"
#include "platform/threadswitcher.h"
#include "sipstack/dum/dumforcedshutdown.h"
#include "sipstack/dum/dumshutdownhandler.h"
#include "sipstack/message/uri.h"
#include "sipstack/transport/connectionterminated.h"
#include "sipstack/transport/messagefifo.h"
#include "sipstack/transport/receivedmessage.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/selectinterruptor.h"
#include "sipstack/transport/sipstack.h"
#include "streampeer.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using sipstacktest::StreamPeer;

const std::string kOptions =
    "OPTIONS sip:server@localhost SIP/2.0\r\nVia: SIP/2.0/TCP client.invalid;branch=z9hG4bK1\r\n"
    "Max-Forwards: 70\r\nTo: <sip:server@localhost>\r\nFrom: <sip:me@localhost>;tag=1\r\n"
    "Call-ID: stack-thread\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";

const std::string kResponse =
    "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP client.invalid;branch=z9hG4bK1\r\nTo: "
    "<sip:server@localhost>;tag=2\r\n"
    "From: <sip:me@localhost>;tag=1\r\nCall-ID: stack-thread\r\nCSeq: 1 OPTIONS\r\nContent-Length: "
    "0\r\n\r\n";

// The usage manager's side of the forced shutdown: it needs a few processing steps before it
// reports that it can be deleted (none: it reports at once), and notes the threads it is driven
// from.
class ShuttingDownDum : public sip::DumForcedShutdown {
public:
    explicit ShuttingDownDum(int steps) : mSteps(steps) {}

    void forceShutdown(sip::DumShutdownHandler* handler) override {
        std::lock_guard lock(mMutex);
        mHandler = handler;
        mShutdownThread = std::this_thread::get_id();
        if (mSteps == 0) {
            mHandler->onDumCanBeDeleted();
        }
    }
    bool process() override {
        std::lock_guard lock(mMutex);
        mProcessThreads.push_back(std::this_thread::get_id());
        if (static_cast<int>(mProcessThreads.size()) == mSteps) {
            mHandler->onDumCanBeDeleted();
        }
        return true;
    }

    std::mutex mMutex;
    int mSteps;
    sip::DumShutdownHandler* mHandler = nullptr;
    std::thread::id mShutdownThread;
    std::vector<std::thread::id> mProcessThreads;
};

struct SendOutcome {
    sip::Tuple flow;
    std::string error;
};

class StackThreadTest : public ::testing::Test {
protected:
    StackThreadTest() {
        mLogging->EnableFileOutput(mLogDir.Path().wstring(), L"stack");
        auto security = std::make_unique<sip::Security>();
        sip::SipStackOptions options;
        options.dns.nameServers = [this] {
            std::lock_guard lock(mDnsMutex);
            return mDnsServers;
        };
        mStack = std::make_shared<sip::SipStack>(std::move(security), options);
        mStack->setMessageSink(&mFromStack);
        mStack->registerForConnectionTermination(&mFromStack);
        mThread = std::make_unique<StackThread>(mStack, mDum, mInterruptor);
    }

    ~StackThreadTest() override {
        mThread.reset();
        mLogging->DisableFileOutput();
    }

    // Every line logged so far.
    std::string log() {
        mLogging->FlushLogFiles();
        std::string text;
        for (const auto& file : std::filesystem::directory_iterator(mLogDir.Path())) {
            std::ifstream in(file.path());
            text.append(std::istreambuf_iterator<char>(in), {});
        }
        return text;
    }

    // Runs the GUI loop (virtual time, which never moves) until `done`.
    bool onGui(const std::function<bool()>& done) { return mGui.RunUntil(done, 10s); }

    template <class T>
    const T* delivered(std::size_t index = 0) {
        std::size_t seen = 0;
        for (const auto& message : mDelivered) {
            if (auto* typed = dynamic_cast<const T*>(message.get()); typed && seen++ == index) {
                return typed;
            }
        }
        return nullptr;
    }

    SendOutcome sendTo(const std::string& uri) {
        std::promise<SendOutcome> outcome;
        mStack->sendTo(sip::SipMessage::make(kOptions), sip::Uri(uri),
                       [&](const sip::Tuple& flow, const std::string& error) {
                           outcome.set_value({flow, error});
                       });
        auto future = outcome.get_future();
        EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
        return future.get();
    }

    void setDnsServers(const std::string& servers) {
        std::lock_guard lock(mDnsMutex);
        mDnsServers = servers;
    }

    testsupport::TempDir mLogDir;
    std::shared_ptr<orlisk::Logging> mLogging = orlisk::Logging::Instance();
    // The GUI side: its loop, and the queue the stack delivers into, which wakes that loop.
    testsupport::VirtualEventLoop mGui;
    ThreadSwitcher mSwitcher;
    std::vector<std::unique_ptr<sip::Message>> mDelivered;
    sip::MessageFifo mFromStack{[this] {
        mSwitcher.Post([this] {
            while (auto message = mFromStack.getNext()) {
                mDelivered.push_back(std::move(message));
            }
        });
    }};

    std::mutex mDnsMutex;
    // No DNS server at first: the discard port, which only root could listen on, so no test
    // peer (dnsmasq picks a free port) can come to hold it meanwhile.
    std::string mDnsServers = "127.0.0.1:9";
    std::shared_ptr<ShuttingDownDum> mDum = std::make_shared<ShuttingDownDum>(3);
    std::shared_ptr<sip::SelectInterruptor> mInterruptor =
        std::make_shared<sip::SelectInterruptor>();
    std::shared_ptr<sip::SipStack> mStack;
    std::unique_ptr<StackThread> mThread;
};

TEST_F(StackThreadTest, AddsTheFourTransportsInOrder) {
    mThread->EnableRequiredTransports(5060);
    EXPECT_EQ(mThread->GetPort(StackThread::TcpV4), 5060);
    EXPECT_EQ(mThread->GetPort(StackThread::TlsV4), 5061);
    EXPECT_EQ(mThread->GetPort(StackThread::TcpV6), 5060);
    EXPECT_EQ(mThread->GetPort(StackThread::TlsV6), 5061);
    const std::string text = log();
    const std::string prefix = "|sipmanager|";
    std::size_t at = 0;
    for (const char* added :
         {"Added TCP transport (IPv4), port=5060", "Added TLS transport (IPv4), port=5061",
          "Added TCP transport (IPv6), port=5060", "Added TLS transport (IPv6), port=5061"}) {
        SCOPED_TRACE(added);
        at = text.find(std::string("|StackThread::EnableRequiredTransportsImpl. ") + added + "||",
                       at);
        ASSERT_NE(at, std::string::npos) << text;
    }
    EXPECT_NE(text.find(prefix), std::string::npos);

    // Outbound only: the running stack holds no listening socket, even after connecting out.
    mThread->run();
    StreamPeer peer({});
    ASSERT_EQ(sendTo("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp").error, "");
    const auto listening = testsupport::RunCommand({"ss", "-ltnpH"});
    ASSERT_TRUE(listening.Succeeded()) << listening.errors;
    std::istringstream lines(listening.output);
    for (std::string line; std::getline(lines, line);) {
        // The test's own peer is the only listener of this process.
        if (line.find("pid=" + std::to_string(getpid()) + ",") != std::string::npos) {
            EXPECT_NE(line.find(":" + std::to_string(peer.port()) + " "), std::string::npos)
                << line;
        }
    }
}

TEST_F(StackThreadTest, AKindWithoutAFreePortIsLoggedAndAddedByALaterCall) {
    // TLS starts at 65535, which is past the search: only TCP comes up.
    mThread->EnableRequiredTransports(65534);
    EXPECT_EQ(mThread->GetPort(StackThread::TcpV4), 65534);
    EXPECT_EQ(mThread->GetPort(StackThread::TlsV4), 0);
    EXPECT_EQ(mThread->GetPort(StackThread::TcpV6), 65534);
    EXPECT_EQ(mThread->GetPort(StackThread::TlsV6), 0);
    std::string text = log();
    EXPECT_NE(text.find("[0] |sipmanager|"), std::string::npos);
    EXPECT_NE(
        text.find(
            "|StackThread::EnableRequiredTransportsImpl. Failed to add TLS transport (IPv4)!||"),
        std::string::npos);
    EXPECT_NE(
        text.find(
            "|StackThread::EnableRequiredTransportsImpl. Failed to add TLS transport (IPv6)!||"),
        std::string::npos);

    // A second call adds only what is missing.
    mThread->EnableRequiredTransports(5060);
    EXPECT_EQ(mThread->GetPort(StackThread::TcpV4), 65534);
    EXPECT_EQ(mThread->GetPort(StackThread::TlsV4), 5061);
    EXPECT_EQ(mStack->getTransports().size(), 4u);
    // The connection-closing job skips nothing that exists and copes with what does not.
    mThread->run();
    mThread->CloseConnections();
}

TEST(StackThreadWaitTest, CapsTheSocketWaitAtTenSeconds) {
    const std::pair<unsigned, unsigned> cases[] = {
        {0, 0}, {1, 1}, {10000, 10000}, {10001, 10000}, {UINT_MAX, 10000}};
    for (auto [tillNext, wait] : cases) {
        EXPECT_EQ(StackThread::WaitTime(tillNext), wait) << tillNext;
    }
}

TEST_F(StackThreadTest, RunsPostedJobsAndTimersOnTheStackThreadWithoutWaiting) {
    mThread->run();
    std::promise<std::thread::id> jobThread;
    std::promise<void> timerFired;
    // A failing job costs nothing but itself.
    mThread->PostJob([] { throw std::runtime_error("job failed"); });
    mThread->PostJob([&] {
        jobThread.set_value(std::this_thread::get_id());
        orlisk::IEventLoop::Current()->StartTimer(50ms, false, [&] { timerFired.set_value(); });
    });
    // The thread sleeps up to 10 s when idle; the interruptor wakes it at once.
    auto id = jobThread.get_future();
    ASSERT_EQ(id.wait_for(5s), std::future_status::ready);
    EXPECT_NE(id.get(), std::this_thread::get_id());
    EXPECT_EQ(timerFired.get_future().wait_for(5s), std::future_status::ready);
}

TEST_F(StackThreadTest, AMessageOnASocketReachesTheGuiLoopAtOnce) {
    mThread->EnableRequiredTransports(5060);
    mThread->run();
    StreamPeer peer({});
    const SendOutcome sent =
        sendTo("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp");
    ASSERT_EQ(sent.error, "");
    ASSERT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));

    peer.write({kResponse});
    ASSERT_TRUE(onGui([&] { return delivered<sip::ReceivedMessage>() != nullptr; }));
    // No timer ran on the GUI loop: the stack woke it.
    EXPECT_EQ(mGui.Now(), 0ms);
    EXPECT_EQ(delivered<sip::ReceivedMessage>()->source().flowKey, sent.flow.flowKey);
}

TEST_F(StackThreadTest, CloseConnectionsReturnsAtOnceAndClosesEveryFlow) {
    mThread->EnableRequiredTransports(5060);
    mThread->run();
    StreamPeer first({});
    StreamPeer second({.address = "::1"});
    const SendOutcome one =
        sendTo("sip:127.0.0.1:" + std::to_string(first.port()) + ";transport=tcp");
    const SendOutcome two = sendTo("sip:[::1]:" + std::to_string(second.port()) + ";transport=tcp");
    ASSERT_EQ(one.error + two.error, "");

    // The job spares connections used within the last millisecond; these were just written to.
    // A timer of the stack's own loop tells when that millisecond is over.
    std::promise<void> idle;
    mThread->PostJob(
        [&] { orlisk::IEventLoop::Current()->StartTimer(2ms, false, [&] { idle.set_value(); }); });
    ASSERT_EQ(idle.get_future().wait_for(5s), std::future_status::ready);
    mThread->CloseConnections();
    EXPECT_TRUE(first.waitForClientClose());
    EXPECT_TRUE(second.waitForClientClose());
    ASSERT_TRUE(onGui([&] { return delivered<sip::ConnectionTerminated>(1) != nullptr; }));
    EXPECT_EQ(delivered<sip::ConnectionTerminated>(0)->reason(), "closed as idle");
}

TEST_F(StackThreadTest, InitDnsResolverMakesLaterLookupsUseTheCurrentServers) {
    StreamPeer peer({});
    sipstacktest::Dnsmasq dns({"--host-record=registrar.test,127.0.0.1"});
    mThread->EnableRequiredTransports(5060);
    mThread->run();
    const std::string target =
        "sip:registrar.test:" + std::to_string(peer.port()) + ";transport=tcp";
    EXPECT_NE(sendTo(target).error, "");

    setDnsServers(dns.server());
    mThread->InitDnsResolver();
    // Jobs run in order: once this one has run, the reload has happened.
    std::promise<void> reloaded;
    mThread->PostJob([&] { reloaded.set_value(); });
    ASSERT_EQ(reloaded.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(sendTo(target).error, "");
    EXPECT_TRUE(peer.waitFor([](const auto& messages, int) { return messages.size() == 1; }));
}

TEST_F(StackThreadTest, DestructionForcesTheUsageManagerDownOnTheStackThread) {
    mThread->EnableRequiredTransports(5060);
    mThread->run();
    StreamPeer peer({});
    ASSERT_EQ(sendTo("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp").error, "");

    mThread.reset();
    EXPECT_EQ(mDum->mShutdownThread, std::this_thread::get_id());
    ASSERT_EQ(mDum->mProcessThreads.size(), 3u);
    for (auto id : mDum->mProcessThreads) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
    // The body shut the stack down, which closed the connection.
    EXPECT_TRUE(peer.waitForClientClose());
    const std::string text = log();
    const auto started = text.find("|Starting stack thread||");
    const auto stopped = text.find("|Shutting down stack thread||");
    ASSERT_NE(started, std::string::npos);
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_LT(started, stopped);
    EXPECT_EQ(text.find("did not end within"), std::string::npos);
}

// What it still holds belongs to the GUI side, so the stack thread leaves it alone.
TEST_F(StackThreadTest, AUsageManagerDownAtOnceIsNotProcessedOnTheStackThread) {
    mDum = std::make_shared<ShuttingDownDum>(0);
    mThread = std::make_unique<StackThread>(mStack, mDum, mInterruptor);
    mThread->run();

    mThread.reset();
    EXPECT_EQ(mDum->mShutdownThread, std::this_thread::get_id());
    EXPECT_TRUE(mDum->mProcessThreads.empty());
    EXPECT_EQ(log().find("did not end within"), std::string::npos);
}

// A usage manager whose shutdown hangs in its first step until the test lets it go on.
class HangingDum : public sip::DumForcedShutdown {
public:
    void forceShutdown(sip::DumShutdownHandler* handler) override { mHandler = handler; }
    bool process() override {
        if (++mSteps == 1) {
            mRelease.wait();
        } else {
            mHandler->onDumCanBeDeleted();
        }
        return true;
    }

    std::shared_future<void> mRelease;
    sip::DumShutdownHandler* mHandler = nullptr;
    int mSteps = 0;
};

TEST_F(StackThreadTest, AThreadLeftRunningKeepsWhatItUsesUntilItEnds) {
    mThread.reset();
    std::promise<void> release;
    auto dum = std::make_shared<HangingDum>();
    dum->mRelease = release.get_future().share();
    auto thread = std::make_unique<StackThread>(mStack, dum, mInterruptor);
    thread->EnableRequiredTransports(5060);
    thread->run();
    StreamPeer peer({});
    ASSERT_EQ(sendTo("sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp").error, "");

    // The destructor gives up after its limit and leaves the thread running.
    thread.reset();
    EXPECT_NE(log().find("did not end within"), std::string::npos);
    // Everything the thread uses goes from the test's hands; the thread holds it now.
    const std::weak_ptr<sip::SipStack> stack = mStack;
    const std::weak_ptr<HangingDum> weakDum = dum;
    mStack.reset();
    dum.reset();
    mInterruptor.reset();
    ASSERT_FALSE(stack.expired());

    // Let go, the thread finishes the shutdown on its own: the stack closes its connection and
    // the last reference goes with the thread.
    release.set_value();
    EXPECT_TRUE(peer.waitForClientClose());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return stack.expired() && weakDum.expired(); }, 10s));
}

}  // namespace
