// The camp-on mark of a remote call row on the row tests' virtual clock: the server's document
// says how long a camp-on may wait and how long the caller has waited, and the call list's row
// takes its attention colour the moment the wait is over, never for values that are no whole
// numbers.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "calls/calllistwindow.h"
#include "calls/remotecalllistitem.h"
#include "localcallrowtest.h"
#include "orliskutils/textconversion.h"
#include "serverdialogs.h"
#include "support/wrongthread.h"

namespace {

using namespace std::chrono_literals;
using Params = std::vector<std::pair<std::string, std::string>>;

class CampOnRowTest : public callstest::LocalCallRowTest {
protected:
    void SetUp() override {
        LocalCallRowTest::SetUp();
        list_->Hide();
        calls_ = new gui::CallListWindow(
            nullptr, frame_,
            gui::CallListWindow::Services{
                .localCalls = &retries_,
                .remoteCalls = &server_,
                .cards = cards_,
                .remoteRows = {.localCalls = &retries_, .userId = L"alice"}});
        frame_->GetSizer()->Insert(0, calls_, 1, wxEXPAND);
        frame_->Layout();
        // The list follows the calls from its first turn of the loop.
        gui_.AdvanceBy(20ms);
    }
    void TearDown() override {
        calls_->Destroy();
        LocalCallRowTest::TearDown();
    }

    // A caller dave queued for alice; his target carries `params`.
    void Queue(const std::string& callId, Params params) {
        params.emplace_back("orlisk-media-service", "queued");
        server_.Publish(callstest::Dialog(
            callId, "confirmed", "receiver",
            callstest::Party("local", "Alice", "sip:alice@lab.test", "sip:alice@lab.test"),
            callstest::Party("remote", "dave", "sip:dave@lab.test", "sip:dave@lab.test", params)));
    }
    gui::RemoteCallListItem* RowOf(const std::string& callId) const {
        for (gui::ListItem* item : calls_->GetItems()) {
            auto* row = dynamic_cast<gui::RemoteCallListItem*>(item);
            if (row != nullptr &&
                row->GetRemoteCall()->GetCallId() == orlisk::Utf8ToWideString(callId))
                return row;
        }
        return nullptr;
    }

    callstest::ServerCallList server_{account_};
    gui::CallListWindow* calls_ = nullptr;
};

// The list hears the server's calls on the thread that runs it; a call reported from another
// thread stops the program in debug builds before any row is made for it.
TEST_F(CampOnRowTest, AServerCallReportedFromAnotherThreadStopsTheProgram) {
    EXPECT_WRONG_THREAD_DEATH(Queue("c-1", {}), "CallListWindow::OnRemoteCallCreated");
}

// Each row's mark is checked at every moment where one of them should change: just before and
// at the end of its wait.
TEST_F(CampOnRowTest, ARowIsMarkedTheMomentItsCampOnWaitedTooLong) {
    constexpr int kNever = -1;
    const struct {
        const char* name;
        Params params;
        int markedAfterSeconds;
    } cases[] = {
        {"waited its whole time",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "30"}},
         0},
        {"waited longer", {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "5"}}, 0},
        {"ten seconds to go", {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "40"}}, 10},
        {"alice's own wait counts for her",
         {{"x-camp-on-duration", "30"},
          {"x-attendant-user", "alice"},
          {"x-camp-on-wait", "3630"},
          {"x-camp-on-wait-group", "10"}},
         3600},
        {"the group's wait for another attendant",
         {{"x-camp-on-duration", "30"},
          {"x-attendant-user", "bob"},
          {"x-camp-on-wait", "10"},
          {"x-camp-on-wait-group", "+90"}},
         60},
        {"a wait that is no number",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "4O"}},
         kNever},
        {"a wait with a fraction",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "40.5"}},
         kNever},
        {"a wait beyond any integer",
         {{"x-camp-on-duration", "30"}, {"x-camp-on-wait-group", "99999999999999999999"}},
         kNever},
        {"a duration in words",
         {{"x-camp-on-duration", "thirty"}, {"x-camp-on-wait-group", "40"}},
         kNever},
        {"no wait at all", {{"x-camp-on-duration", "30"}}, kNever},
        {"no camp-on", {{"x-camp-on-wait-group", "1"}}, kNever},
    };
    std::vector<int> moments{0, 86400};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Queue("c-" + std::to_string(i), cases[i].params);
        if (cases[i].markedAfterSeconds > 0) {
            moments.push_back(cases[i].markedAfterSeconds - 1);
            moments.push_back(cases[i].markedAfterSeconds);
        }
    }
    std::sort(moments.begin(), moments.end());
    gui_.AdvanceBy(20ms);
    int now = 0;
    for (const int moment : moments) {
        gui_.AdvanceBy(std::chrono::seconds(moment - now));
        now = moment;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + " at " + std::to_string(now) + " s");
            const gui::RemoteCallListItem* row = RowOf("c-" + std::to_string(i));
            ASSERT_NE(row, nullptr);
            const int after = cases[i].markedAfterSeconds;
            EXPECT_EQ(row->IsHighlighted(), after != kNever && now >= after);
        }
    }
    frame_->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(guitest::ShowsColour(RowOf("c-2"), wxColour(255, 234, 234), 2));
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "remote-row-camp-on.png"));
}

}  // namespace
