#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/bodies/pidffield.h"
#include "sipstack/message/uri.h"

namespace sip {
class Contents;
}

namespace mdl {

class PidfContents;
class PidfTuple;

// One watched user or resource as the engine sees it: its URI, an optional display name and
// the latest presence document the server sent for it, with the presence questions the contact
// and presence services ask of it. Fed by its own presence subscription or by a presence list.
// Owned through shared pointers; GUI thread.
class Presentity {
public:
    using SubscriptionSlot = std::function<void(long, const std::wstring&)>;

    explicit Presentity(const sip::Uri& uri);
    virtual ~Presentity();
    Presentity(const Presentity&) = delete;
    Presentity& operator=(const Presentity&) = delete;

    sip::Uri GetUri() const { return uri_; }
    std::wstring GetName() const { return name_; }
    void SetName(const std::wstring& name) { name_ = name; }
    // Keeps a copy of `body` as the document and fires the document-changed signal. Throws
    // ISubscription::UnknownMediaTypeException, changing nothing, for null or a body that is not
    // a presence document.
    void SetDocument(const sip::Contents* body);

    boost::signals2::connection ConnectSubscriptionSignal(SubscriptionSlot slot);
    boost::signals2::connection ConnectDocumentChanged(std::function<void()> slot);
    // Reports what the subscription behind the entity said (code, detail).
    void FireSubscriptionSignal(long code, const std::wstring& detail);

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
    // The person data, null without a document or person; reads the document first.
    const PidfData* Data() const;
    std::wstring Text(bool (PidfData::*get)(std::wstring&) const) const;
    bool Flag(bool (PidfData::*get)(bool&) const) const;
    // Whether any tuple has `get` present and true.
    bool AnyTuple(bool (PidfTuple::*get)(bool&) const) const;

    sip::Uri uri_;
    std::wstring name_;
    boost::signals2::signal<void(long, const std::wstring&)> subscriptionSignal_;
    boost::signals2::signal<void()> documentChanged_;
    std::unique_ptr<PidfContents> document_;
};

}  // namespace mdl
