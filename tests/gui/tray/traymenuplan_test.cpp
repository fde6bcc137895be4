// The tray's menu and status as functions of the account, the calls, the microphone and the
// activities, without a display.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "views/traymenuplan.h"

namespace {

using gui::TrayAction;
using gui::TrayFacts;
using gui::TrayMenuEntry;

// Gives the action as a suffix behind the label, so that "Exit" with its action reads "Exit=exit".
// An entry without an action adds nothing, which is how the disabled ones appear in the expected
// lines.
std::wstring ActionName(TrayAction action) {
    switch (action) {
        case TrayAction::kNone: return L"";
        case TrayAction::kOpen: return L"=open";
        case TrayAction::kAbout: return L"=about";
        case TrayAction::kExit: return L"=exit";
        case TrayAction::kAnswerRinging: return L"=answer";
        case TrayAction::kDeclineRinging: return L"=decline";
        case TrayAction::kHangupCall: return L"=hangup";
        case TrayAction::kHangupMeet: return L"=meet";
        case TrayAction::kToggleMute: return L"=mute";
        case TrayAction::kActivity: return L"=activity";
    }
    // Reached by a value outside the list above; the "?" then makes the comparison fail visibly.
    return L"?";
}

// "-" a separator, "~" a disabled entry, "*" a checked one, "[...]" a submenu.
std::wstring Render(const std::vector<TrayMenuEntry>& menu) {
    // Puts the whole menu, submenus included, in one line, so that a test compares order, state,
    // label and action at once. A checked and enabled activity reads "*In a meeting=activity".
    std::wstring out;
    for (const TrayMenuEntry& entry : menu) {
        if (!out.empty()) out += L";";
        if (entry.kind == TrayMenuEntry::Kind::kSeparator) {
            out += L"-";
            continue;
        }
        // One operand has to be a std::wstring, as two plain literals cannot be added.
        out += (entry.enabled ? L"" : L"~") + std::wstring(entry.checked ? L"*" : L"") +
               entry.label + ActionName(entry.action);
        if (!entry.children.empty()) out += L"[" + Render(entry.children) + L"]";
    }
    return out;
}

// Returns a reference into the menu passed in, so a caller that passes a temporary has to copy the
// entry in the same statement.
const TrayMenuEntry& Entry(const std::vector<TrayMenuEntry>& menu, const std::wstring& label) {
    const auto found = std::find_if(menu.begin(), menu.end(),
                                    [&label](const TrayMenuEntry& e) { return e.label == label; });
    // Thrown instead of returning the end, so that a missing label fails the test with a reason.
    if (found == menu.end()) throw std::out_of_range("no such entry");
    return *found;
}

// The ringing calls are part of calls, not extra to them: Facts(2, 1) is one ringing call beside
// one connected.
TrayFacts Facts(std::size_t calls, std::size_t ringing, bool meetLeg = false, bool muted = false) {
    TrayFacts facts;
    // Signed in, the state that reads "Online"; the status test sets its own value afterwards.
    facts.eventType = 2;
    facts.calls = calls;
    facts.ringingCalls = ringing;
    facts.onlyCallIsMeetLeg = meetLeg;
    facts.micMuted = muted;
    return facts;
}

// Holds the parts of the menu that vary; the test puts the fixed entries around them.
struct MenuCase {
    const char* name;
    TrayFacts facts;
    std::wstring calls;  // the entries between the first two separators
    std::wstring mute;
};

TEST(TrayMenuPlanTest, CallEntriesFollowTheRingingAndConnectedCalls) {
    const std::vector<MenuCase> cases = {
        {"no call", Facts(0, 0), L"~Answer Call;~Decline", L"Mute Microphone=mute"},
        {"one ringing", Facts(1, 1), L"Answer Call=answer;Decline=decline",
         L"Mute Microphone=mute"},
        {"ringing beside a connected call", Facts(2, 1), L"Answer Call=answer;Decline=decline",
         L"Mute Microphone=mute"},
        {"one connected", Facts(1, 0), L"~Decline;Hangup=hangup", L"Mute Microphone=mute"},
        {"the meet's leg", Facts(1, 0, true), L"~Decline;Hangup Meet=meet",
         L"Mute Microphone=mute"},
        {"two connected", Facts(2, 0), L"~Decline;~Hangup", L"Mute Microphone=mute"},
        {"muted", Facts(1, 0, false, true), L"~Decline;Hangup=hangup", L"Unmute Microphone=mute"},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With no call the expected line starts "Open=open;-;~Answer Call;~Decline;-;Mute
        // Microphone=mute", so a missing or extra separator is noticed as well.
        EXPECT_EQ(Render(gui::PlanTrayMenu(c.facts)),
                  L"Open=open;-;" + c.calls + L";-;" + c.mute +
                      L";-;~Activity;-;About...=about;-;Exit=exit");
    }
}

TEST(TrayMenuPlanTest, FixedEntriesCarryTheApplicationsCommandIds) {
    const std::vector<TrayMenuEntry> menu = gui::PlanTrayMenu(Facts(0, 0));
    std::vector<int> ids;
    // Separators, the call entries and Activity have id 0 here and are skipped. What remains is,
    // in menu order, Open, the mute, About and Exit.
    for (const TrayMenuEntry& entry : menu)
        if (entry.id != 0) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<int>{6041, 6428, 5014, 5006}));
}

