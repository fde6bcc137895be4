#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gui {

// What the tray's status icon and menu are made from: the last account event, the calls, the
// microphone and the provisioned activities, taken at one moment.
struct TrayFacts {
    struct Activity {
        std::wstring id;
        std::wstring name;
    };

    // The type number of the last account event; -1 before the first one.
    int eventType = -1;
    bool micMuted = false;
    std::size_t calls = 0;
    std::size_t ringingCalls = 0;
    // The only call is the account's leg into its meet.
    bool onlyCallIsMeetLeg = false;
    std::vector<Activity> activities;
    std::wstring currentActivity;
};

// What an entry of the tray menu does when chosen.
enum class TrayAction {
    kNone,
    kOpen,
    kAbout,
    kExit,
    kAnswerRinging,   // answers the first ringing call
    kDeclineRinging,  // declines the first ringing call
    kHangupCall,      // hangs up the only call
    kHangupMeet,      // ends the account's meet
    kToggleMute,
    kActivity,  // sets the activity at `activityIndex`
};

struct TrayMenuEntry {
    enum class Kind { kItem, kSeparator, kCheckItem, kSubmenu };

    Kind kind = Kind::kItem;
    // The command id; 0 where the toolkit allocates one.
    int id = 0;
    std::wstring label;  // translated, except activity names
    bool enabled = true;
    bool checked = false;
    TrayAction action = TrayAction::kNone;
    std::size_t activityIndex = 0;
    std::vector<TrayMenuEntry> children;
};

struct TrayStatus {
    std::wstring iconName;
    std::wstring text;  // translated
};

// The tray menu for `facts`, top to bottom. The activity submenu holds at most the 41 activities
// that have command ids.
std::vector<TrayMenuEntry> PlanTrayMenu(const TrayFacts& facts);

// The status icon and text for `facts`; before the first account event, "Offline".
TrayStatus PlanTrayStatus(const TrayFacts& facts);

}  // namespace gui
