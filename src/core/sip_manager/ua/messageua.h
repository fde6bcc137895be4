#pragma once

#include <memory>

#include "sipstack/dum/clientpagermessagehandler.h"
#include "sipstack/dum/handle.h"
#include "sipstack/dum/serverpagermessagehandler.h"

namespace sip {
class DialogUsageManager;
class NameAddr;
class UserProfile;
}  // namespace sip

namespace mdl {

class ISipEngine;
class ISipImAccounts;

// The SIP layer's only user of MESSAGE (RFC 3428): makes the pager usages the instant-message
// service sends pages through, and routes the outcome of each page and every incoming MESSAGE to
// the instant-message service of the account the usage's profile belongs to. Keeps no
// conversation state. Made once by the user agent and registered as the usage manager's client
// and server pager handler. GUI thread.
class MessageUa : public sip::ClientPagerMessageHandler, public sip::ServerPagerMessageHandler {
public:
    MessageUa(sip::DialogUsageManager& dum, ISipEngine& engine, ISipImAccounts& accounts);
    ~MessageUa() override;
    MessageUa(const MessageUa&) = delete;
    MessageUa& operator=(const MessageUa&) = delete;

    // A pager usage to `target` for the account acting with `profile`; its MESSAGEs carry
    // Reply-To with the profile's public GRUU, or else its default From's URI.
    sip::ClientPagerMessageHandle CreatePagerMessage(const sip::NameAddr& target,
                                                     std::shared_ptr<sip::UserProfile> profile);

    void onSuccess(sip::ClientPagerMessageHandle handle, const sip::SipMessage& response) override;
    void onFailure(sip::ClientPagerMessageHandle handle, const sip::SipMessage& response,
                   std::unique_ptr<sip::Contents> contents) override;
    // With no account: 404. Otherwise the account's service answers through a responder.
    void onMessageArrived(sip::ServerPagerMessageHandle handle,
                          const sip::SipMessage& message) override;

private:
    void Respond(sip::ServerPagerMessageHandle handle, const sip::UserProfile& profile, int code);

    sip::DialogUsageManager& dum_;
    ISipEngine& engine_;
    ISipImAccounts& accounts_;
};

}  // namespace mdl
