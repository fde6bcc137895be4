/*
 * Carries one chat conversation as separate SIP MESSAGE requests and tells texts, typing
 * indications and delivery notices apart by their body type. What goes out is built by
 * CreatePager, which aims at the peer's last reply address; an incoming text renews that address
 * and may queue a delivery notice that a timer sends later. A sent text can be tracked twice: by
 * Call-ID for a single retry after a failed response, and by message id until the peer's notice
 * arrives. Two state machines follow typing, one per direction; the outgoing one exists only once
 * a text has passed either way, and a failed indication can remove it.
 */
#include "engine/messaging/imchannel.h"

#include <algorithm>

#include "engine/core/iengine.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/messaging/iscomposingfsm.h"
#include "engine/messaging/messagetext.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/uuid.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/bodies/dispositionnotificationcontents.h"
#include "sip_manager/bodies/iscomposingcontents.h"
#include "sip_manager/ua/messageua.h"
#include "sipstack/dum/clientpagermessage.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"messaging");

// The Content-Type as "type/subtype", compared with case as the peers of this program send it.
std::string ContentTypeOf(const sip::SipMessage& message) {
    // The empty result matches neither notice type, so HandleIncomingMessage treats such a request
    // as a text.
    if (!message.exists(sip::h_ContentType)) {
        return {};
    }
    const sip::Mime& type = message.header(sip::h_ContentType);
    return type.subType().empty() ? type.type() : type.type() + "/" + type.subType();
}

std::string TypeText(const sip::Mime& type) { return type.type() + "/" + type.subType(); }

// Codes without a wording of their own show number and reason phrase: 486 with "Busy Here" gives
// "486 Busy Here".
std::wstring FailureText(int code, const std::string& reason) {
    switch (code) {
        case 404: return L"Unknown user";
        case 405: return L"The recipient does not support receiving messages";
        case 408: return L"Request timed out";
        case 480: return L"User unavailable";
        default: return std::to_wstring(code) + L" " + orlisk::Utf8ToWideString(reason);
    }
}

std::wstring NotificationFailureText(DispositionNotificationContents::Status status) {
    switch (status) {
        case DispositionNotificationContents::failed: return L"Sending failed";
        case DispositionNotificationContents::forbidden: return L"Operation forbidden";
        case DispositionNotificationContents::error: return L"Encountered an error";
        default: return L"Unknown reason";
    }
}

}  // namespace

ImChannel::ImChannel(IUserAccount* account, std::shared_ptr<IndividualContact> contact)
    : account_(account),
      contact_(std::move(contact)),
      conversationTag_(GenerateUuid()),
      incomingFsm_(std::make_unique<IsComposingIncomingFsm>(this)) {
    // Started in the body, when all members exist, because the machine already holds a pointer to
    // this channel.
    incomingFsm_->initiate();
}

ImChannel::~ImChannel() {
    // Listeners get the pointer while all members are still alive. The manager uses this call to
    // forget the channel, so it must come before any teardown.
    closed_(this);
    // The machines refer back to this channel, so they go while its signals and contact still
    // exist.
    incomingFsm_.reset();
    outgoingFsm_.reset();
}

