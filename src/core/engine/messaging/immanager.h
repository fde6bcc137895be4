#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/messaging/iimmanager.h"
#include "sip_manager/ua/isipimaccounts.h"

namespace sip {
class Uri;
}

namespace mdl {

class ImChannel;
class IndividualContact;
class IUserAccount;

// The account's instant-message service: makes the conversations and routes the account's
// MESSAGE traffic to them by the peer's address of record and, when the peer names one, the
// conversation tag on the To. It owns no channel (their windows do) and forgets one when it
// closes; its links to the channels end with it. GUI thread.
class ImManager final : public IImManager, public ISipImManager {
public:
    explicit ImManager(IUserAccount* account);
    ~ImManager() override;
    ImManager(const ImManager&) = delete;
    ImManager& operator=(const ImManager&) = delete;

    IImChannel* OpenChannel(const sip::NameAddr& address, const Contact* source,
                            bool incoming) override;
    Connection ConnectChannelCreated(ChannelCreatedSlot slot) override;

    // 200 when a conversation took the request, 302 when none holds it, 400 when its sender
    // cannot be told; never throws.
    void OnIncomingMessage(Responder respond, const sip::SipMessage& request) override;
    void OnMessageDelivered(const sip::NameAddr& to, const sip::SipMessage& response) override;
    void OnMessageFailed(const sip::NameAddr& to, const sip::SipMessage& response,
                         std::unique_ptr<sip::Contents> body) override;

    // The key conversations are filed under: the address of record as SIP text, with case.
    static std::wstring PeerKey(const sip::Uri& uri);

private:
    struct Entry {
        ImChannel* channel;
        boost::signals2::scoped_connection closed;
    };

    ImChannel* CreateChannel(std::shared_ptr<IndividualContact> contact, bool incoming);
    ImChannel* FindChannel(const sip::SipMessage& request);
    ImChannel* Find(const sip::Uri& uri) const;
    void OnChannelClosed(IImChannel* channel);

    boost::signals2::signal<void(IImChannel*, bool)> channelCreated_;
    std::map<std::wstring, Entry> entries_;
    IUserAccount* account_;
};

}  // namespace mdl
