#include "sipstack/dns/dnsstub.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <mutex>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/baseexception.h"

namespace asio = boost::asio;

namespace sip {
namespace {

orlisk::LogChannel channel(L"resiprocate");

// Query time-out and attempts per server: a dead server costs a bounded few seconds before
// the resolution fails over to the next one.
constexpr int kTimeoutMs = 2000;
constexpr int kTries = 2;

void InitAresOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

bool IsNoData(int status) { return status == ARES_ENODATA || status == ARES_ENOTFOUND; }

template <class Record>
DnsStub::Answer<Record> Failed(int status) {
    DnsStub::Answer<Record> answer;
    answer.ok = IsNoData(status);
    if (!answer.ok) {
        answer.error = ares_strerror(status);
    }
    return answer;
}

DnsStub::Answer<NaptrRecord> ParseNaptr(const unsigned char* buffer, int length) {
    ares_naptr_reply* reply = nullptr;
    if (int status = ares_parse_naptr_reply(buffer, length, &reply); status != ARES_SUCCESS) {
        return Failed<NaptrRecord>(status);
    }
    DnsStub::Answer<NaptrRecord> answer{true, {}, {}};
    for (auto* r = reply; r != nullptr; r = r->next) {
        answer.records.push_back({r->order, r->preference, reinterpret_cast<const char*>(r->flags),
                                  reinterpret_cast<const char*>(r->service),
                                  reinterpret_cast<const char*>(r->regexp), r->replacement});
    }
    ares_free_data(reply);
    return answer;
}

DnsStub::Answer<SrvRecord> ParseSrv(const unsigned char* buffer, int length) {
    ares_srv_reply* reply = nullptr;
    if (int status = ares_parse_srv_reply(buffer, length, &reply); status != ARES_SUCCESS) {
        return Failed<SrvRecord>(status);
    }
    DnsStub::Answer<SrvRecord> answer{true, {}, {}};
    for (auto* r = reply; r != nullptr; r = r->next) {
        answer.records.push_back({r->priority, r->weight, r->port, r->host});
    }
    ares_free_data(reply);
    return answer;
}

DnsStub::Answer<std::string> ParseHost(const unsigned char* buffer, int length, IpVersion version) {
    constexpr int kMaxAddresses = 64;
    int count = kMaxAddresses;
    char text[INET6_ADDRSTRLEN] = {};
    DnsStub::Answer<std::string> answer{true, {}, {}};
    if (version == IpVersion::V4) {
        ares_addrttl addresses[kMaxAddresses];
        if (int status = ares_parse_a_reply(buffer, length, nullptr, addresses, &count);
            status != ARES_SUCCESS) {
            return Failed<std::string>(status);
        }
        for (int i = 0; i < count; ++i) {
            answer.records.emplace_back(
                inet_ntop(AF_INET, &addresses[i].ipaddr, text, sizeof text));
        }
    } else {
        ares_addr6ttl addresses[kMaxAddresses];
        if (int status = ares_parse_aaaa_reply(buffer, length, nullptr, addresses, &count);
            status != ARES_SUCCESS) {
            return Failed<std::string>(status);
        }
        for (int i = 0; i < count; ++i) {
            answer.records.emplace_back(
                inet_ntop(AF_INET6, &addresses[i].ip6addr, text, sizeof text));
        }
    }
    return answer;
}

}  // namespace

// One c-ares channel with the asio watchers of its sockets and its time-out timer. A reload
// retires the channel; it is destroyed once its last query has answered.
class DnsStub::Channel : public std::enable_shared_from_this<DnsStub::Channel> {
public:
    using Done = std::function<void(int status, const unsigned char* answer, int length)>;

