/*
 * Drives the blind and attended transfer commands of the menu helper over fake calls and contacts,
 * and checks which call was asked to do what. Each case fills the shared services and the view's
 * rows, compares the static check that allows the command with the expected outcome, and then
 * sends the menu event to the view. The fakes record the result: the request in `asked`, the
 * target in `transferTarget` or `transferredTo`. The view and the helper exist for one test each,
 * while the calls of some tests serve several cases and need their records cleared.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/fakecallchannel.h"
#include "views/menukeyboardhelper.h"

namespace {

using Call = std::shared_ptr<testsupport::FakeCallChannel>;
using State = mdl::ILocalCallChannel::State;
using guitest::PumpUntil;

// The id doubles as the fake's name, so two calls made with one id are separate objects that look
// like the same call.
Call MakeCall(State state, const std::wstring& callId, bool transferring = false) {
    auto call = std::make_shared<testsupport::FakeCallChannel>(callId);
    call->SetState(state);
    call->callId = callId;
    call->transferring = transferring;
    return call;
}

// Takes a name-addr with an optional quoted display name. The address part decides whether the
// contact has a number to transfer to: a tel address gives one, the sip address in these cases
// gives none.
std::shared_ptr<mdl::Contact> Person(const std::string& nameAddr) {
    return std::make_shared<viewtest::TestContact>(nameAddr);
}

class AttendantTransferTest : public testing::Test {
protected:
    // The helper is built on the finished layout and before any command is sent, since the tests
    // look at what a command leads to.
    void SetUp() override {
        view = new viewtest::TestView(true, false);
        services.mainView = view;
        view->BuildLayout();
        helper = std::make_unique<gui::MenuKeyboardHelper>(*view);
    }
    // The helper holds a reference to the view, so it goes first. Pumping until no top-level
    // window is left keeps this view out of the next test.
    void TearDown() override {
        helper.reset();
        view->CloseForExit();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    void Calls(const std::vector<Call>& calls) {
        services.calls.calls.assign(calls.begin(), calls.end());
    }
    void Send(gui::MenuAttendantOperation operation) {
        // As the Attendant menu does: only when the check lets the command through.
        const bool blind = operation == gui::MenuAttendantOperation::kBlindTransfer;
        // The checks are static and take nothing but the view, so the decision comes from the view
        // and its services and not from state kept in the helper.
        const bool allowed = blind ? gui::MenuKeyboardHelper::CanBlindTransfer(*view)
                                   : gui::MenuKeyboardHelper::CanAttendedTransfer(*view);
        // A refused command ends here, so an empty `asked` in a case with no expected transfer
        // shows the refusal of the check, not of the event's handler.
        if (!allowed) return;
        wxCommandEvent event(wxEVT_MENU, blind ? 6322 : 6323);
        event.SetEventObject(view);
        view->ProcessWindowEvent(event);
    }

    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    std::unique_ptr<gui::MenuKeyboardHelper> helper;
};

// A typed number is used as it stands with no or one match in the list, and gives way to the tab's
// contact with two matches. Without a typed number a single listed or local contact is the target,
// and one of each counts as single when both carry the same name: the two Annas yield the listed
// 5550111, not the local 5550199.
TEST_F(AttendantTransferTest, TheBlindTransferTargetFollowsTheContactList) {
    const auto typed = Person("<tel:5550100>");
    const auto anna = Person("\"Anna\" <tel:5550111>");
    const auto anne = Person("\"Anne\" <tel:5550122>");
    const auto annaLocal = Person("\"Anna\" <tel:5550199>");
    const auto addressOnly = Person("\"Bo\" <sip:bo@lab.test>");
    const auto tabContact = Person("\"Cy\" <tel:5550133>");
    struct Case {
        const char* name;
        std::shared_ptr<mdl::Contact> direct;
        std::vector<std::shared_ptr<mdl::Contact>> listed, local;
        std::shared_ptr<mdl::Contact> current;
        std::wstring expected;  // the number transferred to, "" for no transfer
    };
    const Case cases[] = {
        {"typed number, nothing listed", typed, {}, {}, nullptr, L"5550100"},
        {"typed number matching one contact", typed, {anna}, {}, tabContact, L"5550100"},
        {"typed number matching two: the tab decides",
         typed,
         {anna, anne},
         {},
         tabContact,
         L"5550133"},
        {"typed number matching two, no current row", typed, {anna, anne}, {}, nullptr, L""},
        {"one listed contact", nullptr, {anna}, {}, nullptr, L"5550111"},
        {"one local contact", nullptr, {}, {annaLocal}, nullptr, L"5550199"},
        {"listed and local with one name", nullptr, {anna}, {annaLocal}, nullptr, L"5550111"},
        {"listed and local with two names", nullptr, {anne}, {annaLocal}, nullptr, L""},
        {"a SIP address only", nullptr, {addressOnly}, {}, nullptr, L""},
        {"the tab's contact", nullptr, {anna, anne}, {}, tabContact, L"5550133"},
    };
    for (const Case& c : cases) {
        // A fresh call for each case starts with an empty record, so nothing has to be cleared
        // between cases.
        const Call call = MakeCall(State::kConnected, L"a");
        Calls({call});
        services.directEntry = c.direct;
        services.listed = c.listed;
        services.local = c.local;
        view->currentContact = c.current;
        // The check must already know whether a target can be found, or the menu would offer a
        // transfer that goes nowhere.
        EXPECT_EQ(gui::MenuKeyboardHelper::CanBlindTransfer(*view), !c.expected.empty()) << c.name;
        Send(gui::MenuAttendantOperation::kBlindTransfer);
        if (c.expected.empty()) {
            EXPECT_TRUE(call->asked.empty()) << c.name;
            continue;
        }
        EXPECT_EQ(call->asked, std::vector<std::string>{"transfer-to 001"}) << c.name;
        EXPECT_EQ(call->transferTarget.GetPhoneNumber(), c.expected) << c.name;
    }
}

// With ringing, connected and conference calls together, the connected one moves without a current
// row, so the other two do not count as transferable. With several candidates the current row
// decides, and a row on a conference moves nothing.
TEST_F(AttendantTransferTest, TheBlindTransferMovesTheOnlyTransferableCallOrTheCurrentRow) {
    services.listed = {Person("\"Anna\" <tel:5550111>")};
    const Call ringing = MakeCall(State::kRinging, L"r");
    const Call first = MakeCall(State::kConnected, L"1");
    const Call second = MakeCall(State::kConnected, L"2");
    const Call held = MakeCall(State::kOnHold, L"3");
    auto conference = MakeCall(State::kConnected, L"c");
    conference->conferenceCall = true;

    struct Case {
        const char* name;
        std::vector<Call> calls;
        Call current;
        Call moved;
    };
    const Case cases[] = {
        {"no call at all", {}, nullptr, nullptr},
        {"only a ringing call", {ringing}, ringing, nullptr},
        {"one connected among others", {ringing, first, conference}, nullptr, first},
        {"three, the current row decides", {first, second, held}, second, second},
        {"three, no current row", {first, second, held}, nullptr, nullptr},
        {"three, the current row on a conference",
         {first, second, conference},
         conference,
         nullptr},
    };
    for (const Case& c : cases) {
        // The five calls serve all cases, so a request left from the case before would be counted
        // again here.
        for (const Call& call : {ringing, first, second, held, conference}) call->asked.clear();
        Calls(c.calls);
        view->current = c.current;
        Send(gui::MenuAttendantOperation::kBlindTransfer);
        // Looks at every call, also those the case did not list, so a transfer of the wrong call
        // fails as well as a missing one.
        for (const Call& call : {ringing, first, second, held, conference}) {
            EXPECT_EQ(call->asked.size(), call == c.moved ? 1u : 0u)
                << c.name << " call " << std::string(call->callId.begin(), call->callId.end());
        }
    }
}

TEST_F(AttendantTransferTest, ABusyTargetGetsTheCallWithCampOn) {
    const auto anna = Person("\"Anna\" <tel:5550111>");
    services.listed = {anna};
    struct Case {
        bool campOn, busy;
        std::string expected;
    };
    // Camp-on needs both the call's support for it and a busy target; either one alone gives the
    // plain transfer.
    for (const Case& c : {Case{true, true, "camp-on"}, Case{true, false, "transfer-to 001"},
                          Case{false, true, "transfer-to 001"}}) {
        const Call call = MakeCall(State::kConnected, L"a");
        call->campOn = c.campOn;
        Calls({call});
        services.busy.clear();
        // The busy set holds the contact's address in memory, so it must be the same object that
        // is listed.
        if (c.busy) services.busy.insert(anna.get());
        Send(gui::MenuAttendantOperation::kBlindTransfer);
        EXPECT_EQ(call->asked, std::vector<std::string>{c.expected}) << c.campOn << c.busy;
        // The target is recorded for camp-on too, so the number is checked in all three cases.
        EXPECT_EQ(call->transferTarget.GetPhoneNumber(), L"5550111");
    }
}

// With two calls the one marked as in a transfer goes to the other, whatever the rows say: two
// held calls without that mark stay put although both rows are set. With three calls the selected
// row goes to the current one.
TEST_F(AttendantTransferTest, TheAttendedTransferJoinsTheRightTwoCalls) {
    struct Case {
        const char* name;
        std::vector<Call> calls;
        int current, selected;  // indexes into `calls`, -1 for no row
        int from, to;           // the call transferred and its target, -1 for none
    };
    // In the case with both rows on one call, indexes 0 and 2 are different objects with the id
    // "1". Nothing may move, so calls are told apart by what they carry and not by their pointers.
    const auto cases = [] {
        return std::vector<Case>{
            {"two on hold, neither in a transfer",
             {MakeCall(State::kOnHold, L"1"), MakeCall(State::kOnHold, L"2")},
             0,
             1,
             -1,
             -1},
            {"the second in a transfer",
             {MakeCall(State::kOnHold, L"1"), MakeCall(State::kConnected, L"2", true)},
             -1,
             -1,
             1,
             0},
            {"the first in a transfer",
             {MakeCall(State::kOnHold, L"1", true), MakeCall(State::kConnected, L"2")},
             -1,
             -1,
             0,
             1},
            {"three, selected to current",
             {MakeCall(State::kOnHold, L"1"), MakeCall(State::kConnected, L"2"),
              MakeCall(State::kOnHold, L"3")},
             0,
             2,
             2,
             0},
            {"three, both rows on one call",
             {MakeCall(State::kOnHold, L"1"), MakeCall(State::kConnected, L"2"),
              MakeCall(State::kOnHold, L"1")},
             0,
             2,
             -1,
             -1},
            {"no calls", {}, -1, -1, -1, -1},
        };
    }();
    for (const Case& c : cases) {
        Calls(c.calls);
        view->current = c.current < 0 ? nullptr : c.calls[c.current];
        view->selected = c.selected < 0 ? nullptr : c.calls[c.selected];
        EXPECT_EQ(gui::MenuKeyboardHelper::CanAttendedTransfer(*view), c.from >= 0) << c.name;
        Send(gui::MenuAttendantOperation::kAttendedTransfer);
        for (size_t i = 0; i < c.calls.size(); ++i) {
            // With `from` at -1 no index matches, so every call must stay unasked and `to` is
            // never used as an index.
            const bool moved = static_cast<int>(i) == c.from;
            EXPECT_EQ(c.calls[i]->asked, moved ? std::vector<std::string>{"transfer-to-call"}
                                               : std::vector<std::string>{})
                << c.name << " call " << i;
            if (moved) {
                // The fake keeps its target weakly; the lock gives the very object from the case,
                // which proves more than an equal id.
                EXPECT_EQ(c.calls[i]->transferredTo.lock(), c.calls[c.to]) << c.name;
            }
        }
    }
}

}  // namespace
