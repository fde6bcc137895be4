#pragma once

#include <optional>
#include <string>
#include <utility>

#include "sip_manager/bodies/getoptional.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The person data of a presence document (RFC 4480 rich presence plus the vendor's own
// elements). Every member is absent until set; a getter copies a present value into its output
// and returns true, or returns false and leaves the output alone. A value owned by its
// PidfContents; used on the thread that reads or builds the document.
class PidfData {
public:
    using CalendarEvent = std::pair<std::wstring, std::wstring>;  // start time, busy type

    void SetNote(const std::wstring& note) { note_ = note; }
    // Appends to the note without separator; an absent note becomes `text`.
    void AppendNote(const std::wstring& text);
    bool GetNote(std::wstring& note) const { return GetOptional(note_, note); }
    void SetActivity(const std::wstring& activity) { activity_ = activity; }
    bool GetActivity(std::wstring& activity) const { return GetOptional(activity_, activity); }
    // A time, or "untilnextworkingday".
    void SetUntil(const std::wstring& until) { until_ = until; }
    bool GetUntil(std::wstring& until) const { return GetOptional(until_, until); }
    void SetAvailable(const std::wstring& available) { available_ = available; }
    bool GetAvailable(std::wstring& available) const { return GetOptional(available_, available); }
    void SetRole(const std::wstring& role) { role_ = role; }
    bool GetRole(std::wstring& role) const { return GetOptional(role_, role); }
    void SetFuturePresenceAccess(const std::wstring& access) { futurePresenceAccess_ = access; }
    bool GetFuturePresenceAccess(std::wstring& access) const {
        return GetOptional(futurePresenceAccess_, access);
    }
    void SetPreferredUri(const sip::Uri& uri) { preferredUri_ = uri; }
    bool GetPreferredUri(sip::Uri& uri) const { return GetOptional(preferredUri_, uri); }
    void SetCard(const std::wstring& card) { card_ = card; }
    bool GetCard(std::wstring& card) const { return GetOptional(card_, card); }
    void SetIcon(const std::wstring& icon) { icon_ = icon; }
    bool GetIcon(std::wstring& icon) const { return GetOptional(icon_, icon); }
    void SetExchange(const std::wstring& exchange) { exchange_ = exchange; }
    bool GetExchange(std::wstring& exchange) const { return GetOptional(exchange_, exchange); }
    void SetCollaboration(const bool& collaboration) { collaboration_ = collaboration; }
    // True only when present and true.
    bool IsCollaboration() const { return collaboration_.value_or(false); }
    void SetCollaborationCapability(const std::wstring& capability) {
        collaborationCapability_ = capability;
    }
    bool GetCollaborationCapability(std::wstring& capability) const {
        return GetOptional(collaborationCapability_, capability);
    }
    void SetCalendarEvent(const CalendarEvent& event) { calendarEvent_ = event; }
    bool GetCalendarEvent(CalendarEvent& event) const { return GetOptional(calendarEvent_, event); }
    void SetInList(const bool& inList) { inList_ = inList; }
    bool GetInList(bool& inList) const { return GetOptional(inList_, inList); }
    void SetContactStatus(const std::wstring& status) { contactStatus_ = status; }
    bool GetContactStatus(std::wstring& status) const {
        return GetOptional(contactStatus_, status);
    }
    void SetAddable(const bool& addable) { addable_ = addable; }
    bool GetAddable(bool& addable) const { return GetOptional(addable_, addable); }
    void SetRemovable(const bool& removable) { removable_ = removable; }
    bool GetRemovable(bool& removable) const { return GetOptional(removable_, removable); }
    void SetEditable(const bool& editable) { editable_ = editable; }
    bool GetEditable(bool& editable) const { return GetOptional(editable_, editable); }
    void SetNoteUpdatable(const bool& updatable) { noteUpdatable_ = updatable; }
    bool GetNoteUpdatable(bool& updatable) const { return GetOptional(noteUpdatable_, updatable); }
    void SetRoleUpdatable(const bool& updatable) { roleUpdatable_ = updatable; }
    bool GetRoleUpdatable(bool& updatable) const { return GetOptional(roleUpdatable_, updatable); }
    void SetActivityUpdatable(const bool& updatable) { activityUpdatable_ = updatable; }
    bool GetActivityUpdatable(bool& updatable) const {
        return GetOptional(activityUpdatable_, updatable);
    }

    bool operator==(const PidfData&) const = default;

private:
    std::optional<std::wstring> note_;
    std::optional<std::wstring> activity_;
    std::optional<std::wstring> until_;
    std::optional<std::wstring> available_;
    std::optional<std::wstring> role_;
    std::optional<std::wstring> futurePresenceAccess_;
    std::optional<sip::Uri> preferredUri_;
    std::optional<std::wstring> card_;
    std::optional<std::wstring> icon_;
    std::optional<std::wstring> exchange_;
    std::optional<bool> collaboration_;
    std::optional<std::wstring> collaborationCapability_;
    std::optional<CalendarEvent> calendarEvent_;
    std::optional<bool> inList_;
    std::optional<std::wstring> contactStatus_;
    std::optional<bool> addable_;
    std::optional<bool> removable_;
    std::optional<bool> editable_;
    std::optional<bool> noteUpdatable_;
    std::optional<bool> roleUpdatable_;
    std::optional<bool> activityUpdatable_;
};

}  // namespace mdl