// Checks the text first, so a refused one changes no state and uses up no message id. An accepted
// text updates the outgoing machine, gets its id, is recorded for retry and notice matching, and
// is paged last.
void ImChannel::SendText(const std::wstring& text, bool resend) {
    const std::optional<std::string> encoded = EncodeMessageText(text);
    if (!encoded) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"ImChannel::SendText, refused a text that is empty or cannot be encoded";
        messageFailed_(-1, text.empty() ? L"The message is empty"
                                        : L"The message holds characters that cannot be sent");
        return;
    }
    if (outgoingFsm_) {
        outgoingFsm_->process_event(EvMessageCompleted());
    } else {
        // The first text creates the machine, unless the peer has refused indications; the text
        // itself is sent in both cases.
        EnsureOutgoingFsm();
    }
    sip::ClientPagerMessageHandle pager = CreatePager();
    sip::SipMessage& request = pager->getMessageRequest();
    // An id already on the request is kept. Otherwise the counter, which starts at 1, yields
    // tag-1, tag-2 and so on, unique within the conversation because the tag is fixed at
    // construction.
    if (!request.exists(h_MessageId) || request.header(h_MessageId).empty()) {
        const std::string id =
            orlisk::ToNarrowString(conversationTag_) + "-" + std::to_string(messageCounter_++);
        request.header(h_MessageId).push_back(sip::StringCategory(id));
    }
    // Two conditions guard the retry: a second attempt is not recorded, which keeps a failing peer
    // from causing a loop, and neither is a text sent without a known reply address, whose failure
    // goes straight to the user. The Call-ID is the key because the response repeats it.
    if (!resend && peerReplyAddress_) {
        awaitingFinal_[request.header(sip::h_CallId).value()] = text;
    }
    // Read back from the header rather than from the generated id, so an id that was there already
    // is tracked too.
    pendingMessageIds_.push_back(
        orlisk::Utf8ToWideString(request.header(h_MessageId).front().value()));
    pager->page(std::make_unique<sip::PlainContents>(*encoded));
}

std::shared_ptr<Contact> ImChannel::GetContact() const { return contact_; }

const sip::NameAddr& ImChannel::GetPeer() const { return contact_->GetNameAddr(); }

// Without an outgoing machine the keystroke is dropped: before the first text in either direction,
// or after the peer refused indications, nothing is reported.
void ImChannel::StartComposing() {
    if (outgoingFsm_) {
        outgoingFsm_->process_event(EvComposing());
    }
}

void ImChannel::StopComposing() {
    if (outgoingFsm_) {
        outgoingFsm_->process_event(EvComposingStopped());
    }
}

IImChannel::Connection ImChannel::ConnectClosed(std::function<void(IImChannel*)> slot) {
    return closed_.connect(std::move(slot));
}
IImChannel::Connection ImChannel::ConnectMessageReceived(
    std::function<void(const std::wstring&)> slot) {
    return messageReceived_.connect(std::move(slot));
}
IImChannel::Connection ImChannel::ConnectMessageAccepted(std::function<void()> slot) {
    return messageAccepted_.connect(std::move(slot));
}
IImChannel::Connection ImChannel::ConnectMessageFailed(
    std::function<void(int, const std::wstring&)> slot) {
    return messageFailed_.connect(std::move(slot));
}
IImChannel::Connection ImChannel::ConnectRemoteComposing(std::function<void()> slot) {
    return remoteComposing_.connect(std::move(slot));
}
IImChannel::Connection ImChannel::ConnectRemoteComposingStopped(std::function<void()> slot) {
    return remoteComposingStopped_.connect(std::move(slot));
}

// Adds no message id and records nothing, so a page sent this way is neither retried nor matched
// with a delivery notice.
void ImChannel::SendContents(std::unique_ptr<sip::Contents> body) {
    CreatePager()->page(std::move(body));
}

// Toward the peer's last reply address (its tag on our To) when one is known, else to the
// identity the conversation was opened with.
sip::ClientPagerMessageHandle ImChannel::CreatePager() {
    sip::NameAddr target = contact_->GetRemoteId().GetNameAddr();
    std::optional<std::string> peerTag;
    if (peerReplyAddress_) {
        // Only the URI is taken over; the peer's tag travels separately and is put on the To
        // header below, where the receiving end looks for it.
        target = sip::NameAddr(peerReplyAddress_->uri());
        if (peerReplyAddress_->exists(p_conversationPartyTag)) {
            peerTag = peerReplyAddress_->param(p_conversationPartyTag);
        }
    }
    sip::ClientPagerMessageHandle pager =
        account_->GetEngine()->GetUserAgent()->GetMessageUa().CreatePagerMessage(
            target, account_->GetUserProfile());
    sip::SipMessage& request = pager->getMessageRequest();
    if (peerTag) {
        request.header(sip::h_To).param(p_conversationPartyTag) = *peerTag;
    }
    // Tells the peer which tag to put on the To of its answers; ImManager::FindChannel compares
    // that value with this channel's tag.
    request.header(sip::h_ReplyTo).param(p_conversationPartyTag) =
        orlisk::ToNarrowString(conversationTag_);
    return pager;
}

