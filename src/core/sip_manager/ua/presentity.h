#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "sip_manager/bodies/packedpresencedocument.h"
#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/ua/packeduri.h"
#include "sipstack/message/uri.h"

namespace sip {
class Contents;
}

namespace mdl {

class IPresentityFollower;
class PidfTuple;

// One watched user or resource as the engine sees it: its URI, an optional display name and
// the latest presence document the server sent for it (what was read of it, packed, not its text),
// with the presence questions the contact and presence services ask of it. Fed by its own presence
// subscription or by a presence list, which holds one per member: its signals are made when the
// first listener connects, and a member's contact follows it without a connection. Owned through
// shared pointers; GUI thread.
class Presentity {
public:
    using SubscriptionSlot = std::function<void(long, const std::wstring&)>;

    explicit Presentity(const sip::Uri& uri);
    virtual ~Presentity();
    Presentity(const Presentity&) = delete;
    Presentity& operator=(const Presentity&) = delete;

    // Parsed from the kept text at each call: a list keeps thousands of presentities.
    sip::Uri GetUri() const { return uri_.Unpack(); }
    // The URI as kept, for maps of presentities by URI.
    const PackedUri& GetPackedUri() const { return uri_; }
    std::wstring GetName() const;
    void SetName(const std::wstring& name);
    // Keeps what `body` says as the document and tells the followers, then fires the
    // document-changed signal. Throws, changing nothing, ISubscription::UnknownMediaTypeException
    // for null or a body that is not a presence document and PidfContents::ParseException for one
    // that does not read.
    void SetDocument(const sip::Contents* body);

    boost::signals2::connection ConnectSubscriptionSignal(SubscriptionSlot slot);
    boost::signals2::connection ConnectDocumentChanged(std::function<void()> slot);
    // Reports what the subscription behind the entity said (code, detail): to the followers, then
    // through the signal.
    void FireSubscriptionSignal(long code, const std::wstring& detail);
    // `follower` is told of documents and of the subscription's end, in the order the followers
    // came, until it leaves. Either may happen while followers are told: one that leaves is not
    // told any more, one that comes is told from the next change on.
    void AddFollower(IPresentityFollower& follower);
    void RemoveFollower(IPresentityFollower& follower);

    std::wstring GetActivity() const;
    std::wstring GetAvailable() const;
    std::wstring GetUntil() const;
    std::wstring GetNote() const;
    std::wstring GetRole() const;
    std::wstring GetCard() const;
    std::wstring GetContactStatus() const;
    std::wstring GetFuturePresenceAccess() const;
    std::wstring GetCollaborationCapability() const;
    bool SupportsActivityUpdate() const;
    bool SupportsNoteUpdate() const;
    bool SupportsRoleUpdate() const;
    bool IsAddable() const;
    bool IsEditable() const;
    bool IsRemovable() const;
    bool IsInList() const;
    // Only with the collaboration flag true and a full or partial collaboration capability.
    bool IsCollaborationCapable() const;
    bool GetCalendarEvent(PidfData::CalendarEvent& event) const;
    bool GetPreferredUri(sip::Uri& uri) const;
    // The exchange text before its first "{" (the whole text without one).
    bool GetExchangeText(std::wstring& text) const;
    // The text between the first "{" and the first "}" after it.
    bool GetExchangeParameters(std::wstring& parameters) const;
    bool IsOpen() const;
    bool SupportsMessaging() const;
    bool SupportsSms() const;
    // Idle when a device of a messaging tuple reports idle input and none reports it active.
    bool IsIdle() const;
    // The contact of the last tuple (by id) whose contact URI says intercom=true.
    bool GetIntercomUri(sip::Uri& uri) const;
    bool SupportsIntercom() const;
    bool GetField(const std::wstring& id, PidfField& field) const;
    // Replaces `fields` with the document's; leaves it alone without a document.
    void GetFields(std::map<std::wstring, PidfField>& fields) const;

private:
    struct Signals;

    Signals& Listeners();
    template <class Tell>
    void TellFollowers(const Tell& tell);
    // The person data, none without a document or person.
    std::optional<PidfData> Data() const;
    std::wstring Text(bool (PidfData::*get)(std::wstring&) const) const;
    bool Flag(bool (PidfData::*get)(bool&) const) const;
    // Whether any tuple has `get` present and true.
    bool AnyTuple(bool (PidfTuple::*get)(bool&) const) const;

    PackedUri uri_;
    // As UTF-8: most names then fit the string itself.
    std::string name_;
    std::unique_ptr<Signals> signals_;
    std::vector<IPresentityFollower*> followers_;
    // How deep followers are being told: a follower that leaves meanwhile is only blanked.
    int telling_ = 0;
    std::optional<PackedPresenceDocument> document_;
};

}  // namespace mdl
