/*
 * Files each conversation under its peer's address of record and uses that key to route incoming
 * requests and final responses. A request either finds its channel, opens a new one, or is turned
 * away with a status code. Channels are announced through a signal and owned by the receiver, so
 * the map holds plain pointers and relies on each channel's closed signal to remove them in time.
 */
#include "engine/messaging/immanager.h"

#include <stdexcept>

#include "engine/core/individualcontact.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/subscribingindividualcontact.h"
#include "engine/messaging/imchannel.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/dispositionnotificationcontents.h"
#include "sip_manager/bodies/iscomposingcontents.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"messaging");

bool IsNoticeType(const sip::SipMessage& request) {
    if (!request.exists(sip::h_ContentType)) {
        // A request without a type is not a notice, so it may open a new conversation.
        return false;
    }
    const sip::Mime& type = request.header(sip::h_ContentType);
    const std::string text =
        type.subType().empty() ? type.type() : type.type() + "/" + type.subType();
    const auto textOf = [](const sip::Mime& mime) { return mime.type() + "/" + mime.subType(); };
    return text == textOf(IsComposingContents::GetStaticType()) ||
           text == textOf(DispositionNotificationContents::GetStaticType());
}

}  // namespace

ImManager::ImManager(IUserAccount* account) : account_(account) {}

ImManager::~ImManager() = default;

// Filing and lookup both go through this function; a key built in another way would miss the
// entry.
std::wstring ImManager::PeerKey(const sip::Uri& uri) {
    return orlisk::ToWideString(uri.getAorAsUri().toString());
}

// Does not look for an existing conversation: a second call for the same peer makes a second
// channel, which takes over the map entry and with it the peer's later traffic.
IImChannel* ImManager::OpenChannel(const sip::NameAddr& address, const Contact* source,
                                   bool incoming) {
    // The chat window shows the peer's presence: every channel's contact watches it.
    if (source != nullptr)
        return CreateChannel(
            std::make_shared<SubscribingIndividualContact>(*account_, address, *source), incoming);
    return CreateChannel(std::make_shared<SubscribingIndividualContact>(*account_, address,
                                                                        RemoteId(address, false)),
                         incoming);
}

IImManager::Connection ImManager::ConnectChannelCreated(ChannelCreatedSlot slot) {
    return channelCreated_.connect(std::move(slot));
}

ImChannel* ImManager::CreateChannel(std::shared_ptr<IndividualContact> contact, bool incoming) {
    auto* channel = new ImChannel(account_, std::move(contact));
    // Filed before the announcement, so a receiver that calls back into the manager already finds
    // the channel. For a known peer this returns the old entry, which is then overwritten.
    Entry& entry = entries_[PeerKey(channel->GetPeer().uri())];
    entry.channel = channel;
    // Assigning to the scoped connection cuts the link to the channel that held this entry before,
    // so its closing no longer reaches the manager.
    entry.closed =
        channel->ConnectClosed([this](IImChannel* closing) { OnChannelClosed(closing); });
    // From here on the receiver of the announcement owns the channel.
    channelCreated_(channel, incoming);
    return channel;
}

ImChannel* ImManager::Find(const sip::Uri& uri) const {
    const auto it = entries_.find(PeerKey(uri));
    return it == entries_.end() ? nullptr : it->second.channel;
}

ImChannel* ImManager::FindChannel(const sip::SipMessage& request) {
    // Throws std::invalid_argument when the request names no sender at all.
    const RemoteId sender(request);
    // The tag on the To, when present, names the conversation the sender is answering.
    const sip::NameAddr& to = request.header(sip::h_To);
    const bool tagged = to.exists(p_conversationPartyTag);
    if (ImChannel* channel = Find(request.header(sip::h_From).uri())) {
        // An untagged request goes to the peer's current channel. A tagged one must match: if the
        // window was closed and reopened, the new channel has a new tag, and an answer with the
        // old one gets null, hence a 302.
        if (!tagged || orlisk::ToWideString(to.param(p_conversationPartyTag)) ==
                           channel->GetConversationTag()) {
            return channel;
        }
        return nullptr;
    }
    // An answer to a conversation that is gone, or a typing or delivery notice without one, must
    // not open a chat window.
    if (tagged || IsNoticeType(request)) {
        return nullptr;
    }
    return CreateChannel(
        std::make_shared<SubscribingIndividualContact>(*account_, sender.GetNameAddr(), sender),
        true);
}

void ImManager::OnIncomingMessage(Responder respond, const sip::SipMessage& request) {
    // Stands unless a branch below replaces it, so an exception during handling is answered with
    // 500.
    int code = 500;
    try {
        ImChannel* channel = FindChannel(request);
        if (channel) {
            channel->HandleIncomingMessage(request);
            // Set only after the channel has handled the request; a throw from there must not be
            // answered as success.
            code = 200;
        } else {
            code = 302;
        }
    } catch (const std::invalid_argument& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"ImManager::OnIncomingMessage, no sender in the MESSAGE: 400 ("
            << orlisk::ToWideString(e.what()) << L")";
        // This handler has to precede the one for std::exception, its base class, or a missing
        // sender would be answered with 500.
        code = 400;
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"ImManager::OnIncomingMessage, " << orlisk::ToWideString(e.what()) << L": 500";
    }
    // The single exit for all outcomes, so each request is answered once.
    respond(code);
}

// A response that arrives after the conversation closed finds no channel and is dropped.
void ImManager::OnMessageDelivered(const sip::NameAddr& to, const sip::SipMessage& response) {
    if (ImChannel* channel = Find(to.uri())) {
        channel->HandleMessageSuccess(to, response);
    }
}

void ImManager::OnMessageFailed(const sip::NameAddr& to, const sip::SipMessage& response,
                                std::unique_ptr<sip::Contents> body) {
    if (ImChannel* channel = Find(to.uri())) {
        channel->HandleMessageFailure(to, response, std::move(body));
    }
}

// An entry that a newer channel of the same peer took over stays when the older one closes.
void ImManager::OnChannelClosed(IImChannel* channel) {
    // Searches by pointer because the peer's key may by now belong to a newer channel.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.channel == channel) {
            // Gives up the scoped connection without disconnecting, so erasing the entry does not
            // cut the slot that is running right now. The connection ends with the channel's
            // signal.
            it->second.closed.release();
            entries_.erase(it);
            return;
        }
    }
}

}  // namespace mdl
