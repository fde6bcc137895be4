#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/tglbtn.h>

#include "desktop/isodatetime.h"
#include "engine/core/settingschangeset.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "support/virtualeventloop.h"
#include "views/queueinfoitem.h"
#include "views/queueinfopanel.h"
#include "views/standardview.h"

namespace {

using namespace std::chrono_literals;

mdl::QueueInfo Queue(const std::wstring& id, const std::wstring& description, int length = 0,
                     int freeAgents = 2, int agents = 2) {
    mdl::QueueInfo queue;
    queue.id = id;
    queue.domain = L"lab.test";
    queue.description = description;
    queue.length = length;
    queue.freeAgents = freeAgents;
    queue.agents = agents;
    return queue;
}

std::wstring IsoText(const wxDateTime& time) {
    std::wstring text;
    gui::FormatIsoDateTime(time, text);
    return text;
}

// A standard view with the queue panel shown, its timers on virtual time.
class QueuePanelTest : public testing::Test {
protected:
    QueuePanelTest() {
        mdl::SettingsChangeSet(*services.settings, 0)
            .SetBool(L"/general/show-queue-in-standard", true);
        view = new gui::StandardView();
        services.mainView = view;
        view->BuildLayout();
        view->Show();
        guitest::WaitShown(view);
        panel = view->GetQueuePanel();
    }
    ~QueuePanelTest() override {
        view->CloseForExit();
        services.mainView = nullptr;
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    std::vector<std::wstring> Labels() const {
        std::vector<std::wstring> labels;
        for (gui::QueueInfoItem* item : panel->GetItems())
            labels.push_back(Button(item)->GetLabel().ToStdWstring());
        return labels;
    }
    static wxToggleButton* Button(gui::QueueInfoItem* item) {
        return dynamic_cast<wxToggleButton*>(wxWindow::FindWindowByName("check", item));
    }
    static std::wstring Tooltip(gui::QueueInfoItem* item) {
        return Button(item)->GetToolTipText().ToStdWstring();
    }
    void Click(size_t row) {
        wxToggleButton* button = Button(panel->GetItems().at(row));
        button->SetValue(!button->GetValue());
        wxCommandEvent event(wxEVT_TOGGLEBUTTON, button->GetId());
        event.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(event);
    }
    bool LinesShown() const {
        for (wxWindow* child : panel->GetChildren()) {
            if (dynamic_cast<wxStaticLine*>(child) != nullptr && child->IsShown()) return true;
        }
        return false;
    }

    testsupport::VirtualEventLoop loop;
    viewtest::TestViewServices services;
    gui::StandardView* view = nullptr;
    gui::QueueInfoPanel* panel = nullptr;
};

TEST_F(QueuePanelTest, RowsFollowTheDocumentsByQueueId) {
    EXPECT_TRUE(panel->GetItems().empty());
    EXPECT_FALSE(LinesShown());

    const struct {
        const char* name;
        std::vector<mdl::QueueInfo> queues;
        std::vector<std::wstring> labels;
    } documents[] = {
        {"two queues",
         {Queue(L"q1", L"Sales"), Queue(L"q2", L"Support")},
         {L"Sales [0 2/2]", L"Support [0 2/2]"}},
        {"one added in the middle goes last",
         {Queue(L"q1", L"Sales"), Queue(L"q3", L"Billing", 1, 0, 1), Queue(L"q2", L"Support")},
         {L"Sales [0 2/2]", L"Support [0 2/2]", L"Billing [1 0/1]"}},
        {"one dropped, one renamed in place",
         {Queue(L"q3", L"Billing", 1, 0, 1), Queue(L"q1", L"Sales EU", 4, 1, 3)},
         {L"Sales EU [4 1/3]", L"Billing [1 0/1]"}},
        {"none", {}, {}},
    };
    for (const auto& d : documents) {
        SCOPED_TRACE(d.name);
        services.queues.Publish(d.queues);
        EXPECT_EQ(Labels(), d.labels);
        EXPECT_EQ(LinesShown(), !d.labels.empty());
    }
}

TEST_F(QueuePanelTest, LabelAndTooltipShowTheFiguresStateAndWaitInServerTime) {
    // The server's clock runs an hour ahead of ours; its longest waiting call came 65 s ago.
    const wxDateTime serverNow = wxDateTime::UNow() + wxTimeSpan::Hours(1);
    mdl::QueueInfo waiting = Queue(L"q1", L"Sales", 3, 1, 2);
    waiting.active = true;
    waiting.next = IsoText(serverNow - wxTimeSpan::Seconds(65));
    mdl::QueueInfo closed = Queue(L"q2", L"Night", 0, 0, 0);
    closed.nightmode = true;
    mdl::QueueInfo unreadable = Queue(L"q3", L"Odd", 1, 1, 1);
    unreadable.next = L"yesterday";
    services.queues.Publish({waiting, closed, unreadable}, IsoText(serverNow));

    EXPECT_NEAR(static_cast<double>(panel->GetClockOffset()), 3600000.0, 1000.0);
    EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"Sales [3 1/2  00:01:05]", L"Night [0 0/0]",
                                                   L"Odd [1 1/1]"}));
    const std::vector<gui::QueueInfoItem*>& items = panel->GetItems();
    EXPECT_EQ(Tooltip(items[0]),
              L"Sales\nYou are currently logged in\nCalls waiting: 3\nLogged in agents: 2\n"
              L"Free agents: 1\nLongest wait time:  00:01:05\n");
    EXPECT_EQ(Tooltip(items[1]),
              L"Night\nYou are currently logged out\nCurrently closed\nCalls waiting: 0\n"
              L"Logged in agents: 0\nFree agents: 0\n");
    EXPECT_EQ(Tooltip(items[2]).find(L"Longest"), std::wstring::npos);
    EXPECT_TRUE(Button(items[0])->GetValue());
    EXPECT_FALSE(Button(items[1])->GetValue());
    for (size_t row = 0; row < items.size(); ++row) {
        auto* icon = wxWindow::FindWindowByName("staticBitmap", items[row]);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->IsShown(), row == 1) << row;
    }

    // A document without a time stamp keeps the offset.
    services.queues.Publish({waiting}, L"");
    EXPECT_NEAR(static_cast<double>(panel->GetClockOffset()), 3600000.0, 1000.0);
}

