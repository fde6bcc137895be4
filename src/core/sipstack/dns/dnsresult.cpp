#include "sipstack/dns/dnsresult.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include "sipstack/dns/dnsstub.h"
#include "sipstack/message/baseexception.h"
#include "sipstack/message/uri.h"

namespace sip {
namespace {

constexpr std::uint16_t kSipPort = 5060;
constexpr std::uint16_t kSipsPort = 5061;

std::uint16_t DefaultPort(TransportType transport) {
    return transport == TransportType::TLS ? kSipsPort : kSipPort;
}

bool IsNumericAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string StripBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// RFC 2782: lowest priority first; within a priority, a weighted random order in which
// records of weight 0 have a small chance of coming first.
std::vector<SrvRecord> OrderSrv(std::vector<SrvRecord> records) {
    static thread_local std::mt19937 random{std::random_device{}()};
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& a, const SrvRecord& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.weight < b.weight;
    });
    std::vector<SrvRecord> ordered;
    for (auto begin = records.begin(); begin != records.end();) {
        auto end = std::find_if(begin, records.end(),
                                [&](const SrvRecord& r) { return r.priority != begin->priority; });
        std::vector<SrvRecord> group(begin, end);
        while (!group.empty()) {
            unsigned total = 0;
            for (const auto& r : group) {
                total += r.weight;
            }
            const unsigned pick = std::uniform_int_distribution<unsigned>(0, total)(random);
            unsigned running = 0;
            auto chosen = std::find_if(group.begin(), group.end(), [&](const SrvRecord& r) {
                running += r.weight;
                return running >= pick;
            });
            ordered.push_back(*chosen);
            group.erase(chosen);
        }
        begin = end;
    }
    return ordered;
}

struct Service {
    std::string name;  // the SRV owner name, "_sips._tcp.example.com"
    TransportType transport;
};

struct HostSlot {
    std::string name;
    std::uint16_t port;
    TransportType transport;
    std::vector<std::string> addresses[2];  // IPv4, then IPv6
};

// One resolution under way; kept alive by the callbacks of its queries.
class Resolution : public std::enable_shared_from_this<Resolution> {
public:
    Resolution(DnsStub& stub, const Uri& uri, DnsResult::Callback done)
        : mStub(stub), mDone(std::move(done)) {
        mDomain = StripBrackets(uri.exists(p_maddr) ? uri.param(p_maddr) : uri.host());
        mSecure = strcasecmp(uri.scheme().c_str(), "sips") == 0;
        mPort = static_cast<std::uint16_t>(uri.port());
        if (uri.exists(p_transport)) {
            try {
                mTransport = mSecure ? TransportType::TLS : toTransportType(uri.param(p_transport));
            } catch (const BaseException& e) {
                mError = e.what();
            }
        }
    }

    // RFC 3263 4.1 and 4.2: a numeric host or an explicit port needs no NAPTR or SRV; an explicit
    // transport skips NAPTR.
    void start() {
        if (!mError.empty()) {
            finish({});
            return;
        }
        const TransportType transport =
            mTransport.value_or(mSecure ? TransportType::TLS : TransportType::TCP);
        if (IsNumericAddress(mDomain)) {
            Tuple target{mDomain, mPort ? mPort : DefaultPort(transport), transport, 0, mDomain};
            finish({std::move(target)});
        } else if (mPort != 0) {
            resolveHosts({{mDomain, mPort, transport, {}}});
        } else if (mTransport) {
            lookupServices({serviceFor(transport)});
        } else {
            lookupNaptr();
        }
    }

private:
    Service serviceFor(TransportType transport) const {
        return {(transport == TransportType::TLS ? "_sips._tcp." : "_sip._tcp.") + mDomain,
                transport};
    }

    void lookupNaptr() {
        mStub.lookupNaptr(mDomain,
                          [self = shared_from_this()](DnsStub::Answer<NaptrRecord> answer) {
                              self->onNaptr(std::move(answer));
                          });
    }

    // RFC 3263 4.1: the NAPTR records of the transports we support, in order and preference;
    // without any, SRV queries for each of them (TLS first, TCP unless the URI is sips).
    void onNaptr(DnsStub::Answer<NaptrRecord> answer) {
        noteError(answer.error);
        std::stable_sort(
            answer.records.begin(), answer.records.end(), [](const auto& a, const auto& b) {
                return a.order != b.order ? a.order < b.order : a.preference < b.preference;
            });
        std::vector<Service> services;
        for (const auto& record : answer.records) {
            if (auto transport = supportedNaptr(record)) {
                services.push_back({record.replacement, *transport});
            }
        }
        if (services.empty()) {
            services.push_back(serviceFor(TransportType::TLS));
            if (!mSecure) {
                services.push_back(serviceFor(TransportType::TCP));
            }
        }
        lookupServices(std::move(services));
    }