    Channel(asio::io_context& io, const std::string& servers) : mIo(io), mTimer(io) {
        ares_options options{};
        options.sock_state_cb = &Channel::onSocketState;
        options.sock_state_cb_data = this;
        options.timeout = kTimeoutMs;
        options.tries = kTries;
        const int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
        if (int status = ares_init_options(&mChannel, &options, mask); status != ARES_SUCCESS) {
            throw BaseException(std::string("DNS resolver cannot start: ") + ares_strerror(status));
        }
        if (!servers.empty()) {
            if (int status = ares_set_servers_ports_csv(mChannel, servers.c_str());
                status != ARES_SUCCESS) {
                ares_destroy(mChannel);
                throw BaseException("bad DNS server list \"" + servers +
                                    "\": " + ares_strerror(status));
            }
        }
    }

    ~Channel() {
        for (auto& [fd, watcher] : mWatchers) {
            watcher->stop();
        }
        mWatchers.clear();
        mTimer.cancel();
        // Calls every pending query back with ARES_EDESTRUCTION, which the queries ignore.
        ares_destroy(mChannel);
    }

    void query(const std::string& name, int type, Done done) {
        ++mPending;
        ares_query(mChannel, name.c_str(), ns_c_in, type, &Channel::onAnswer,
                   new Query{this, std::move(done)});
        armTimer();
    }

    bool idle() const { return mPending == 0; }

private:
    struct Query {
        Channel* channel;
        Done done;
    };

    // Waits for one socket of the channel to become readable or writable, as c-ares asks.
    struct Watcher : std::enable_shared_from_this<Watcher> {
        Watcher(asio::io_context& io, ares_socket_t socket, std::weak_ptr<Channel> owner)
            : descriptor(io, socket), fd(socket), channel(std::move(owner)) {}

        void want(bool read, bool write) {
            wanted[0] = read;
            wanted[1] = write;
            arm(0);
            arm(1);
        }
        void arm(int which) {
            if (stopped || !wanted[which] || armed[which]) {
                return;
            }
            armed[which] = true;
            const auto kind = which == 0 ? asio::posix::descriptor_base::wait_read
                                         : asio::posix::descriptor_base::wait_write;
            descriptor.async_wait(
                kind, [self = shared_from_this(), which](const boost::system::error_code& ec) {
                    self->armed[which] = false;
                    auto owner = self->channel.lock();
                    if (ec || self->stopped || !owner) {
                        return;
                    }
                    owner->process(which == 0 ? self->fd : ARES_SOCKET_BAD,
                                   which == 1 ? self->fd : ARES_SOCKET_BAD);
                    self->arm(which);
                });
        }
        // c-ares closes the socket itself, so the descriptor gives it up instead of closing it.
        void stop() {
            stopped = true;
            boost::system::error_code ignored;
            descriptor.cancel(ignored);
            descriptor.release();
        }

        asio::posix::stream_descriptor descriptor;
        ares_socket_t fd;
        std::weak_ptr<Channel> channel;
        bool wanted[2] = {false, false};
        bool armed[2] = {false, false};
        bool stopped = false;
    };

    static void onAnswer(void* arg, int status, int /*timeouts*/, unsigned char* answer,
                         int length) {
        std::unique_ptr<Query> query(static_cast<Query*>(arg));
        --query->channel->mPending;
        if (status != ARES_EDESTRUCTION) {
            query->done(status, answer, length);
        }
    }

    static void onSocketState(void* data, ares_socket_t fd, int readable, int writable) {
        static_cast<Channel*>(data)->watch(fd, readable != 0, writable != 0);
    }

    void watch(ares_socket_t fd, bool read, bool write) {
        auto it = mWatchers.find(fd);
        if (!read && !write) {
            if (it != mWatchers.end()) {
                it->second->stop();
                mWatchers.erase(it);
            }
            return;
        }
        if (it == mWatchers.end()) {
            it = mWatchers.emplace(fd, std::make_shared<Watcher>(mIo, fd, weak_from_this())).first;
        }
        it->second->want(read, write);
    }

    void process(ares_socket_t readFd, ares_socket_t writeFd) {
        ares_process_fd(mChannel, readFd, writeFd);
        armTimer();
    }