// Does nothing when the machine exists or after a 415 has switched indications off, so callers
// need not check either.
void ImChannel::EnsureOutgoingFsm() {
    if (!outgoingFsm_ && isComposingEnabled_) {
        outgoingFsm_ = std::make_unique<IsComposingOutgoingFsm>(this);
        outgoingFsm_->initiate();
    }
}

// Anything that is not one of the two notice types counts as text, including a request with no
// Content-Type.
void ImChannel::HandleIncomingMessage(const sip::SipMessage& request) {
    const std::string type = ContentTypeOf(request);
    if (type == TypeText(DispositionNotificationContents::GetStaticType())) {
        HandleNotification(request);
    } else if (type == TypeText(IsComposingContents::GetStaticType())) {
        HandleIsComposing(request);
    } else {
        HandleText(request);
    }
}

void ImChannel::HandleText(const sip::SipMessage& request) {
    // A received text also creates the outgoing machine, so the user's typing can be reported
    // before the first reply.
    EnsureOutgoingFsm();
    incomingFsm_->process_event(EvMessageCompleted());
    const std::wstring text = orlisk::Utf8ToWideString(request.getBody());
    if (request.exists(sip::h_ReplyTo)) {
        // The latest text decides: one without Reply-To clears the old address, and the next page
        // goes to the contact's own identity again.
        peerReplyAddress_ = request.header(sip::h_ReplyTo);
    } else {
        peerReplyAddress_.reset();
    }
    // Without a Content-Type the stack keeps no body: there is no text to show.
    if (!text.empty()) {
        messageReceived_(text);
    } else {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ImChannel::HandleText, a MESSAGE without text";
    }
    // The notice depends on the id alone, so a text with an empty body is still confirmed. It is
    // queued after the text has been announced.
    if (request.exists(h_MessageId) && !request.header(h_MessageId).empty()) {
        auto notification = std::make_shared<DispositionNotificationContents>();
        notification->SetMessageId(
            orlisk::Utf8ToWideString(request.header(h_MessageId).front().value()));
        if (request.exists(sip::h_Subject)) {
            notification->SetSubject(
                orlisk::Utf8ToWideString(request.header(sip::h_Subject).value()));
        }
        notification->SetDeliveryStatus(DispositionNotificationContents::delivered);
        QueueNotification(std::move(notification));
    }
}

void ImChannel::HandleIsComposing(const sip::SipMessage& request) {
    // A body that cannot be read as an indication gives null and counts as stopped, so it cannot
    // leave the peer shown as typing.
    const auto* body = dynamic_cast<const IsComposingContents*>(request.getContents());
    if (body && body->IsActive()) {
        incomingFsm_->process_event(EvComposing());
    } else {
        incomingFsm_->process_event(EvComposingStopped());
    }
}

void ImChannel::HandleNotification(const sip::SipMessage& request) {
    const auto* body = dynamic_cast<const DispositionNotificationContents*>(request.getContents());
    if (!body) {
        return;
    }
    const std::wstring id = body->GetMessageId();
    DispositionNotificationContents::Status status;
    // The order matters: `status` has no value until GetDeliveryStatus succeeds. An id that is not
    // pending is ignored, so a repeated notice cannot report the same failure twice.
    if (id.empty() || !body->GetDeliveryStatus(status) ||
        std::find(pendingMessageIds_.begin(), pendingMessageIds_.end(), id) ==
            pendingMessageIds_.end()) {
        return;
    }
    pendingMessageIds_.remove(id);
    // A "delivered" notice only clears the pending id; the accepted signal comes from the 2xx
    // response instead.
    if (status != DispositionNotificationContents::delivered) {
        messageFailed_(-1, NotificationFailureText(status));
    }
}