TEST(TrayMenuPlanTest, ActivitiesAreCheckedByIdAndStopAtTheLastCommandId) {
    TrayFacts facts = Facts(0, 0);
    facts.activities = {{L"lunch", L"Lunch"}, {L"meeting", L"In a meeting"}};
    facts.currentActivity = L"meeting";
    // A copy, because the menu it comes from is a temporary that is gone at the end of this
    // statement.
    const TrayMenuEntry activity = Entry(gui::PlanTrayMenu(facts), L"Activity");
    EXPECT_EQ(Render({activity}), L"Activity[Lunch=activity;*In a meeting=activity]");
    // The ids count up from 6043, so the entry at index 1 has 6044.
    EXPECT_EQ(activity.children[1].id, 6044);
    EXPECT_EQ(activity.children[1].activityIndex, 1u);

    facts.activities.clear();
    // 45 activities for the 41 ids from 6043 to 6083: the entries 0 to 40 are shown, and 41 to 44
    // are dropped.
    for (int i = 0; i < 45; ++i)
        facts.activities.push_back({std::to_wstring(i), L"Activity " + std::to_wstring(i)});
    const TrayMenuEntry many = Entry(gui::PlanTrayMenu(facts), L"Activity");
    ASSERT_EQ(many.children.size(), 41u);
    EXPECT_EQ(many.children.front().id, 6043);
    EXPECT_EQ(many.children.back().id, 6083);
    EXPECT_EQ(many.children.back().label, L"Activity 40");
}

// An eventType of -1 stands for no event so far.
struct StatusCase {
    int eventType;
    bool muted;
    std::size_t calls;
    std::wstring icon;
    std::wstring text;
};

TEST(TrayMenuPlanTest, StatusIconAndTextFollowTheLastAccountEvent) {
    // The text depends on the event alone. The icon looks at the calls first: with a call it is
    // the in-call or the muted image, even when disconnected; without one the mute has no effect,
    // and event 2 alone gives the online image. Event 12 is a type without a text and reads as
    // offline.
    const std::vector<StatusCase> cases = {
        {-1, false, 0, L"StatusOffline.ico", L"Offline"},
        {0, false, 0, L"StatusOffline.ico", L"Signing in..."},
        {1, false, 0, L"StatusOffline.ico", L"Signed out"},
        {2, false, 0, L"StatusOnline.ico", L"Online"},
        {3, false, 0, L"StatusOffline.ico", L"Disconnected"},
        {4, false, 0, L"StatusOffline.ico", L"Signed out"},
        {5, false, 0, L"StatusOffline.ico", L"Connecting..."},
        {6, false, 0, L"StatusOffline.ico", L"Signed out"},
        {7, false, 0, L"StatusOffline.ico", L"Configured"},
        {8, false, 0, L"StatusOffline.ico", L""},
        {9, false, 0, L"StatusOffline.ico", L"Signed out"},
        {12, false, 0, L"StatusOffline.ico", L""},
        {2, true, 0, L"StatusOnline.ico", L"Online"},
        {2, false, 1, L"StatusInCall.ico", L"Online"},
        {2, true, 2, L"StatusMuted.ico", L"Online"},
        {3, true, 1, L"StatusMuted.ico", L"Disconnected"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "event " << c.eventType << " muted " << c.muted << " calls " << c.calls);
        TrayFacts facts = Facts(c.calls, 0, false, c.muted);
        // Replaces the 2 that Facts has filled in.
        facts.eventType = c.eventType;
        const gui::TrayStatus status = gui::PlanTrayStatus(facts);
        EXPECT_EQ(status.iconName, c.icon);
        EXPECT_EQ(status.text, c.text);
    }
}

}  // namespace