    void armTimer() {
        timeval tv{};
        if (ares_timeout(mChannel, nullptr, &tv) == nullptr) {
            mTimer.cancel();
            return;
        }
        mTimer.expires_after(std::chrono::seconds(tv.tv_sec) +
                             std::chrono::microseconds(tv.tv_usec));
        mTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec) {
                self->process(ARES_SOCKET_BAD, ARES_SOCKET_BAD);
            }
        });
    }

    asio::io_context& mIo;
    ares_channel mChannel = nullptr;
    asio::steady_timer mTimer;
    std::map<ares_socket_t, std::shared_ptr<Watcher>> mWatchers;
    int mPending = 0;
};

DnsStub::DnsStub(asio::io_context& io, Config config)
    : mIo(io), mConfig(std::move(config)), mAlive(std::make_shared<bool>(true)) {
    InitAresOnce();
    reloadDnsServers();
}

DnsStub::~DnsStub() { *mAlive = false; }

void DnsStub::reloadDnsServers() {
    const std::string servers = mConfig.nameServers ? mConfig.nameServers() : std::string();
    std::shared_ptr<Channel> fresh;
    try {
        fresh = std::make_shared<Channel>(mIo, servers);
    } catch (const BaseException& e) {
        if (!mChannel) {
            throw;
        }
        ORLISK_LOG(channel, orlisk::sev::error)
            << "DnsStub: reload failed, keeping the current servers: " << e.what();
        return;
    }
    ORLISK_LOG(channel, orlisk::sev::info)
        << L"DnsStub: name servers loaded from "
        << (servers.empty() ? std::string("the system") : servers);
    if (mChannel) {
        mRetired.push_back(std::move(mChannel));
    }
    mChannel = std::move(fresh);
    releaseIdleChannels();
}

void DnsStub::post(std::function<void()> work) {
    asio::post(mIo, [alive = mAlive, work = std::move(work)] {
        if (*alive) {
            work();
        }
    });
}

void DnsStub::releaseIdleChannels() {
    std::erase_if(mRetired, [](const auto& retired) { return retired->idle(); });
}

void DnsStub::query(const std::string& name, int type,
                    std::function<void(int, const unsigned char*, int)> done) {
    mChannel->query(name, type, std::move(done));
}

namespace {
// Answers are parsed inside c-ares' callback (the buffer lives only that long) and handed to
// the caller from a fresh turn of the loop, so a callback may start further queries freely.
template <class Record, class Parse>
std::function<void(int, const unsigned char*, int)> Deliver(
    asio::io_context& io, std::shared_ptr<bool> alive, std::function<void()> after,
    std::function<void(DnsStub::Answer<Record>)> callback, Parse parse) {
    return
        [&io, alive, after, callback, parse](int status, const unsigned char* buffer, int length) {
            auto answer = status == ARES_SUCCESS ? parse(buffer, length) : Failed<Record>(status);
            asio::post(io, [alive, after, callback, answer = std::move(answer)]() mutable {
                if (*alive) {
                    after();
                    callback(std::move(answer));
                }
            });
        };
}
}  // namespace

void DnsStub::lookupNaptr(const std::string& name, NaptrCallback callback) {
    query(name, ns_t_naptr,
          Deliver<NaptrRecord>(
              mIo, mAlive, [this] { releaseIdleChannels(); }, std::move(callback), ParseNaptr));
}

void DnsStub::lookupSrv(const std::string& name, SrvCallback callback) {
    query(name, ns_t_srv,
          Deliver<SrvRecord>(
              mIo, mAlive, [this] { releaseIdleChannels(); }, std::move(callback), ParseSrv));
}

void DnsStub::lookupHost(const std::string& name, IpVersion version, HostCallback callback) {
    auto parse = [version](const unsigned char* buffer, int length) {
        return ParseHost(buffer, length, version);
    };
    query(name, version == IpVersion::V4 ? ns_t_a : ns_t_aaaa,
          Deliver<std::string>(
              mIo, mAlive, [this] { releaseIdleChannels(); }, std::move(callback), parse));
}

}  // namespace sip
