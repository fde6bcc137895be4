#include "views/traymenuplan.h"

#include <algorithm>

#include <wx/intl.h>

#include "views/menuids.h"

namespace gui {

namespace {

std::wstring PlanText(const wchar_t* text) { return wxGetTranslation(text).ToStdWstring(); }

TrayMenuEntry Item(int id, const wchar_t* label, TrayAction action, bool enabled = true) {
    TrayMenuEntry entry;
    entry.id = id;
    entry.label = PlanText(label);
    entry.action = action;
    entry.enabled = enabled;
    return entry;
}

TrayMenuEntry Separator() {
    TrayMenuEntry entry;
    entry.kind = TrayMenuEntry::Kind::kSeparator;
    return entry;
}

void AddCallEntries(const TrayFacts& facts, std::vector<TrayMenuEntry>& menu) {
    if (facts.ringingCalls > 0) {
        menu.push_back(Item(0, L"Answer Call", TrayAction::kAnswerRinging));
        menu.push_back(Item(0, L"Decline", TrayAction::kDeclineRinging));
        return;
    }
    if (facts.calls == 0) {
        menu.push_back(Item(0, L"Answer Call", TrayAction::kNone, false));
        menu.push_back(Item(0, L"Decline", TrayAction::kNone, false));
        return;
    }
    menu.push_back(Item(0, L"Decline", TrayAction::kNone, false));
    if (facts.calls > 1)
        menu.push_back(Item(0, L"Hangup", TrayAction::kNone, false));
    else if (facts.onlyCallIsMeetLeg)
        menu.push_back(Item(0, L"Hangup Meet", TrayAction::kHangupMeet));
    else
        menu.push_back(Item(0, L"Hangup", TrayAction::kHangupCall));
}

TrayMenuEntry ActivityEntry(const TrayFacts& facts) {
    TrayMenuEntry entry = Item(0, L"Activity", TrayAction::kNone, !facts.activities.empty());
    if (facts.activities.empty()) return entry;
    entry.kind = TrayMenuEntry::Kind::kSubmenu;
    const std::size_t room = menuid::kTrayActivityLast - menuid::kTrayActivityFirst + 1;
    const std::size_t count = std::min(facts.activities.size(), room);
    for (std::size_t i = 0; i < count; ++i) {
        TrayMenuEntry activity;
        activity.kind = TrayMenuEntry::Kind::kCheckItem;
        activity.id = menuid::kTrayActivityFirst + static_cast<int>(i);
        activity.label = facts.activities[i].name;
        activity.checked = facts.activities[i].id == facts.currentActivity;
        activity.action = TrayAction::kActivity;
        activity.activityIndex = i;
        entry.children.push_back(std::move(activity));
    }
    return entry;
}

std::wstring StatusText(int eventType) {
    switch (eventType) {
        case -1: return PlanText(L"Offline");
        case 0: return PlanText(L"Signing in...");
        case 1:
        case 4:
        case 6:
        case 9: return PlanText(L"Signed out");
        case 2: return PlanText(L"Online");
        case 3: return PlanText(L"Disconnected");
        case 5: return PlanText(L"Connecting...");
        case 7: return PlanText(L"Configured");
        default: return L"";
    }
}

}  // namespace

std::vector<TrayMenuEntry> PlanTrayMenu(const TrayFacts& facts) {
    std::vector<TrayMenuEntry> menu;
    menu.push_back(Item(menuid::kShowMainWindow, L"Open", TrayAction::kOpen));
    menu.push_back(Separator());
    AddCallEntries(facts, menu);
    menu.push_back(Separator());
    menu.push_back(Item(menuid::kToggleMicMute,
                        facts.micMuted ? L"Unmute Microphone" : L"Mute Microphone",
                        TrayAction::kToggleMute));
    menu.push_back(Separator());
    menu.push_back(ActivityEntry(facts));
    menu.push_back(Separator());
    menu.push_back(Item(menuid::kAbout, L"About...", TrayAction::kAbout));
    menu.push_back(Separator());
    menu.push_back(Item(menuid::kExit, L"Exit", TrayAction::kExit));
    return menu;
}

TrayStatus PlanTrayStatus(const TrayFacts& facts) {
    TrayStatus status{.iconName = L"", .text = StatusText(facts.eventType)};
    if (facts.calls < 1)
        status.iconName = facts.eventType == 2 ? L"StatusOnline.ico" : L"StatusOffline.ico";
    else
        status.iconName = facts.micMuted ? L"StatusMuted.ico" : L"StatusInCall.ico";
    return status;
}

}  // namespace gui
