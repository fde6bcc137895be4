// The frame of the embedded web pages under Xvfb: closing by its Close command or its close box,
// and the calls a page asks for, from the frame and through a page in a real web view.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/webview.h>

#include "kit/guienvironment.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "views/browserframe.h"

namespace {

using guitest::PumpUntil;

// Tells the test when the toolkit has deleted it.
class WatchedFrame : public gui::BrowserFrame {
public:
    WatchedFrame(bool* deleted, bool withMenu)
        : BrowserFrame(nullptr, wxID_ANY, "Page", wxPoint(60, 60), wxSize(500, 360)),
          deleted_(deleted) {
        if (withMenu) CreateMenuBar();
    }
    ~WatchedFrame() override { *deleted_ = true; }

private:
    bool* deleted_;
};

// A page's bridge as the embedded web widgets build it: the page posts a text, the frame calls.
class PageFrame : public gui::BrowserFrame {
public:
    PageFrame() : BrowserFrame(nullptr, wxID_ANY, "Page", wxPoint(60, 60), wxSize(500, 360)) {
        view = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                              wxDefaultSize, wxWebViewBackendWebKit);
        view->AddScriptMessageHandler("bridge");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
            results.push_back(CallUri(event.GetString().ToStdWstring()));
        });
    }

    wxWebView* view = nullptr;
    std::vector<bool> results;
};

class BrowserFrameTest : public testing::Test {
protected:
    void SetUp() override { guitest::GuiEnvironment::Get().Services().localCallManager = &calls; }
    void TearDown() override {
        guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
    }

    testsupport::FakeLocalCallManager calls;
};

TEST_F(BrowserFrameTest, CloseCommandAndCloseBoxEachCloseOnceAndDeleteTheFrame) {
    struct Case {
        const char* name;
        bool withMenu;
        std::function<void(wxFrame*)> close;
    };
    const std::vector<Case> cases = {
        {"Close command", true,
         [](wxFrame* frame) {
             wxCommandEvent command(wxEVT_MENU, wxID_CLOSE_FRAME);
             frame->ProcessWindowEvent(command);
         }},
        {"close box", true, [](wxFrame* frame) { frame->Close(); }},
        {"close box without a menu bar", false, [](wxFrame* frame) { frame->Close(); }},
        {"Close command, then the close box before the frame is gone", true,
         [](wxFrame* frame) {
             wxCommandEvent command(wxEVT_MENU, wxID_CLOSE_FRAME);
             frame->ProcessWindowEvent(command);
             frame->Close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool deleted = false;
        auto* frame = new WatchedFrame(&deleted, c.withMenu);
        EXPECT_EQ(frame->GetMenuBar() != nullptr, c.withMenu);
        frame->Show();
        guitest::WaitShown(frame);
        std::vector<gui::BrowserFrame*> closed;
        frame->ConnectClosed([&closed, &deleted](gui::BrowserFrame* which) {
            EXPECT_FALSE(deleted) << "the owner hears of the close while the frame lives";
            closed.push_back(which);
        });
        c.close(frame);
        EXPECT_EQ(closed, std::vector<gui::BrowserFrame*>{frame});
        EXPECT_TRUE(PumpUntil([&deleted] { return deleted; }));
        EXPECT_EQ(closed.size(), 1u);
    }
}

TEST_F(BrowserFrameTest, FileMenuHoldsClose) {
    bool deleted = false;
    auto* frame = new WatchedFrame(&deleted, true);
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    wxMenuItem* close = bar->FindItem(wxID_CLOSE_FRAME);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->GetItemLabel(), "&Close");
    frame->Destroy();
    PumpUntil([&deleted] { return deleted; });
}

TEST_F(BrowserFrameTest, CallUriPlacesSipAddressesOnlyAndReportsTheRest) {
    struct Case {
        std::wstring text;
        std::string placed;  // the called URI; empty when nothing is placed
    };
    const std::vector<Case> cases = {
        {L"sip:bob@lab.example", "sip:bob@lab.example"},
        {L"<sips:carol@lab.example:5061>", "sips:carol@lab.example:5061"},
        {L"\"Dave\" <sip:dave@127.0.0.1;transport=tcp>", "sip:dave@127.0.0.1;transport=tcp"},
        {L"tel:+4930123456", ""},
        {L"https://lab.example/", ""},
        {L"call me", ""},
        {L"sip:", ""},
        {L"<sip:eve@lab.example", ""},
        {L"", ""},
    };
    bool deleted = false;
    auto* frame = new WatchedFrame(&deleted, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        calls.outgoing.clear();
        calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
        bool placed = false;
        EXPECT_NO_THROW(placed = frame->CallUri(c.text));
        EXPECT_EQ(placed, !c.placed.empty());
        ASSERT_EQ(calls.outgoing.size(), c.placed.empty() ? 0u : 1u);
        if (!c.placed.empty()) {
            EXPECT_EQ(calls.outgoing.front().uri().toString(), c.placed);
        }
    }
    calls.outgoingCall.reset();
    EXPECT_FALSE(frame->CallUri(L"sip:bob@lab.example")) << "no call could start";
    frame->Destroy();
    PumpUntil([&deleted] { return deleted; });
}

TEST_F(BrowserFrameTest, APagesCallRequestReachesTheCallManager) {
    calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
    auto* frame = new PageFrame;
    frame->Show();
    frame->view->SetPage(
        "<html><body>Calls<script>"
        "window.bridge.postMessage('not an address');"
        "window.bridge.postMessage('sip:frank@lab.example');"
        "</script></body></html>",
        "");
    ASSERT_TRUE(
        PumpUntil([frame] { return frame->results.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(frame->results, (std::vector<bool>{false, true}));
    ASSERT_EQ(calls.outgoing.size(), 1u);
    EXPECT_EQ(calls.outgoing.front().uri().toString(), "sip:frank@lab.example");
    frame->Destroy();
    guitest::Pump(std::chrono::milliseconds(100));
}

}  // namespace
