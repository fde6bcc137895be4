// The shared-memory transport between this process and the ipcpeer helper: data hand-over,
// flush, peek, a dead or interrupted peer, refused channels, connection numbers, a hostile peer,
// a holder killed inside a lock, and who may open the objects. Every test leaves nothing of its
// channel in the shared-memory directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TMultiplexedProtocol.h>
#include <thrift/transport/TTransportException.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "ipctestkit.h"
#include "rpc/idl/RpcEngine.h"
#include "rpc/idl/wireconfiguration.h"
#include "rpc/ipc/ipcnames.h"
#include "rpc/ipc/ipcobjects.h"
#include "rpc/ipc/ipcservertransport.h"
#include "rpc/ipc/ipctransport.h"
#include "rpc/ipc/sharedword.h"
#include "support/threadsnamed.h"
#include "support/waituntil.h"

namespace rpctest {
namespace {

using namespace std::chrono_literals;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using varno::priv::IpcNames;
using varno::priv::IpcServerTransport;
using varno::priv::IpcTransport;

constexpr std::uint32_t kServiceId = 3;
// Long enough for a step that should not finish to show that it has not.
constexpr auto kStillBlocked = 300ms;
// Bounds a step that must finish, so a fault fails the test instead of hanging it.
constexpr auto kHangGuard = 20s;

// The exception type a call ends with; "none" when it returns.
std::string Outcome(const std::function<void()>& call) {
    // Only transport exceptions become names. Another exception type passes through to the caller,
    // or into the future when the call runs under std::async.
    try {
        call();
        return "none";
    } catch (const TTransportException& error) {
        switch (error.getType()) {
            case TTransportException::NOT_OPEN: return "NOT_OPEN";
            case TTransportException::TIMED_OUT: return "TIMED_OUT";
            case TTransportException::END_OF_FILE: return "END_OF_FILE";
            case TTransportException::INTERRUPTED: return "INTERRUPTED";
            default: return "OTHER";
        }
    }
}

std::string ReadLine(TTransport& transport, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    // A read may return fewer bytes than asked for, so the count is part of the result. The text
    // is cut at 32 bytes: a read of 65536 times 'x' gives "read 65536 " and 32 of them.
    const auto count = transport.read(bytes.data(), length);
    return "read " + std::to_string(count) + " " +
           std::string(bytes.begin(), bytes.begin() + std::min<std::uint32_t>(count, 32));
}

void Write(TTransport& transport, const std::string& text) {
    transport.write(reinterpret_cast<const std::uint8_t*>(text.data()),
                    static_cast<std::uint32_t>(text.size()));
}

// Runs `step` off the test thread; true when it was still running after kStillBlocked and
// finished once `release` ran.
bool WaitsFor(const std::function<void()>& step, const std::function<void()>& release) {
    // The async policy forces a thread of its own. With a deferred one the step would start only
    // at get(), after release().
    auto done = std::async(std::launch::async, step);
    const bool blocked = done.wait_for(kStillBlocked) == std::future_status::timeout;
    release();
    if (done.wait_for(kHangGuard) != std::future_status::ready) return false;
    // get() rethrows what the step threw, so a step that ended by failing is not taken for one
    // that finished.
    done.get();
    return blocked;
}

// Fixture with one channel name for each test. Its destructor runs after the test body's locals
// are gone, so it sees what the transports left behind and not what they still use.
class IpcTransportTest : public ::testing::Test {
protected:
    ~IpcTransportTest() override {
        EXPECT_THAT(SharedObjects(channel_), ::testing::IsEmpty()) << "left behind";
    }

    std::unique_ptr<IpcPeer> Peer(const std::string& mode, const std::string& script = "") {
        // The helper's arguments are mode, channel, service number and script, in this order. An
        // empty script still goes along as an empty argument.
        return std::make_unique<IpcPeer>(
            std::vector<std::string>{mode, channel_, std::to_string(kServiceId), script});
    }

    // A killed server cannot withdraw its channel; its successor's listen would.
    void ForgetKilledServer() {
        // Only the channel's two semaphores are removed here. A connection's buffers must already
        // have gone with the surviving end, or the fixture's check fails.
        const IpcNames names(channel_, kServiceId);
        varno::priv::IpcObjects::RemoveSemaphore(names.Listen());
        varno::priv::IpcObjects::RemoveSemaphore(names.Accept());
    }

    // When open() throws, the transport is destroyed on the way out and the exception reaches the
    // caller, which the refusal tests rely on.
    std::unique_ptr<IpcTransport> OpenClient() {
        auto client = std::make_unique<IpcTransport>(channel_, kServiceId, nullptr);
        client->open();
        return client;
    }

