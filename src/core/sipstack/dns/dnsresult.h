#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sipstack/dns/tuple.h"

namespace sip {

class DnsStub;
class Uri;

// The transport addresses of one next-hop URI, found by the client procedure of RFC 3263
// section 4 for the stream transports we have (TLS and TCP): NAPTR, then SRV, then A and
// AAAA. The targets come in the order to try them; a caller whose connection to one target
// fails moves on to the next (RFC 3263 4.3). A value type, used on the stack thread.
class DnsResult {
public:
    using Callback = std::function<void(DnsResult result)>;

    // Stack thread. Resolves `target` and calls back on the stack thread, never inside this
    // call; the callback is dropped when the stub is destroyed first.
    static void lookup(DnsStub& stub, const Uri& target, Callback done);

    DnsResult() = default;
    DnsResult(std::vector<Tuple> targets, std::string error);

    // Whether a target is left to try.
    bool available() const { return mNext < mTargets.size(); }
    // The next target to try; only when available().
    const Tuple& next();
    // A request whose TLS target failed never moves on to a weaker transport (RFC 3263 4.3
    // failover stays among targets of the same or stronger security; RFC 5630 3.1.2): drops
    // the targets left that are not TLS.
    void dropTargetsWeakerThanTls();
    const std::vector<Tuple>& targets() const { return mTargets; }
    // Why no target was found (empty when some were).
    const std::string& error() const { return mError; }

private:
    std::vector<Tuple> mTargets;
    std::size_t mNext = 0;
    std::string mError;
};

}  // namespace sip
