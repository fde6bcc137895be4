/*
 * Builds the user's own presence card from the account's services and turns menu choices back into
 * requests to them. Service signals lead to Refresh, which discards the card's members and fills
 * it anew. A menu is built on request and its entries are remembered, so the index that comes back
 * is resolved against what was shown. A presence choice goes to the publisher; a diversion number
 * chosen with it waits in pendingNumber_ until OnPublishResult reports success. Failed requests
 * become notice cards with a life of their own.
 */
#include "presence/presenceziruderitem.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <wx/intl.h>

#include "desktop/isodatetime.h"
#include "engine/core/activityinfo.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "presence/customactivitydialog.h"
#include "presence/formatcallerid.h"
#include "presence/icalldiversiondialogmanager.h"
#include "presence/icalleriddialogmanager.h"
#include "presence/iownpresenceservices.h"
#include "presence/ipresenceshortcutdialogmanager.h"
#include "presence/ischedulepresencedialogmanager.h"
#include "presence/iziruderitemmember.h"
#include "presence/placeholderdomain.h"
#include "presence/ziruderitem.h"

namespace gui {

namespace {

using mdl::presence::Availability;
namespace pt = boost::posix_time;

constexpr int kPresenceCard = 0;
constexpr int kNoticeCard = 1;
constexpr int kDefaultClose = 0;
constexpr int kExclamationIcon = 1;
constexpr int kShortAutoClose = 1;
// Selects the ticket from GetApiTicket that the caller ID requests and the diversion request
// share.
constexpr int kCallsTicket = 1;
// More caller identities than a menu shows well go to the dialog.
constexpr std::size_t kMenuTargetLimit = 20;

// Gives back the source text when the catalog has no entry, so the result can be shown either way.
std::wstring T(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// The format must use %1% and no higher placeholder, in its translations too, because
// boost::wformat throws when placeholders and arguments do not match. A percent sign inside the
// value is not read as a placeholder.
std::wstring Format(const std::wstring& format, const std::wstring& value) {
    return (boost::wformat(format) % value).str();
}

// GetTicks counts seconds since the epoch in UTC, so the result is UTC and loses fractions of a
// second. The time must be valid, which OnCustomActivityApplied checks first.
pt::ptime ToPtime(const wxDateTime& time) { return pt::from_time_t(time.GetTicks()); }

}  // namespace

std::wstring GetAvailabilityIconName(int availability) {
    if (availability == 1) return L"green_stat_small.png";
    if (availability == 0) return L"red_stat_small.png";
    return L"";
}

bool IsProvisionedActivity(const mdl::IRemoteSettings& remote, const std::wstring& activityId) {
    for (const auto& a : remote.GetActivities()) {
        if (a.id == activityId) return true;
    }
    return false;
}

PresenceZiruDerItem::PresenceZiruDerItem(IOwnPresenceServices& services)
    : services_(services),
      card_(std::make_unique<mdl::ZiruDerItem>(services.GetZiruDerManager(), kPresenceCard,
                                               kDefaultClose)) {
    // These two must stay the first connections in the vector and the only ones made here:
    // ConnectServices cuts the vector back to two entries and would drop a third.
    serviceConnections_.push_back(services_.ConnectRemoteSettingsUpdated([this] { RefreshNow(); }));
    serviceConnections_.push_back(
        services_.ConnectAccountEvent([this] { OnAccountStateChanged(services_.IsRegistered()); }));
    // Called by hand because the account may be signed in already. Refresh is virtual, but a call
    // made during construction reaches this class's version, not an override.
    OnAccountStateChanged(services_.IsRegistered());
}

// The dialog goes first, then the connections and the card last, so no connected slot can run
// against a card that is gone.
PresenceZiruDerItem::~PresenceZiruDerItem() {
    if (customDialog_ != nullptr) {
        // Disconnected before Destroy, so nothing the dialog signals while closing reaches this
        // object.
        dialogApplied_.reset();
        dialogCancelled_.reset();
        customDialog_->Destroy();
        customDialog_ = nullptr;
    }
    memberConnections_.clear();
    publisherConnections_.clear();
    serviceConnections_.clear();
    card_.reset();
}

// Runs at construction and on each account event. Dropping the old connections first keeps a
// service that outlived the event from calling twice. A null manager is passed over and gets its
// connections at a later account event, if it exists by then.
void PresenceZiruDerItem::ConnectServices() {
    // The account's services may have been made anew since the last sign-in.
    serviceConnections_.resize(2);
    publisherConnections_.clear();
    if (auto* publisher = services_.GetPersonalPresenceManager()) {
        publisherConnections_.emplace_back(
            publisher->ConnectSetPresenceResult([this](long code) { OnPublishResult(code); }));
        publisherConnections_.emplace_back(
            publisher->ConnectPresenceChanged([this] { RefreshNow(); }));
    }
    if (auto* diversion = services_.GetDiversionManager()) {
        serviceConnections_.push_back(
            diversion->ConnectDiversionNumberChanged([this](std::wstring) { RefreshNow(); }));
        serviceConnections_.push_back(
            diversion->ConnectSetStatus([this](mdl::diversion::RequestStatus status,
                                               const mdl::diversion::OperationResult& result) {
                OnSetDiversionStatus(status, result);
            }));
    }
    if (auto* mappings = services_.GetDiversionMappingManager()) {
        serviceConnections_.push_back(mappings->ConnectMappingsChanged(
            [this](const mdl::diversion::IDiversionMappingManager::Mappings&) { RefreshNow(); }));
    }
    if (auto* routing = services_.GetCallRoutingManager()) {
        using mdl::callrouting::OperationResult;
        using mdl::callrouting::RequestStatus;
        serviceConnections_.push_back(routing->ConnectSetCurrentCallRoutingStatus(
            [this](RequestStatus status, const OperationResult& result) {
                OnSetCallerIdStatus(status, result);
            }));
        serviceConnections_.push_back(routing->ConnectCurrentCallRoutingChanged(
            [this](const mdl::callrouting::ICallRoutingManager::EntryPtr&) { RefreshNow(); }));
        // The two query statuses only serve to report failures. A new caller ID reaches the card
        // through the changed signal above, and the targets are read when the menu opens.
        serviceConnections_.push_back(routing->ConnectCurrentCallRoutingStatus(
            [this](RequestStatus status, const OperationResult& result) {
                OnCallRoutingStatus(status, result, "Querying current caller id failed: %1%",
                                    "Failed to retrieve current caller id...");
            }));
        serviceConnections_.push_back(routing->ConnectCallRoutingTargetsStatus(
            [this](RequestStatus status, const OperationResult& result) {
                OnCallRoutingStatus(status, result, "Querying available caller ids failed: %1%",
                                    "Failed to retrieve available caller ids...");
            }));
    }
}

void PresenceZiruDerItem::RefreshNow() { Refresh(services_.IsRegistered()); }

// ConnectServices comes first so that Refresh reads and listens to the same services. At sign-out
// the waiting diversion number is dropped, or a publish under the next account could send a number
// chosen under this one.
void PresenceZiruDerItem::OnAccountStateChanged(bool registered) {
    ConnectServices();
    if (!registered) {
        ForgetCustomActivityDialog();
        diversionPending_ = false;
        pendingNumber_.clear();
    }
    // Signing out must take the card away, which no other service reports.
    Refresh(registered);
}

void PresenceZiruDerItem::Refresh(bool registered) {
    // Refreshes asked for while a menu is up collapse into one, run by OnMenuEnded. The registered
    // argument is not kept, as RefreshNow asks the services again.
    if (menuShown_) {
        refreshHeld_ = true;
        return;
    }
    card_->ClearMembers();
    memberConnections_.clear();
    auto* publisher = services_.GetPersonalPresenceManager();
    if (!registered || publisher == nullptr) {
        // The card object itself stays, emptied, so a later sign-in fills the same one.
        card_->Close();
        return;
    }
    const auto remote = services_.GetRemoteSettings();
    const mdl::presence::CurrentActivity current = publisher->GetActivity();
    const Availability given = publisher->GetAvailability();
    std::wstring name, icon, statusText;
    // Starts as the published availability; the last argument of GetActivityInfo says whether the
    // publisher gave one at all.
    int availability = static_cast<int>(given);
    const bool known = remote->GetActivityInfo(current.id, name, availability, icon, statusText,
                                               false, false, false, given != Availability::None);
    if (known) {
        // The image follows the availability: 1 gives green, 0 gives red, and anything else an
        // empty name and no image.
        const std::wstring availabilityIcon = GetAvailabilityIconName(availability);
        if (!availabilityIcon.empty()) {
            card_->AddImageMember(availabilityIcon, L"")->SetToolTip(statusText);
        }
    }
    card_->AddTextMember(remote->GetDisplayName());

    if (remote->IsFeatureEnabled(L"outboundCallerId")) {
        std::wstring text = T("Caller ID") + L": ";
        auto* routing = services_.GetCallRoutingManager();
        // With no entry at hand the card shows a waiting text and asks the server. The answer
        // arrives through the changed signal connected in ConnectServices, whose refresh reads the
        // entry again. Each fill that finds no entry asks once more.
        const auto entry = routing != nullptr ? routing->GetCurrentCallRouting() : nullptr;
        if (entry) {
            text += FormatCallerId(*entry);
        } else {
            text += T("Fetching...");
            if (routing != nullptr) {
                routing->FetchCurrentCallRouting(
                    services_.GetServerAddress(), remote->GetDomain(kPlaceholderDomain),
                    remote->GetUserId(L"unknown"), services_.GetApiTicket(kCallsTicket));
            }
        }
        mdl::IZiruDerItemMember* member = card_->AddTextMember(text);
        member->SetToolTip(
            Format(T("Click here to change caller id.\nCurrent caller id is %1%."), text));
        memberConnections_.emplace_back(
            member->ConnectMenuContentRequest([this] { return GetCallerIdMenuContent(); }));
        memberConnections_.emplace_back(member->ConnectMenuItemSelected(
            [this](int index, const std::wstring&) { OnCallerIdMenuItemSelected(index); }));
        HoldWhileMenuShown(member);
    }

    const std::wstring expiration = current.endText.value_or(L"");
    const std::wstring lead = T("Click here to change presence and when it ends.\n");
    // One of three texts: no end, an end already passed, or an end still ahead. It stays empty
    // when FormatIsoDateTimeShort cannot format the end. The timed image below reuses it.
    std::wstring tooltip;
    if (expiration.empty()) {
        tooltip = lead + T("Current presence has no end time.");
    } else if (publisher->IsEndTimePassed()) {
        tooltip = lead + T("Current presence has expired.");
    } else if (std::wstring at; FormatIsoDateTimeShort(expiration, at) != 0) {
        // The lead becomes part of the format here, so its translation must not hold a lone
        // percent sign.
        tooltip = Format(lead + T("Current presence ends at %1%."), at);
    }

    mdl::IZiruDerItemMember* activity = card_->AddTextMember(name);
    activity->SetToolTip(tooltip);
    AddPresenceMenu(activity);

    auto* diversion = services_.GetDiversionManager();
    // A missing manager reads as an empty number, and an empty number leaves the diversion image
    // out.
    const std::wstring number = diversion != nullptr ? diversion->GetDiversionNumber() : L"";
    if (!number.empty()) {
        mdl::IZiruDerItemMember* divert = card_->AddImageMember(L"diversion_small.png", L"");
        divert->SetToolTip(Format(
            T("Click here to change activity diversion.\nCurrent divert is to %1%."), number));
        AddPresenceMenu(divert);
    }
    if (!expiration.empty()) {
        mdl::IZiruDerItemMember* timed = card_->AddImageMember(
            publisher->IsEndTimePassed() ? L"timed_expired.png" : L"timed_normal.png", L"");
        timed->SetToolTip(tooltip);
        AddPresenceMenu(timed);
    }
    card_->AddTextMember(L" ");
    mdl::IZiruDerItemMember* note =
        card_->AddEditableTextMember(publisher->GetNote(), L"trans.png");
    note->SetToolTip(T("Click here to edit the note"));
    note->SetEditToolTip(T("Edit note, leave field to save it"));
    note->SetPlaceholderText(T("<Enter note>"));
    memberConnections_.emplace_back(
        note->ConnectTextChanged([this](const std::wstring& text) { OnNoteChanged(text); }));
    card_->Touch();
    card_->Publish();
}

// The activity text, the diversion image and the timed image all open this same menu and share
// shownPresenceEntries_. The connections last until the next fill.
void PresenceZiruDerItem::AddPresenceMenu(mdl::IZiruDerItemMember* member) {
    memberConnections_.emplace_back(
        member->ConnectMenuContentRequest([this] { return GetPresenceMenuContent(); }));
    memberConnections_.emplace_back(member->ConnectMenuItemSelected(
        [this](int index, const std::wstring&) { OnPresenceMenuItemSelected(index); }));
    HoldWhileMenuShown(member);
}

// The content handlers set menuShown_ and this signal clears it. A member given a menu without
// this connection would leave the flag set, and the card would stay unfilled until some other menu
// closed.
void PresenceZiruDerItem::HoldWhileMenuShown(mdl::IZiruDerItemMember* member) {
    memberConnections_.emplace_back(member->ConnectMenuEnded([this] { OnMenuEnded(); }));
}

void PresenceZiruDerItem::OnMenuEnded() {
    // Must drop before the refresh runs, or that refresh would find the flag set and be held
    // again.
    menuShown_ = false;
    if (!refreshHeld_) return;
    refreshHeld_ = false;
    heldRefresh_ =
        std::make_unique<mdl::AsyncExec>([this] { RefreshNow(); }, mdl::AsyncExec::kNextTurn);
}

// Keeps the separators and the order, so an index counted in the menu fits the stored entries in
// EntryAt.
std::vector<MenuContent> PresenceZiruDerItem::Contents(const std::vector<ShownEntry>& entries) {
    std::vector<MenuContent> contents;
    for (const auto& e : entries) contents.push_back(e.content);
    return contents;
}

// For the entries A, separator, B and index 1, A takes the index down to 0, the separator is
// skipped and B is returned. A negative index, or one past the last entry, gives null. The pointer
// is good until the vector is next replaced.
const PresenceZiruDerItem::ShownEntry* PresenceZiruDerItem::EntryAt(
    const std::vector<ShownEntry>& entries, int index) {
    // The index counts the entries that are not separators, as the menu delivers it.
    for (const auto& e : entries) {
        if (e.content.separator) continue;
        if (index-- == 0) return &e;
    }
    return nullptr;
}

std::vector<MenuContent> PresenceZiruDerItem::GetPresenceMenuContent() {
    // Set before the services are asked, so a change signalled while the menu is being built
    // cannot clear the member that asked for it.
    menuShown_ = true;
    std::vector<ShownEntry> entries;
    const auto remote = services_.GetRemoteSettings();
    // Shortcuts and activities share one running number: two shortcuts get 1 and 2, and the first
    // activity then gets 3. The fixed command ids start at 0x7FFFFFFA, far above, so the switch on
    // selection can tell them apart.
    std::int32_t counter = 1;
    auto* dialogs = services_.GetPresenceShortcutDialogManager();
    if (auto* shortcuts = services_.GetShortcutManager()) {
        const bool untilNextWorkday = remote->IsFeatureEnabled(L"presenceUntilNextWorkingDay");
        for (const auto& shortcut : shortcuts->GetCachedShortcuts()) {
            // Skipped before the counter is taken, so the numbers of the remaining entries have no
            // gap.
            if (shortcut->GetDurationType() == mdl::presence::UNTIL_NEXT_WORKING_DAY &&
                !untilNextWorkday) {
                continue;
            }
            ShownEntry entry;
            MenuContent& c = entry.content;
            c.text = shortcut->GetName() + L" : ";
            // A shortcut whose activity is not provisioned stays visible but disabled, without an
            // activity name. Otherwise the text reads shortcut name, colon, activity, comma,
            // duration.
            if (IsProvisionedActivity(*remote, shortcut->GetActivityId())) {
                std::wstring name, icon, statusText;
                int availability = 0;
                remote->GetActivityInfo(shortcut->GetActivityId(), name, availability, icon,
                                        statusText, false, false, false, false);
                c.text += name + L", ";
            } else {
                c.enabled = false;
            }
            std::wstring duration;
            if (dialogs != nullptr &&
                dialogs->GetDurationText(shortcut->GetDurationType(),
                                         shortcut->GetDurationMinutes(), duration, false)) {
                c.text += duration;
            }
            if (dialogs != nullptr)
                dialogs->GetIconFileName(shortcut->GetImageId(), false, c.image);
            c.ownerKey = shortcut->GetActivityId();
            c.ownerText = shortcut->GetId();
            c.ownerValue = counter++;
            // Marks the entry as a shortcut; plain activities leave it null, and selection checks
            // it to choose between the two.
            entry.shortcut = shortcut;
            entries.push_back(std::move(entry));
        }
    }
    // Fixed entries carry their command id in ownerValue, where the numbered ones carry the
    // counter.
    const auto fixed = [&entries](const char* text, std::int32_t id, bool enabled = true) {
        ShownEntry entry;
        entry.content.text = T(text);
        entry.content.ownerValue = id;
        entry.content.enabled = enabled;
        entries.push_back(std::move(entry));
    };
    const auto separator = [&entries] {
        ShownEntry entry;
        entry.content.separator = true;
        entries.push_back(std::move(entry));
    };
    if (dialogs != nullptr) fixed("Edit shortcuts...", kEditShortcuts);
    separator();
    for (const auto& a : remote->GetActivities()) {
        ShownEntry entry;
        entry.content.text = a.name;
        entry.content.image = GetAvailabilityIconName(a.availability);
        entry.content.ownerKey = a.id;
        entry.content.ownerValue = counter++;
        entries.push_back(std::move(entry));
    }
    separator();
    fixed("Custom activity...", kCustomActivity);
    auto* publisher = services_.GetPersonalPresenceManager();
    // With no end to clear, or no publisher, the entry is shown disabled.
    const bool hasEnd = publisher != nullptr && publisher->GetActivity().endText.has_value();
    fixed("No end time", kNoEndTime, hasEnd);
    if (services_.IsPresenceApiEnabled() && services_.GetSchedulePresenceDialogManager() != nullptr)
        fixed("Future presence...", kFuturePresence);
    if (remote->IsFeatureEnabled(L"activityDiversion"))
        fixed("Activity diversion...", kActivityDiversion);
    // Stored because the menu reports back only an index, which OnPresenceMenuItemSelected looks
    // up in this list.
    shownPresenceEntries_ = std::move(entries);
    return Contents(shownPresenceEntries_);
}

void PresenceZiruDerItem::OnPresenceMenuItemSelected(int index) {
    // What the user saw when choosing, not what the services hold by now.
    const ShownEntry* chosen = EntryAt(shownPresenceEntries_, index);
    if (chosen == nullptr || !chosen->content.enabled) return;
    // A copy, since an action below may lead to a new menu being built, which replaces the stored
    // entries while this one is in use.
    const ShownEntry entry = *chosen;
    auto* publisher = services_.GetPersonalPresenceManager();
    // Fixed commands return inside the switch. What falls out of it is a numbered entry: a
    // shortcut if it carries one, else an activity identified by ownerKey.
    switch (entry.content.ownerValue) {
        case kEditShortcuts:
            if (auto* dialogs = services_.GetPresenceShortcutDialogManager()) dialogs->ShowDialog();
            return;
        case kCustomActivity:
            // One custom dialog at a time: choosing the entry again brings the open one to the
            // front.
            if (customDialog_ != nullptr) {
                customDialog_->Show();
                customDialog_->Raise();
            } else {
                OpenCustomActivityDialog();
            }
            return;
        // Publishes the current activity again with the next workday flag off, which is how this
        // class asks for a presence without an end.
        case kNoEndTime:
            if (publisher != nullptr)
                publisher->SetActivityUntilNextWorkingDay(publisher->GetActivity().id, false);
            return;
        case kFuturePresence:
            if (auto* schedule = services_.GetSchedulePresenceDialogManager())
                schedule->ShowOwnSchedule();
            return;
        case kActivityDiversion:
            if (auto* diversion = services_.GetCallDiversionDialogManager())
                diversion->ShowDialog();
            return;
        default: break;
    }
    if (entry.shortcut) {
        ApplyShortcut(*entry.shortcut);
    } else {
        ApplyActivity(entry.content.ownerKey);
    }
}

// Publishes by one of two routes. With availabilityOverride, SetPresence carries activity,
// availability, end and diversion flag in one call. Without it the shortcut's availability is not
// sent, and the duration type decides which plain call is made.
void PresenceZiruDerItem::ApplyShortcut(const mdl::presence::IShortcut& shortcut) {
    auto* publisher = services_.GetPersonalPresenceManager();
    auto* shortcuts = services_.GetShortcutManager();
    if (publisher == nullptr || shortcuts == nullptr) return;
    const auto remote = services_.GetRemoteSettings();
    const bool availabilityOverride = remote->IsFeatureEnabled(L"availabilityOverride");
    const bool diversionFeature =
        remote->IsFeatureEnabled(L"activityDiversion") || remote->IsFeatureEnabled(L"diversion");
    const std::wstring activity = shortcut.GetActivityId();
    const Availability availability =
        shortcut.IsAvailable() ? Availability::Available : Availability::NotAvailable;
    // True when the shortcut leaves the diversion at its default. The flag goes along with
    // SetPresence and keeps the end of this method from storing a number.
    const bool force = shortcut.GetDiversionMode() == mdl::presence::DIVERSION_DEFAULT;
    switch (shortcut.GetDurationType()) {
        // Neither type has a clock time to send, so they differ only in the untilNext flag, and
        // not_a_date_time stands for the absent end.
        case mdl::presence::NO_END_TIME:
        case mdl::presence::UNTIL_NEXT_WORKING_DAY: {
            const bool untilNext =
                shortcut.GetDurationType() == mdl::presence::UNTIL_NEXT_WORKING_DAY;
            if (availabilityOverride) {
                publisher->SetPresence(activity, availability, untilNext, pt::not_a_date_time,
                                       force);
            } else {
                publisher->SetActivityUntilNextWorkingDay(activity, untilNext);
            }
            break;
        }
        default: {
            const pt::ptime end = shortcuts->CalculateEndTime(shortcut.GetDurationMinutes());
            if (availabilityOverride) {
                publisher->SetPresence(activity, availability, false, end, force);
            } else {
                // to_iso_extended_string adds no zone, so the Z that marks UTC is appended: an end
                // at 14:30 finishes as T14:30:00Z.
                publisher->SetActivity(
                    activity, orlisk::Utf8ToWideString(pt::to_iso_extended_string(end) + "Z"));
            }
        }
    }
    // Only remembered here; OnPublishResult makes the request after a successful publish. An
    // override stores the shortcut's own number, and any other mode except the default stores an
    // empty one.
    if (diversionFeature && !force) {
        diversionPending_ = true;
        pendingNumber_ = shortcut.GetDiversionMode() == mdl::presence::DIVERSION_OVERRIDE
                             ? shortcut.GetDiversionNumber()
                             : L"";
    }
}

// A plain activity is published without an end by either route. The menu entry carries no
// availability, so SetPresence gets Availability::None.
void PresenceZiruDerItem::ApplyActivity(const std::wstring& activityId) {
    auto* publisher = services_.GetPersonalPresenceManager();
    if (publisher == nullptr) return;
    const auto remote = services_.GetRemoteSettings();
    if (!remote->IsFeatureEnabled(L"availabilityOverride") &&
        !remote->IsFeatureEnabled(L"diversion")) {
        publisher->SetActivityUntilNextWorkingDay(activityId, false);
    } else {
        publisher->SetPresence(activityId, Availability::None, false, pt::not_a_date_time, false);
    }
}

std::vector<MenuContent> PresenceZiruDerItem::GetCallerIdMenuContent() {
    menuShown_ = true;
    std::vector<ShownEntry> entries;
    auto* routing = services_.GetCallRoutingManager();
    const auto targets = routing != nullptr ? routing->GetCallRoutingTargets()
                                            : mdl::callrouting::ICallRoutingManager::Entries{};
    // Twenty targets still make a menu; 21 open the dialog instead. Clearing the stored entries
    // makes a late index find nothing.
    if (targets.size() > kMenuTargetLimit) {
        shownCallerIdEntries_.clear();
        if (auto* dialogs = services_.GetCallerIdDialogManager()) dialogs->ShowDialog();
        return {};
    }
    // This entry has no target, so OnCallerIdMenuItemSelected ignores it.
    if (targets.empty()) {
        ShownEntry none;
        none.content.text = T("No caller ids");
        none.content.enabled = false;
        entries.push_back(std::move(none));
    }
    std::int32_t counter = 1;
    for (const auto& target : targets) {
        ShownEntry entry;
        entry.content.text = FormatCallerId(*target);
        entry.content.checkable = true;
        entry.content.checked = target->IsActive();
        entry.content.ownerValue = counter++;
        entry.target = target;
        entries.push_back(std::move(entry));
    }
    shownCallerIdEntries_ = std::move(entries);
    return Contents(shownCallerIdEntries_);
}

// Sends the target remembered with the entry, so a list that changed meanwhile cannot shift the
// choice. The card is refilled from OnSetCallerIdStatus when the server accepts.
void PresenceZiruDerItem::OnCallerIdMenuItemSelected(int index) {
    const ShownEntry* chosen = EntryAt(shownCallerIdEntries_, index);
    auto* routing = services_.GetCallRoutingManager();
    if (chosen == nullptr || !chosen->target || routing == nullptr) return;
    const auto remote = services_.GetRemoteSettings();
    routing->SetCurrentCallRouting(services_.GetServerAddress(), remote->GetDomain(L""),
                                   remote->GetUserId(L""), services_.GetApiTicket(kCallsTicket),
                                   chosen->target);
}

// Presets the dialog with the current activity, diversion number, availability and end; with no
// end reported, the time is now and hasEnd is false. Callers must check that no dialog is open, or
// customDialog_ would lose track of it.
void PresenceZiruDerItem::OpenCustomActivityDialog() {
    auto* publisher = services_.GetPersonalPresenceManager();
    if (publisher == nullptr) return;
    auto* diversion = services_.GetDiversionManager();
    const wxString number = diversion != nullptr ? diversion->GetDiversionNumber() : L"";
    // The end the server reports for the user's presence.
    const std::wstring until = publisher->GetActivity().endText.value_or(L"");
    wxDateTime end = wxDateTime::Now();
    bool hasEnd = false;
    if (!until.empty()) {
        if (!ParseIsoDateTime(until, end)) return;
        hasEnd = true;
    }
    customDialog_ = new CustomActivityDialog(
        services_, nullptr, wxGetTranslation("Custom activity"), publisher->GetActivity().id,
        number, publisher->GetAvailability(), end, true, hasEnd);
    // Both handlers drop the pointer without destroying the dialog. This class calls Destroy only
    // on a dialog still open at sign-out or at its own end.
    dialogApplied_ = customDialog_->ConnectApplied(
        [this](int index, Availability availability, wxDateTime end, bool applyDiversion,
               wxString number, bool untilNext, bool setEnd) {
            OnCustomActivityApplied(index, availability, end, applyDiversion, number, untilNext,
                                    setEnd);
        });
    dialogCancelled_ = customDialog_->ConnectCancelled([this] { customDialog_ = nullptr; });
}

// Disconnecting first keeps a signal sent during Destroy from publishing anything for an account
// that has signed out.
void PresenceZiruDerItem::ForgetCustomActivityDialog() {
    if (customDialog_ == nullptr) return;
    dialogApplied_.reset();
    dialogCancelled_.reset();
    customDialog_->Destroy();
    customDialog_ = nullptr;
}

void PresenceZiruDerItem::OnCustomActivityApplied(int activityIndex, Availability availability,
                                                  const wxDateTime& end, bool applyDiversion,
                                                  const wxString& number, bool untilNextWorkday,
                                                  bool setEndTime) {
    // Cleared before any early return, so the next menu choice opens a new dialog instead of
    // raising one already applied.
    customDialog_ = nullptr;
    auto* publisher = services_.GetPersonalPresenceManager();
    const auto remote = services_.GetRemoteSettings();
    const auto& activities = remote->GetActivities();
    // An index the provisioned list does not hold names no activity to publish.
    if (publisher == nullptr || activityIndex < 0 ||
        static_cast<std::size_t>(activityIndex) >= activities.size()) {
        return;
    }
    const std::wstring activity = activities[activityIndex].id;
    // An end counts only if it was asked for and is a valid date; ToPtime is reached only then.
    const bool timed = setEndTime && end.IsValid();
    // The same two routes as in ApplyShortcut. On the plain route the next workday wins over a
    // chosen end, since each call carries just one of them.
    if (remote->IsFeatureEnabled(L"availabilityOverride")) {
        publisher->SetPresence(activity, availability, untilNextWorkday,
                               timed ? ToPtime(end) : pt::ptime(pt::not_a_date_time),
                               !applyDiversion);
    } else if (untilNextWorkday) {
        publisher->SetActivityUntilNextWorkingDay(activity, true);
    } else if (std::wstring text; timed && FormatIsoDateTime(end, text)) {
        publisher->SetActivity(activity, text);
    } else {
        // Neither an end nor the next workday was chosen: the presence has no end.
        publisher->SetActivityUntilNextWorkingDay(activity, false);
    }
    // The number waits for OnPublishResult, as with a shortcut. An empty one is stored too,
    // because applyDiversion alone decides.
    if (remote->IsFeatureEnabled(L"diversion") && applyDiversion) {
        diversionPending_ = true;
        pendingNumber_ = number.ToStdWstring();
    }
}

void PresenceZiruDerItem::OnNoteChanged(const std::wstring& text) {
    // Compared through T because the placeholder was set through T. An emptied field does pass and
    // is handed to SetNote as an empty text.
    if (text == T("<Enter note>")) return;
    if (auto* publisher = services_.GetPersonalPresenceManager()) publisher->SetNote(text);
}

void PresenceZiruDerItem::OnPublishResult(long code) {
    if (code != 0) {
        ShowFailure(T("Failed to set presence"),
                    Format(T("Cannot set presence. Code=%1%"), std::to_wstring(code)));
        return;
    }
    const auto remote = services_.GetRemoteSettings();
    auto* diversion = services_.GetDiversionManager();
    if (!diversionPending_ || !remote->IsFeatureEnabled(L"diversion") || diversion == nullptr)
        return;
    // Sent before the member is cleared, since the member itself is the argument. Dropping the
    // flag afterwards keeps the next publish from sending the number again.
    diversion->SetDiversionNumber(
        services_.GetServerAddress(), remote->GetDomain(kPlaceholderDomain),
        remote->GetUserId(L"unknown"), services_.GetApiTicket(kCallsTicket), pendingNumber_, true);
    pendingNumber_.clear();
    diversionPending_ = false;
}

void PresenceZiruDerItem::OnSetDiversionStatus(mdl::diversion::RequestStatus status,
                                               const mdl::diversion::OperationResult& result) {
    // An answer of 404 posts a notice with that code, while 200 or any other request status stays
    // silent.
    if (status != mdl::diversion::ANSWERED || result.httpStatus < 400) return;
    ShowFailure(
        T("Failed to update activity diversion number..."),
        Format(T("Updating activity diversion failed: %1%"), std::to_wstring(result.httpStatus)));
}

// Shared by the two caller ID queries, which differ only in their texts. The details must contain
// %1% for the response code, and the title is passed untranslated because it is translated here.
void PresenceZiruDerItem::OnCallRoutingStatus(mdl::callrouting::RequestStatus status,
                                              const mdl::callrouting::OperationResult& result,
                                              const char* details, const char* title) {
    if (status != mdl::callrouting::REQUEST_COMPLETED || result.responseCode < 400) return;
    if (!services_.GetRemoteSettings()->IsFeatureEnabled(L"outboundCallerId")) return;
    // The details are the server's words for support, untranslated.
    ShowFailure(T(title),
                Format(wxString(details).ToStdWstring(), std::to_wstring(result.responseCode)));
}

void PresenceZiruDerItem::OnSetCallerIdStatus(mdl::callrouting::RequestStatus status,
                                              const mdl::callrouting::OperationResult& result) {
    if (status != mdl::callrouting::REQUEST_COMPLETED) return;
    if (!services_.GetRemoteSettings()->IsFeatureEnabled(L"outboundCallerId")) return;
    // Below 400 the card is refilled at once from the routing manager; from 400 up it stays as it
    // is and a notice gives the code.
    if (result.responseCode < 400) {
        RefreshNow();
        return;
    }
    ShowFailure(T("Failed to set caller id..."),
                Format(L"Setting caller id failed: %1%", std::to_wstring(result.responseCode)));
}

// Posts a card separate from the presence card, so a refill does not wipe the message. Empty
// details leave out the text that opens them.
void PresenceZiruDerItem::ShowFailure(const std::wstring& title, const std::wstring& details) {
    // Owns itself from SetAutoClose on and goes after its countdown.
    auto* notice = new mdl::ZiruDerItem(services_.GetZiruDerManager(), kNoticeCard, kDefaultClose);
    notice->AddTextMember(title);
    notice->SetIcon(kExclamationIcon);
    if (!details.empty()) {
        // The notice may outlive this card.
        notice->AddTextMember(T("more..."))
            ->ConnectClicked(
                [alive = std::weak_ptr<bool>(alive_), services = &services_, details] {
                    // The alive_ flag dies with the presence card's object, and from then on a
                    // click does nothing. The details are captured by copy because the caller's
                    // string is gone by then.
                    if (!alive.expired()) services->ShowNotification(details);
                },
                false);
    }
    notice->SetAutoClose(kShortAutoClose);
}

}  // namespace gui