    const std::string channel_ = UniqueChannel();
};

// What the client does in a data case, with the gate that holds the peer back.
struct DataCase {
    const char* name;
    const char* peerScript;  // "{gate}" stands for the gate's path
    // Runs the client's side against the accepted connection and returns what it saw, to be
    // compared with clientSees. It opens the gate itself when the case needs the peer held back
    // first.
    std::function<std::vector<std::string>(TTransport&, const Gate&)> client;
    std::vector<std::string> clientSees;
    std::vector<std::string> peerReports;
};

std::string WithGate(std::string script, const Gate& gate) {
    // 6 is the length of "{gate}". The loop replaces each occurrence, and a script without one
    // comes back unchanged.
    for (auto at = script.find("{gate}"); at != std::string::npos; at = script.find("{gate}"))
        script.replace(at, 6, gate.Path());
    return script;
}

// Each case starts a new server peer on the same channel, runs the client's side, and then
// compares the peer's remaining reports in order.
TEST_F(IpcTransportTest, CarriesBytesInChunksAndHandsThemOverAsSpecified) {
    const std::string x32(32, 'x');
    const std::vector<DataCase> cases{
        {"a zero-byte write sends nothing",
         "read 100",
         [](TTransport& client, const Gate&) {
             // Had this empty write handed over a chunk, the peer's first report would not be
             // "read 2 ab".
             client.write(nullptr, 0);
             Write(client, "ab");
             client.flush();
             return std::vector<std::string>{};
         },
         {},
         {"read 2 ab", "done"}},
        {"65537 bytes go as 65536 and 1, the second once the first was read",
         "gate {gate};read 70000;read 70000",
         [](TTransport& client, const Gate& gate) {
             const std::vector<std::uint8_t> bytes(65537, 'x');
             // 65537 is one byte more than a chunk, so the last byte cannot go out while the peer,
             // held at the gate, has not read the first 65536. The step must therefore still be
             // running when the gate opens.
             const bool waited = WaitsFor(
                 [&] {
                     client.write(bytes.data(), 65537);
                     client.flush();
                 },
                 [&] { gate.Open(); });
             return std::vector<std::string>{waited ? "waited for the reader" : "did not wait"};
         },
         {"waited for the reader"},
         {"read 65536 " + x32, "read 1 x", "done"}},
        {"a short read gets the rest of its chunk and never the next",
         "write 0123456789;write abc;flush",
         [](TTransport& client, const Gate&) {
             // The first chunk has ten bytes: reading 4 leaves 6, and the request for 100 gets
             // just those 6, not "abc" as well. The reads run in the order written because a
             // braced list is evaluated from left to right.
             return std::vector<std::string>{ReadLine(client, 4), ReadLine(client, 100),
                                             ReadLine(client, 100)};
         },
         {"read 4 0123", "read 6 456789", "read 3 abc"},
         {"done"}},
        {"peek tells of unread data without taking it or waiting",
         "gate {gate};write xy;flush",
         [](TTransport& client, const Gate& gate) {
             // The peer is still held at the gate, so there is nothing to see yet and peek must
             // come back at once with false.
             std::vector<std::string> seen{client.peek() ? "data" : "nothing"};
             gate.Open();
             // The peer writes some time after the gate opens, hence the polling. The peek after
             // it shows that the earlier ones took nothing, and the read then still gets both
             // bytes.
             testsupport::WaitUntil([&] { return client.peek(); }, kHangGuard, 1ms);
             seen.push_back(client.peek() ? "data" : "nothing");
             seen.push_back(ReadLine(client, 10));
             seen.push_back(client.peek() ? "data" : "nothing");
             return seen;
         },
         {"nothing", "data", "read 2 xy", "nothing"},
         {"done"}},
        {"flush returns once the peer has read",
         "gate {gate};read 100",
         [](TTransport& client, const Gate& gate) {
             Write(client, "hello");
             // The five bytes fit into one chunk, so it is the flush that waits here, until the
             // gate lets the peer read them.
             const bool waited = WaitsFor([&] { client.flush(); }, [&] { gate.Open(); });
             return std::vector<std::string>{waited ? "waited for the reader" : "did not wait"};
         },
         {"waited for the reader"},
         {"read 5 hello", "done"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // An opened gate stays open, so each case needs a new one. It is declared before the peer
        // and therefore outlives it.
        Gate gate;
        auto peer = Peer("server", WithGate(test.peerScript, gate));
        // The client may open only after this report; before it, the channel may not be served yet
        // and open() would be refused.
        ASSERT_EQ(peer->Line(), "listening");
        auto client = OpenClient();
        EXPECT_EQ(peer->Line(), "accepted");
        EXPECT_EQ(test.client(*client, gate), test.clientSees);
        for (const auto& report : test.peerReports) EXPECT_EQ(peer->Line(), report);
        // The next case serves the same channel name, so both ends are shut down before the loop
        // goes on.
        client->close();
        peer->Process().Terminate();
    }
}

TEST_F(IpcTransportTest, AKilledPeerEndsTheSurvivorsWaitWithEndOfFile) {
    for (const bool peerIsServer : {true, false}) {
        SCOPED_TRACE(peerIsServer ? "the server was killed" : "the client was killed");
        std::unique_ptr<IpcPeer> peer;
        std::unique_ptr<IpcServerTransport> server;
        std::shared_ptr<TTransport> survivor;
        // The roles differ in who must be ready first. As server the peer has to report
        // "listening" before this side opens; as client it is started only after this side
        // listens.
        if (peerIsServer) {
            peer = Peer("server", "read 100");
            ASSERT_EQ(peer->Line(), "listening");
            survivor = OpenClient();
        } else {
            server = std::make_unique<IpcServerTransport>(channel_, kServiceId);
            server->listen();
            peer = Peer("client", "read 100");
            survivor = server->accept();
        }
        auto read = std::async(std::launch::async, [&] {
            return Outcome([&] {
                // The peer's script only reads, so both sides wait for data that does not come,
                // and only the peer's death can end this read.
                std::uint8_t byte = 0;
                survivor->readAll(&byte, 1);
            });
        });
        // The kill is not timed against the read. Whether the read already waits or begins
        // afterwards, it must end the same way.
        peer->Kill();
        ASSERT_EQ(read.wait_for(kHangGuard), std::future_status::ready);
        EXPECT_EQ(read.get(), "END_OF_FILE");
        EXPECT_FALSE(survivor->isOpen());
        // The end is lasting: a write after the failed read gets the same exception and does not
        // wait for a reader that is gone.
        EXPECT_EQ(Outcome([&] { Write(*survivor, "late"); }), "END_OF_FILE");
        // The survivor lets go of its buffers before the next round uses the channel name again.
        // In the other role the server object withdraws the semaphores itself.
        survivor.reset();
        if (peerIsServer) ForgetKilledServer();
    }
}

TEST_F(IpcTransportTest, AnInterruptEndsABlockedReadOnBothSides) {
    IpcServerTransport server(channel_, kServiceId);
    server.listen();
    Gate gate;
    // The gate keeps the peer from writing, so the read below has nothing to return and must
    // block.
    auto peer = Peer("client", WithGate("gate {gate};write x", gate));
    auto accepted = server.accept();
    EXPECT_THAT(peer->Line(), ::testing::StartsWith("open "));
    auto read = std::async(std::launch::async, [&] {
        return Outcome([&] {
            std::uint8_t byte = 0;
            accepted->read(&byte, 1);
        });
    });
    // Shows that the read is really waiting, so that the interrupt has to wake it and is not
    // merely noticed at its start.
    ASSERT_EQ(read.wait_for(kStillBlocked), std::future_status::timeout);
    server.interruptChildren();
    ASSERT_EQ(read.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(read.get(), "INTERRUPTED");
    // The peer sees the buffer in the same state when it writes into it.
    gate.Open();
    EXPECT_EQ(peer->Line(), "error INTERRUPTED");
    // A stopped server accepts no more.
    server.interrupt();
    // The interrupt came before this accept, so it must be remembered and not only wake a call
    // that is already waiting.
    EXPECT_EQ(Outcome([&] { server.accept(); }), "INTERRUPTED");
    peer->Process().Terminate();
}

// A server waiting for its first client sleeps until one comes or it is interrupted: its thread
// does not wake on a clock of its own meanwhile.
TEST_F(IpcTransportTest, AnAcceptWithNoClientSleepsUntilInterrupted) {
    IpcServerTransport server(channel_, kServiceId);
    server.listen();
    auto accept = std::async(std::launch::async, [&] {
        // The sleep counter finds the thread by this name. At 13 characters it stays within the 15
        // that Linux keeps of a thread name.
        pthread_setname_np(pthread_self(), "idle-acceptor");
        return Outcome([&] { server.accept(); });
    });
    // Besides proving that accept blocks, this wait lets the thread take its name and go to sleep
    // before the first count.
    ASSERT_EQ(accept.wait_for(kStillBlocked), std::future_status::timeout);
    const auto before = testsupport::SleepsOfThreadsNamed("idle-acceptor");
    // A thread on a 100 ms clock sleeps ten times in this window.
    std::this_thread::sleep_for(1s);
    const auto sleeps = testsupport::SleepsOfThreadsNamed("idle-acceptor") - before;
    server.interrupt();
    ASSERT_EQ(accept.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(accept.get(), "INTERRUPTED");
    // One stray wake is tolerated, which is still far from the ten of a periodic thread.
    EXPECT_LE(sleeps, 1u);
}

TEST_F(IpcTransportTest, ChannelsThatAreClosedMissingOrMisnamedRefuseWithNotOpen) {
    EXPECT_EQ(Outcome([&] { OpenClient(); }), "NOT_OPEN") << "nobody serves the channel";
    // Empty, with a slash, leading to a parent directory, with spaces, with bytes outside ASCII,
    // and 201 characters long. Both client and server must refuse them.
    const std::vector<std::string> misnamed{
        "", "a/b", "../etc", "name with space", "caf\xc3\xa9", std::string(201, 'c')};
    for (const auto& name : misnamed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Outcome([&] { IpcTransport(name, 1, nullptr).open(); }), "NOT_OPEN");
        EXPECT_EQ(Outcome([&] { IpcServerTransport(name, 1).listen(); }), "NOT_OPEN");
    }
    // 196 + 4 = 200 characters, one fewer than the name refused above, with each of the allowed
    // punctuation marks and a digit. Only construction is tried, without listen().
    EXPECT_EQ(Outcome([&] { IpcServerTransport(std::string(196, 'c') + "-._9", 1); }), "none");

    IpcServerTransport server(channel_, kServiceId);
    server.listen();
    Gate gate;
    // The gate splits the peer's script, so that "two" is written only after the server has closed
    // the channel to newcomers.
    auto first = Peer("client", WithGate("write one;flush;gate {gate};write two;flush", gate));
    auto accepted = server.accept();
    EXPECT_EQ(ReadLine(*accepted, 10), "read 3 one");
    server.close();
    auto late = Peer("client", "");
    EXPECT_THAT(late->Line(), ::testing::StartsWith("error NOT_OPEN"));
    // What was accepted goes on.
    gate.Open();
    EXPECT_EQ(ReadLine(*accepted, 10), "read 3 two");
}

TEST_F(IpcTransportTest, TwoClientsAtOnceGetConsecutiveNumbersAndTheirOwnBuffers) {
    IpcServerTransport server(channel_, kServiceId);
    server.listen();
    auto a = Peer("client", "write from a;flush");
    auto b = Peer("client", "write from b;flush");
    std::vector<std::string> texts;
    std::vector<std::shared_ptr<TTransport>> accepted;
    for (int i = 0; i < 2; ++i) {
        // Either client may come first, so the texts are gathered here and compared without regard
        // to order. Each buffer must hold the text of one client only.
        accepted.push_back(server.accept());
        texts.push_back(ReadLine(*accepted.back(), 100));
    }
    std::vector<int> numbers;
    for (auto* peer : {a.get(), b.get()}) {
        const std::string line = peer->Line();
        ASSERT_THAT(line, ::testing::StartsWith("open "));
        // "open " has five characters, so "open 7" gives 7. Sorting follows because the order of a
        // and b says nothing about who connected first.
        numbers.push_back(std::stoi(line.substr(5)));
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_THAT(texts, ::testing::UnorderedElementsAre("read 6 from a", "read 6 from b"));
}

TEST_F(IpcTransportTest, EveryObjectIsPrivateAndAnUnacknowledgedAcceptCleansUp) {
    IpcServerTransport server(channel_, kServiceId);
    server.listen();
    // This peer asks for a connection but does not acknowledge it, which keeps accept() waiting
    // with its objects in place. That is why accept() runs on another thread.
    auto peer = Peer("signal");
    auto accept = std::async(std::launch::async, [&] { return Outcome([&] { server.accept(); }); });
    ASSERT_EQ(peer->Line(), "signalled");
    // Semaphores, handshake and buffers, all while the server waits for the acknowledgement.
    const auto objects = SharedObjects(channel_);
    EXPECT_EQ(objects.size(), 4u);
    for (const auto& object : objects) {
        struct stat info {};
        ASSERT_EQ(stat(object.c_str(), &info), 0) << object;
        // The mask leaves the permission bits alone, and 0600 means read and write for the owner
        // and nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << object;
        EXPECT_EQ(info.st_uid, geteuid()) << object;
    }
    peer->Kill();
    ASSERT_EQ(accept.wait_for(kHangGuard), std::future_status::ready);
    EXPECT_EQ(accept.get(), "TIMED_OUT");
    // Of the four objects above, the handshake and the buffers must be gone, so 4 - 2 = 2 remain
    // while the server still listens.
    EXPECT_EQ(SharedObjects(channel_).size(), 2u) << "only the channel's semaphores stay";
}

TEST_F(IpcTransportTest, AnotherUserCanNeitherOpenNorPlantTheChannelsObjects) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root";
    const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups"};
    const IpcNames names(channel_, kServiceId);
    {
        // The block ends the server and withdraws its semaphores before the planter creates
        // objects under the same names.
        IpcServerTransport server(channel_, kServiceId);
        server.listen();
        IpcPeer reader({"open", names.Listen()}, asNobody);
        EXPECT_THAT(reader.Line(), ::testing::StartsWith("failed"));
    }
    IpcPeer planter({"plant", names.Accept(), names.Listen()}, asNobody);
    ASSERT_EQ(planter.Line(), "planted");
    try {
        OpenClient();
        ADD_FAILURE() << "opened a channel another user made";
    } catch (const TTransportException& error) {
        EXPECT_EQ(error.getType(), TTransportException::NOT_OPEN);
        // A channel that nobody serves is refused with NOT_OPEN too, so only the message shows
        // that the owner was the reason.
        EXPECT_THAT(error.what(), ::testing::HasSubstr("another user"));
    }
    planter.Process().Terminate();
}

TEST_F(IpcTransportTest, ALockHolderKilledInsideTheLockLosesItALiveOneKeepsIt) {
    // The name contains the channel's name, so the fixture's check covers this object as well.
    const std::string name = channel_ + "_lock";
    auto region = varno::priv::IpcObjects::CreateMemory(name, sizeof(std::uint32_t));
    auto& word = *static_cast<varno::priv::SharedWord::Word*>(region.get_address());
    IpcPeer holder({"lock", name});
    ASSERT_EQ(holder.Line(), "locked");
    // Covers both halves of the rule: the lock stays out of reach while the holder lives, and the
    // same call gets it once the holder is killed.
    EXPECT_TRUE(WaitsFor([&] { varno::priv::SharedWord::Lock(word); }, [&] { holder.Kill(); }));
    // The word holds the process id of the lock's owner, which lets a waiter find out whether that
    // owner still exists.
    EXPECT_EQ(word.load(), static_cast<std::uint32_t>(getpid()));
    varno::priv::SharedWord::Unlock(word);
    varno::priv::IpcObjects::RemoveMemory(name);
}

TEST_F(IpcTransportTest, NonsenseFromThePeerEndsTheConnectionWithEndOfFile) {
    for (const char* kind : {"length", "position", "state"}) {
        SCOPED_TRACE(kind);
        auto peer = Peer("hostile", kind);
        ASSERT_EQ(peer->Line(), "listening");
        auto client = OpenClient();
        // The read must not start before this report, or it could look at the buffer before the
        // peer has spoiled it.
        ASSERT_EQ(peer->Line(), "corrupted");
        EXPECT_EQ(Outcome([&] {
                      // Larger than a full chunk of 65536 bytes, so the request itself does not
                      // limit what the peer's claims could lead to.
                      std::vector<std::uint8_t> bytes(100000);
                      client->read(bytes.data(), 100000);
                  }),
                  "END_OF_FILE");
        EXPECT_FALSE(client->isOpen());
        peer->Process().Terminate();
    }
}

TEST_F(IpcTransportTest, ThriftCallsCrossTheChannelUntilTheServerDies) {
    auto peer = Peer("serve");
    ASSERT_EQ(peer->Line(), "listening");
    auto transport =
        rpc::MakeFramedTransport(std::make_shared<IpcTransport>(channel_, kServiceId, nullptr));
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport);
    // The multiplexed protocol puts the service name before each method name, so it must match the
    // name the server registered.
    varno::remoting::priv::RpcEngineClient engine(
        std::make_shared<apache::thrift::protocol::TMultiplexedProtocol>(protocol, "RpcEngine"));
    transport->open();
    EXPECT_EQ(engine.getMinApiVersion(), 1);
    // Messages larger than one chunk, together more than the bound of one message.
    for (int i = 0; i < 8; ++i) engine.setProductName(std::string(200000, 'p'));
    std::string version;
    engine.getEngineVersion(version);
    EXPECT_EQ(version, "1.12.13");
    peer->Kill();
    // The peer's death has to show in isOpen() without a call being made. The call after it must
    // then fail at once with the same end.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !transport->isOpen(); }, kHangGuard));
    EXPECT_EQ(Outcome([&] { engine.getMinApiVersion(); }), "END_OF_FILE");
    ForgetKilledServer();
}

}  // namespace
}  // namespace rpctest
