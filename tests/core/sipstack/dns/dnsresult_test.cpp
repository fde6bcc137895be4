#include "sipstack/dns/dnsresult.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>

#include "dnsmasq.h"
#include "sipstack/dns/dnsstub.h"
#include "sipstack/message/baseexception.h"
#include "sipstack/message/uri.h"
#include "support/freeport.h"

namespace sip {
namespace {

using namespace std::chrono_literals;

using sipstacktest::Dnsmasq;

const std::vector<std::string> kZone = {
    // example.test: TLS preferred over TCP by NAPTR order; the first TLS target is dead.
    "--naptr-record=example.test,10,50,s,SIPS+D2T,,_sips._tcp.example.test",
    "--naptr-record=example.test,20,50,s,SIP+D2T,,_sip._tcp.example.test",
    "--naptr-record=example.test,30,50,s,SIP+D2U,,_sip._udp.example.test",
    "--srv-host=_sips._tcp.example.test,dead.example.test,5061,0,10",
    "--srv-host=_sips._tcp.example.test,live.example.test,5071,1,10",
    "--srv-host=_sip._tcp.example.test,plain.example.test,5060,0,10",
    "--host-record=dead.example.test,127.0.0.2",
    "--host-record=live.example.test,127.0.0.1,::1",
    "--host-record=plain.example.test,127.0.0.3",
    // srvonly.test: no NAPTR, SRV for TCP only.
    "--srv-host=_sip._tcp.srvonly.test,plain.example.test,5080,0,10",
    "--host-record=srvonly.test,127.0.0.9",
    // bare.test: only addresses.
    "--host-record=bare.test,127.0.0.4,::4",
};

class DnsResultTest : public ::testing::Test {
protected:
    DnsResultTest() : mServer(kZone) {}

    DnsStub makeStub(std::string servers) {
        mServers = std::move(servers);
        return DnsStub(mIo, {[this] { return mServers; }});
    }

    // Runs the stack's loop until the lookup calls back.
    DnsResult resolve(DnsStub& stub, const std::string& uri) {
        std::optional<DnsResult> result;
        DnsResult::lookup(stub, Uri(uri), [&](DnsResult r) { result = std::move(r); });
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!result && std::chrono::steady_clock::now() < deadline) {
            mIo.run_one_for(100ms);
        }
        if (!result) {
            ADD_FAILURE() << "no answer for " << uri;
            return {};
        }
        return *result;
    }

    static std::string Describe(const DnsResult& result) {
        std::string text;
        for (const auto& t : result.targets()) {
            text += (text.empty() ? "" : ", ") + t.toString() + " for " + t.tlsDomain;
        }
        return text;
    }

    Dnsmasq mServer;
    boost::asio::io_context mIo;
    // The loop keeps running between lookups, as the stack's does.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> mWork{
        mIo.get_executor()};
    std::string mServers;
};

TEST_F(DnsResultTest, FollowsRfc3263ForEachKindOfUri) {
    struct Case {
        const char* uri;
        const char* targets;
    };
    const Case cases[] = {
        // NAPTR order, then SRV priority, then A before AAAA; UDP is skipped.
        {"sip:example.test",
         "TLS 127.0.0.2:5061 for example.test, TLS 127.0.0.1:5071 for example.test, "
         "TLS [::1]:5071 for example.test, TCP 127.0.0.3:5060 for example.test"},
        // sips takes only the TLS records.
        {"sips:example.test",
         "TLS 127.0.0.2:5061 for example.test, TLS 127.0.0.1:5071 for example.test, TLS [::1]:5071 "
         "for example.test"},
        // An explicit transport skips NAPTR.
        {"sip:example.test;transport=tcp", "TCP 127.0.0.3:5060 for example.test"},
        // No NAPTR: SRV for the transports we have.
        {"sip:srvonly.test", "TCP 127.0.0.3:5080 for srvonly.test"},
        // No NAPTR or SRV: the addresses of the domain on the default port.
        {"sip:bare.test", "TCP 127.0.0.4:5060 for bare.test, TCP [::4]:5060 for bare.test"},
        {"sips:bare.test", "TLS 127.0.0.4:5061 for bare.test, TLS [::4]:5061 for bare.test"},
        // An explicit port: addresses only.
        {"sip:plain.example.test:5999;transport=tls", "TLS 127.0.0.3:5999 for plain.example.test"},
        {"sip:live.example.test:7000",
         "TCP 127.0.0.1:7000 for live.example.test, TCP [::1]:7000 for live.example.test"},
        // maddr overrides the host.
        {"sip:user@nowhere.test;maddr=bare.test;transport=tcp",
         "TCP 127.0.0.4:5060 for bare.test, TCP [::4]:5060 for bare.test"},
        // Numeric hosts need no DNS at all.
        {"sip:127.0.0.7:5070", "TCP 127.0.0.7:5070 for 127.0.0.7"},
        {"sips:[::1]", "TLS [::1]:5061 for ::1"},
    };
    DnsStub stub = makeStub(mServer.server());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const DnsResult result = resolve(stub, c.uri);
        EXPECT_EQ(Describe(result), c.targets);
        EXPECT_TRUE(result.error().empty()) << result.error();
    }
}

