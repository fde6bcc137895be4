#pragma once

#include <memory>
#include <string>

namespace sip {
class NameAddr;
}

namespace mdl {

class IContactServices;
class Session;

// The account as the media of its calls see it: the local address RTP is received on and the
// SIP sessions of new outgoing calls, made with the account's identity. The user account
// implements it; GUI (engine) thread.
class IMediaAccount {
public:
    virtual ~IMediaAccount() = default;

    // The local IP address as text (an IPv4 or IPv6 literal).
    virtual std::string GetLocalIp() = 0;
    // A new session towards `target` with the account's identity (through the user agent's
    // session factory); nothing is sent yet.
    virtual std::shared_ptr<Session> CreateOutgoingSession(const sip::NameAddr& target) = 0;
    // What the calls' remote contacts learn their cards through; null: nothing.
    virtual IContactServices* GetContactServices() { return nullptr; }
};

}  // namespace mdl
