#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sipstack/dns/tuple.h"

namespace boost::asio {
class io_context;
}

namespace sip {

struct NaptrRecord {
    std::uint16_t order = 0;
    std::uint16_t preference = 0;
    std::string flags;
    std::string service;
    std::string regexp;
    std::string replacement;
};

struct SrvRecord {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    std::string target;
};

// The stack's DNS client: NAPTR, SRV, A and AAAA queries on c-ares, whose sockets and time-outs
// run on the SIP stack's io_context, so lookups never block any thread (and never run on the
// GUI thread). Owned by the SipStack; every call and every callback is on the stack thread.
// Name servers come from the system's resolver configuration, or from Config::nameServers
// (tests point it at a loopback server). reloadDnsServers makes later queries use the current
// configuration; queries already under way finish on the servers they started with.
class DnsStub {
public:
    struct Config {
        // Called at start and at each reload: "ip:port,[ipv6]:port"; empty means the system's.
        std::function<std::string()> nameServers;
    };
    // An empty list with `ok` means the name has no record of that type.
    template <class Record>
    struct Answer {
        bool ok = false;
        std::string error;  // c-ares' text when !ok
        std::vector<Record> records;
    };
    using NaptrCallback = std::function<void(Answer<NaptrRecord>)>;
    using SrvCallback = std::function<void(Answer<SrvRecord>)>;
    // Addresses as numeric text.
    using HostCallback = std::function<void(Answer<std::string>)>;

    DnsStub(boost::asio::io_context& io, Config config = {});
    // Pending callbacks are dropped without being called.
    ~DnsStub();
    DnsStub(const DnsStub&) = delete;
    DnsStub& operator=(const DnsStub&) = delete;

    void lookupNaptr(const std::string& name, NaptrCallback callback);
    void lookupSrv(const std::string& name, SrvCallback callback);
    void lookupHost(const std::string& name, IpVersion version, HostCallback callback);

    // Runs `work` on the stack thread after the current turn of the loop; dropped when the stub
    // is gone by then.
    void post(std::function<void()> work);

    // Re-reads the name servers (the system's resolver configuration after a network change).
    // A configuration that cannot be used is logged and the current servers stay; at
    // construction it throws BaseException.
    void reloadDnsServers();

private:
    class Channel;
    void query(const std::string& name, int type,
               std::function<void(int status, const unsigned char* answer, int length)> done);
    void releaseIdleChannels();

    boost::asio::io_context& mIo;
    Config mConfig;
    std::shared_ptr<Channel> mChannel;
    std::vector<std::shared_ptr<Channel>> mRetired;
    std::shared_ptr<bool> mAlive;
};

}  // namespace sip