TEST_F(DnsResultTest, GivesTargetsOneAtATimeForFailover) {
    DnsStub stub = makeStub(mServer.server());
    DnsResult result = resolve(stub, "sips:example.test");
    ASSERT_TRUE(result.available());
    EXPECT_EQ(result.next().address, "127.0.0.2");
    EXPECT_EQ(result.next().address, "127.0.0.1");
    EXPECT_EQ(result.next().address, "::1");
    EXPECT_FALSE(result.available());
    EXPECT_THROW(result.next(), BaseException);
}

TEST_F(DnsResultTest, ReportsWhatCannotBeResolved) {
    DnsStub stub = makeStub(mServer.server());
    for (const char* uri :
         {"sip:unknown.test", "sip:example.test;transport=udp", "sip:nohost.test:5060"}) {
        SCOPED_TRACE(uri);
        const DnsResult result = resolve(stub, uri);
        EXPECT_FALSE(result.available());
        EXPECT_FALSE(result.error().empty());
    }
}

TEST_F(DnsResultTest, ReloadSwitchesToTheCurrentNameServers) {
    // Nobody answers on this port: lookups fail until the servers are reloaded.
    DnsStub stub = makeStub(
        "127.0.0.1:" + std::to_string(testsupport::FreeLoopbackPort(testsupport::PortKind::Udp)));
    const DnsResult before = resolve(stub, "sip:bare.test:5060");
    EXPECT_FALSE(before.available());
    EXPECT_FALSE(before.error().empty());

    mServers = mServer.server();
    stub.reloadDnsServers();
    EXPECT_EQ(Describe(resolve(stub, "sip:bare.test:5060")),
              "TCP 127.0.0.4:5060 for bare.test, TCP [::4]:5060 for bare.test");
}

TEST_F(DnsResultTest, AnUnusableReloadKeepsTheCurrentServers) {
    DnsStub stub = makeStub(mServer.server());
    mServers = "not a server";
    stub.reloadDnsServers();
    EXPECT_EQ(resolve(stub, "sip:bare.test:5060").targets().size(), 2u);
    EXPECT_THROW(makeStub("not a server"), BaseException);
}

TEST_F(DnsResultTest, ReloadLetsLookupsUnderWayFinish) {
    DnsStub stub = makeStub(mServer.server());
    std::optional<DnsResult> result;
    DnsResult::lookup(stub, Uri("sip:example.test"), [&](DnsResult r) { result = std::move(r); });
    stub.reloadDnsServers();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!result && std::chrono::steady_clock::now() < deadline) {
        mIo.run_one_for(100ms);
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->targets().size(), 4u);
}

TEST_F(DnsResultTest, DestroyedStubDropsItsCallbacks) {
    bool called = false;
    {
        DnsStub stub = makeStub(mServer.server());
        // The stub goes before the loop runs, so the answer can never arrive first.
        DnsResult::lookup(stub, Uri("sip:example.test"), [&](DnsResult) { called = true; });
    }
    mIo.run_for(200ms);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace sip
