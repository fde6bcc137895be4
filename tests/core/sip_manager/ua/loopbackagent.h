#pragma once

#include <memory>
#include <string>

#include "sip_manager/ua/useragentstack.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"

namespace uatest {

// A user agent that reaches its peers over TCP without a listening socket and asks no DNS
// server (the tests name their peers by address). Not running yet: the test sets up its usage
// manager first.
inline std::unique_ptr<mdl::UserAgentStack> MakeLoopbackAgent() {
    sip::SipStackOptions options;
    options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    auto agent = std::make_unique<mdl::UserAgentStack>(std::make_unique<sip::Security>(), options);
    agent->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
    return agent;
}

}  // namespace uatest