TEST_F(QueuePanelTest, AClickLogsInOrOutByTheRecordAndRestartsTheAccountOnlyWithoutNews) {
    services.Provision(
        viewtest::ConfigurationDocument(0, 0, {{"acd-login-url", "https://lab/acd?x=1"}}, {}));
    mdl::QueueInfo member = Queue(L"sales&eu", L"Sales");
    member.active = true;
    services.queues.Publish({member, Queue(L"q 2", L"Support")});

    // The record says logged in: a logout, whatever the button shows; ids are escaped.
    Click(0);
    Click(1);
    EXPECT_EQ(services.gets, (std::vector<std::wstring>{L"https://lab/acd?x=1&logout=sales%26eu",
                                                        L"https://lab/acd?x=1&login=q%202"}));

    // The first click's answer, then statistics within 6 s: no restart.
    services.getAnswers[0]();
    loop.AdvanceBy(2000ms);
    services.queues.Publish({member, Queue(L"q 2", L"Support")});
    loop.AdvanceBy(10000ms);
    EXPECT_EQ(services.restarts, 0);
    // The second's answer and nothing after it: one restart after 6 s.
    services.getAnswers[1]();
    loop.AdvanceBy(5999ms);
    EXPECT_EQ(services.restarts, 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(services.restarts, 1);
    loop.AdvanceBy(20000ms);
    EXPECT_EQ(services.restarts, 1);

    // Two quick clicks: two requests, the first cancelled.
    services.gets.clear();
    services.getAnswers.clear();
    Click(1);
    Click(1);
    ASSERT_EQ(services.gets.size(), 2u);
    services.getAnswers[0]();
    loop.AdvanceBy(7000ms);
    EXPECT_EQ(services.restarts, 1);

    // Federated queues name the domain too.
    services.Provision(viewtest::ConfigurationDocument(0, 0, {{"acd-login-url", "https://lab/acd"}},
                                                       {"federatedQueues"}));
    services.gets.clear();
    Click(0);
    EXPECT_EQ(services.gets,
              (std::vector<std::wstring>{L"https://lab/acd?logout=sales%26eu&domain=lab.test"}));

    // Without a provisioned address nothing is sent.
    services.Provision(viewtest::ConfigurationDocument(0, 0, {}, {}));
    services.gets.clear();
    Click(0);
    EXPECT_TRUE(services.gets.empty());
}

TEST_F(QueuePanelTest, ABurstOfSizeEventsLeadsToOneUpdateAfterItEnds) {
    loop.AdvanceBy(1000ms);
    const size_t settled = loop.ActiveTimers();
    services.queues.Publish({Queue(L"q1", L"Sales")});
    // A document the panel was not told of: only a size update reads it.
    services.queues.Replace({Queue(L"q1", L"Sales"), Queue(L"q2", L"Support")});
    for (int i = 0; i < 5; ++i) {
        wxSizeEvent event(wxSize(300 + i, 40), panel->GetId());
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
        loop.AdvanceBy(30ms);
    }
    EXPECT_EQ(panel->GetItems().size(), 1u);
    loop.AdvanceBy(19ms);
    EXPECT_EQ(panel->GetItems().size(), 1u);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(panel->GetItems().size(), 2u);
    // Then all is quiet: only the rows' clocks run, no update keeps calling for the next.
    loop.AdvanceBy(1000ms);
    EXPECT_EQ(loop.ActiveTimers(), settled + 2);
}

TEST_F(QueuePanelTest, TheSettingShowsAndHidesThePanelAtOnce) {
    EXPECT_TRUE(panel->IsShown());
    for (const bool show : {false, true, false}) {
        mdl::SettingsChangeSet(*services.settings, 0)
            .SetBool(L"/general/show-queue-in-standard", show);
        EXPECT_EQ(panel->IsShown(), show);
        EXPECT_EQ(view->GetQueuePanel(), panel);
    }
}

}  // namespace