void ImChannel::QueueNotification(std::shared_ptr<DispositionNotificationContents> notification) {
    // With 100 waiting, the first is dropped before the new one is added, so the queue stays at
    // 100.
    if (pendingNotifications_.size() >= kMaxPendingNotifications) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"ImChannel::QueueNotification, " << kMaxPendingNotifications
            << L" delivery notices wait already: the oldest is dropped";
        pendingNotifications_.pop_front();
    }
    pendingNotifications_.push_back(std::move(notification));
    notificationTimer_ = std::make_unique<AsyncExec>([this] { SendNextNotification(); }, 0, true);
}

// Sends one notice per run and arms the timer again while more wait: three queued notices take
// three runs.
void ImChannel::SendNextNotification() {
    if (!pendingNotifications_.empty()) {
        std::shared_ptr<DispositionNotificationContents> oldest =
            std::move(pendingNotifications_.front());
        // Removed before sending, so a notice whose sending throws is not tried again.
        pendingNotifications_.pop_front();
        // The page needs a body it owns alone, while the queue holds shared pointers, hence the
        // copy.
        SendContents(std::make_unique<DispositionNotificationContents>(*oldest));
    }
    if (!pendingNotifications_.empty()) {
        notificationTimer_ =
            std::make_unique<AsyncExec>([this] { SendNextNotification(); }, 0, true);
    }
}

void ImChannel::HandleMessageSuccess(const sip::NameAddr&, const sip::SipMessage& response) {
    // Erasing an unknown Call-ID does nothing, which covers indications, notices and texts that
    // were not recorded for retry.
    awaitingFinal_.erase(response.header(sip::h_CallId).value());
    messageAccepted_();
}

// The returned body tells what failed. Failed indications and notices stay hidden from the user,
// who did not write them; a text is either retried or reported.
void ImChannel::HandleMessageFailure(const sip::NameAddr&, const sip::SipMessage& response,
                                     std::unique_ptr<sip::Contents> body) {
    const int code = response.header(sip::h_StatusLine).statusCode();
    if (dynamic_cast<const IsComposingContents*>(body.get())) {
        if (code == 415) {
            // The peer cannot take indications at all: none for the rest of the conversation.
            isComposingEnabled_ = false;
            outgoingFsm_.reset();
        } else if (code == 302) {
            // Unlike after a 415, indications stay enabled: the next text in either direction
            // creates a fresh machine.
            outgoingFsm_.reset();
        }
        return;
    }
    if (dynamic_cast<const DispositionNotificationContents*>(body.get())) {
        return;
    }
    const auto awaiting = awaitingFinal_.find(response.header(sip::h_CallId).value());
    // Only a recorded first attempt qualifies. A text that gets 480 is sent again; if the second
    // page gets 480 too, its Call-ID is not in the map and the user sees "User unavailable".
    if ((code == 302 || code == 408 || code == 480) && awaiting != awaitingFinal_.end()) {
        // Copied out because erasing the entry destroys the string.
        const std::wstring text = awaiting->second;
        awaitingFinal_.erase(awaiting);
        if (response.exists(sip::h_Contacts) && !response.header(sip::h_Contacts).empty()) {
            // The first Contact becomes the new target. Without one the address and its tag are
            // dropped, so the retry goes to the contact's own identity and no longer names a
            // conversation the peer may have closed.
            peerReplyAddress_ = response.header(sip::h_Contacts).front();
        } else {
            peerReplyAddress_.reset();
        }
        SendText(text, true);
        return;
    }
    messageFailed_(code, FailureText(code, response.header(sip::h_StatusLine).reason()));
}

}  // namespace mdl