    std::optional<TransportType> supportedNaptr(const NaptrRecord& record) const {
        if (strcasecmp(record.flags.c_str(), "s") != 0 || record.replacement.empty()) {
            return std::nullopt;
        }
        if (strcasecmp(record.service.c_str(), "SIPS+D2T") == 0) {
            return TransportType::TLS;
        }
        if (!mSecure && strcasecmp(record.service.c_str(), "SIP+D2T") == 0) {
            return TransportType::TCP;
        }
        return std::nullopt;
    }

    void lookupServices(std::vector<Service> services) {
        mServices = std::move(services);
        mSrvAnswers.assign(mServices.size(), {});
        mPending = mServices.size();
        for (std::size_t i = 0; i < mServices.size(); ++i) {
            mStub.lookupSrv(mServices[i].name,
                            [self = shared_from_this(), i](DnsStub::Answer<SrvRecord> answer) {
                                self->noteError(answer.error);
                                self->mSrvAnswers[i] = OrderSrv(std::move(answer.records));
                                if (--self->mPending == 0) {
                                    self->onServices();
                                }
                            });
        }
    }

    // RFC 3263 4.2: the SRV targets in order; without any SRV record, the domain itself on the
    // default port of the first transport chosen.
    void onServices() {
        std::vector<HostSlot> slots;
        for (std::size_t i = 0; i < mServices.size(); ++i) {
            for (const auto& record : mSrvAnswers[i]) {
                if (record.target != "." && !record.target.empty()) {
                    slots.push_back({record.target, record.port, mServices[i].transport, {}});
                }
            }
        }
        if (slots.empty()) {
            const TransportType transport =
                mTransport.value_or(mSecure ? TransportType::TLS : TransportType::TCP);
            slots.push_back({mDomain, DefaultPort(transport), transport, {}});
        }
        resolveHosts(std::move(slots));
    }

    void resolveHosts(std::vector<HostSlot> slots) {
        mSlots = std::move(slots);
        mPending = mSlots.size() * 2;
        for (std::size_t i = 0; i < mSlots.size(); ++i) {
            for (int family = 0; family < 2; ++family) {
                const IpVersion version = family == 0 ? IpVersion::V4 : IpVersion::V6;
                mStub.lookupHost(
                    mSlots[i].name, version,
                    [self = shared_from_this(), i, family](DnsStub::Answer<std::string> answer) {
                        self->noteError(answer.error);
                        self->mSlots[i].addresses[family] = std::move(answer.records);
                        if (--self->mPending == 0) {
                            self->onHosts();
                        }
                    });
            }
        }
    }

    void onHosts() {
        std::vector<Tuple> targets;
        for (const auto& slot : mSlots) {
            for (const auto& family : slot.addresses) {
                for (const auto& address : family) {
                    Tuple target{address, slot.port, slot.transport, 0, mDomain};
                    if (std::find(targets.begin(), targets.end(), target) == targets.end()) {
                        targets.push_back(std::move(target));
                    }
                }
            }
        }
        finish(std::move(targets));
    }

    void noteError(const std::string& error) {
        if (mError.empty()) {
            mError = error;
        }
    }

    void finish(std::vector<Tuple> targets) {
        std::string error;
        if (targets.empty()) {
            error = "no address found for " + mDomain +
                    (mError.empty() ? std::string() : ": " + mError);
        }
        mStub.post([done = std::move(mDone),
                    result = DnsResult(std::move(targets), std::move(error))] { done(result); });
    }

    DnsStub& mStub;
    DnsResult::Callback mDone;
    std::string mDomain;
    bool mSecure = false;
    std::uint16_t mPort = 0;
    std::optional<TransportType> mTransport;
    std::string mError;
    std::vector<Service> mServices;
    std::vector<std::vector<SrvRecord>> mSrvAnswers;
    std::vector<HostSlot> mSlots;
    std::size_t mPending = 0;
};

}  // namespace

DnsResult::DnsResult(std::vector<Tuple> targets, std::string error)
    : mTargets(std::move(targets)), mError(std::move(error)) {}

const Tuple& DnsResult::next() {
    if (!available()) {
        throw BaseException("DnsResult: no target left");
    }
    return mTargets[mNext++];
}

void DnsResult::dropTargetsWeakerThanTls() {
    mTargets.erase(
        std::remove_if(mTargets.begin() + static_cast<std::ptrdiff_t>(mNext), mTargets.end(),
                       [](const Tuple& t) { return t.transport != TransportType::TLS; }),
        mTargets.end());
}

void DnsResult::lookup(DnsStub& stub, const Uri& target, Callback done) {
    std::make_shared<Resolution>(stub, target, std::move(done))->start();
}

}  // namespace sip
