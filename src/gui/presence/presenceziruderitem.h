#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include <wx/datetime.h>
#include <wx/string.h>

#include "engine/core/availability.h"
#include "engine/core/icallroutingmanager.h"
#include "engine/core/idiversionmanager.h"
#include "engine/core/ishortcutmanager.h"
#include "toolkit/menucontent.h"

namespace mdl {
class AsyncExec;
class IRemoteSettings;
class IZiruDerItemMember;
class ZiruDerItem;
}  // namespace mdl

namespace gui {

class CustomActivityDialog;
class IOwnPresenceServices;

// The name of the small availability icon: 1 available, 0 not; "" for anything else.
std::wstring GetAvailabilityIconName(int availability);
// Whether the configuration provisions an activity of exactly this id.
bool IsProvisionedActivity(const mdl::IRemoteSettings& remote, const std::wstring& activityId);

// The own presence card, first in the status card panel: availability, name, caller ID,
// activity with its end, diversion and note. Its menus set the presence by activity, shortcut
// or custom choice, clear the end, pick the caller ID and open the presence dialogs; the note is
// edited in place. It fills its card afresh whenever a service it shows reports a change, and
// posts each server failure as a notice card of its own. GUI thread only.
class PresenceZiruDerItem {
public:
    // Command ids of the presence menu's fixed entries.
    static constexpr std::int32_t kActivityDiversion = 0x7FFFFFFA;
    static constexpr std::int32_t kFuturePresence = 0x7FFFFFFB;
    static constexpr std::int32_t kNoEndTime = 0x7FFFFFFC;
    static constexpr std::int32_t kCustomActivity = 0x7FFFFFFD;
    static constexpr std::int32_t kEditShortcuts = 0x7FFFFFFE;

    explicit PresenceZiruDerItem(IOwnPresenceServices& services);
    virtual ~PresenceZiruDerItem();
    PresenceZiruDerItem(const PresenceZiruDerItem&) = delete;
    PresenceZiruDerItem& operator=(const PresenceZiruDerItem&) = delete;

    // Fills the card from the services, or withdraws it while not registered. While one of the
    // card's menus is up the card stays as it is (its controls own the menu) and is filled once
    // the menu has closed.
    virtual void Refresh(bool registered);

    // The open custom activity dialog, or null.
    CustomActivityDialog* GetCustomActivityDialog() const { return customDialog_; }

private:
    // One entry of a menu as it was shown, with what choosing it acts on.
    struct ShownEntry {
        MenuContent content;
        mdl::presence::IShortcutManager::ShortcutPtr shortcut;
        mdl::callrouting::ICallRoutingManager::EntryPtr target;
    };

    void ConnectServices();
    void RefreshNow();
    void OnAccountStateChanged(bool registered);
    std::vector<MenuContent> GetPresenceMenuContent();
    void OnPresenceMenuItemSelected(int index);
    void ApplyShortcut(const mdl::presence::IShortcut& shortcut);
    void ApplyActivity(const std::wstring& activityId);
    std::vector<MenuContent> GetCallerIdMenuContent();
    void OnCallerIdMenuItemSelected(int index);
    void OpenCustomActivityDialog();
    void OnCustomActivityApplied(int activityIndex, mdl::presence::Availability availability,
                                 const wxDateTime& end, bool applyDiversion, const wxString& number,
                                 bool untilNextWorkday, bool setEndTime);
    void ForgetCustomActivityDialog();
    void OnNoteChanged(const std::wstring& text);
    void OnPublishResult(long code);
    void OnSetDiversionStatus(mdl::diversion::RequestStatus status,
                              const mdl::diversion::OperationResult& result);
    void OnCallRoutingStatus(mdl::callrouting::RequestStatus status,
                             const mdl::callrouting::OperationResult& result, const char* details,
                             const char* title);
    void OnSetCallerIdStatus(mdl::callrouting::RequestStatus status,
                             const mdl::callrouting::OperationResult& result);
    void ShowFailure(const std::wstring& title, const std::wstring& details);
    void AddPresenceMenu(mdl::IZiruDerItemMember* member);
    // Keeps the card from being filled anew until the menu `member` opens has closed.
    void HoldWhileMenuShown(mdl::IZiruDerItemMember* member);
    void OnMenuEnded();
    static std::vector<MenuContent> Contents(const std::vector<ShownEntry>& entries);
    static const ShownEntry* EntryAt(const std::vector<ShownEntry>& entries, int index);

    IOwnPresenceServices& services_;
    std::unique_ptr<mdl::ZiruDerItem> card_;
    CustomActivityDialog* customDialog_ = nullptr;
    bool diversionPending_ = false;
    std::wstring pendingNumber_;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> serviceConnections_;
    std::vector<boost::signals2::scoped_connection> publisherConnections_;
    std::vector<boost::signals2::scoped_connection> memberConnections_;
    std::shared_ptr<boost::signals2::scoped_connection> dialogApplied_, dialogCancelled_;
    // The entries of the menus as they were last shown, separators left out.
    std::vector<ShownEntry> shownPresenceEntries_;
    std::vector<ShownEntry> shownCallerIdEntries_;
    bool menuShown_ = false;
    bool refreshHeld_ = false;
    // Fills the held card one turn after its menu closed: the menu's control is still on the
    // stack then, and filling the card destroys it.
    std::unique_ptr<mdl::AsyncExec> heldRefresh_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace gui
