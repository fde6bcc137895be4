// The frame of the embedded web pages under Xvfb: closing by its Close command or its close box,
// and the calls a page asks for, from the frame and through a page in a real web view; the
// program's frames of the service pages, one per address, whose lab pages place real calls
// through the widget window's bridge and whose pages off the allowed origins reach nothing.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "app/appviewservices.h"
#include "app/featuremanager.h"
#include "baresipphone.h"
#include "browser/browserframeimpl.h"
#include "browser/cefappimpl.h"
#include "browser/cefbrowserpanel.h"
#include "browser/cefwidgetwindow.h"
#include "browser/pagesignincache.h"
#include "browser/servicesbrowser.h"
#include "browser/widgettabpage.h"
#include "browser/widgettabpagemanager.h"
#include "calls/callmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/appsettings.h"
#include "engine/settings/settingsmanager.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "orliskutils/base64.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "support/fakecallchannel.h"
#include "support/fakelocalcallmanager.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/settingsstorefolder.h"
#include "support/tempdir.h"
#include "toolkit/abstractpanel.h"
#include "views/browserframe.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

// Tells the test when the toolkit has deleted it.
class WatchedFrame : public gui::BrowserFrame {
public:
    // The flag is written when the frame is destroyed, which can be long after the call that
    // closed it. It must outlive the frame, so the tests pump until it is set before their local
    // variable goes away.
    WatchedFrame(bool* deleted, bool withMenu)
        : BrowserFrame(nullptr, wxID_ANY, "Page", wxPoint(60, 60), wxSize(500, 360)),
          deleted_(deleted) {
        // The menu bar is a separate step that the base constructor does not take, which lets the
        // tests cover frames with and without one.
        if (withMenu) CreateMenuBar();
    }
    ~WatchedFrame() override { *deleted_ = true; }

private:
    bool* deleted_;
};

// A page posting texts to its frame through a message handler of its own; the frame calls.
class PageFrame : public gui::BrowserFrame {
public:
    // Each message from the page runs `CallUri` at once and keeps its answer, so `results` has one
    // entry per message in the order of arrival.
    PageFrame() : BrowserFrame(nullptr, wxID_ANY, "Page", wxPoint(60, 60), wxSize(500, 360)) {
        view = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr, wxDefaultPosition,
                              wxDefaultSize, wxWebViewBackendWebKit);
        // The name given here is the object the page's script finds as `window.bridge`, so the
        // handler has to be registered before a page that uses it is loaded.
        view->AddScriptMessageHandler("bridge");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [this](wxWebViewEvent& event) {
            results.push_back(CallUri(event.GetString().ToStdWstring()));
        });
    }

    wxWebView* view = nullptr;
    std::vector<bool> results;
};

// The frames find the call manager through the services of the shared test environment, which
// outlive the fixture. The pointer is therefore set before each test and cleared after it, before
// the fake manager it points to is destroyed.
class BrowserFrameTest : public testing::Test {
protected:
    void SetUp() override { guitest::GuiEnvironment::Get().Services().localCallManager = &calls; }
    void TearDown() override {
        guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
    }

    testsupport::FakeLocalCallManager calls;
};

// Closing has two stages: the owner is told during the close itself, and the toolkit deletes the
// frame later from the event loop. The last case asks twice between these stages and must still
// report a single close.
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
        // Declared before the frame and once per case, so a deletion seen in one case cannot count
        // for the next.
        bool deleted = false;
        auto* frame = new WatchedFrame(&deleted, c.withMenu);
        EXPECT_EQ(frame->GetMenuBar() != nullptr, c.withMenu);
        frame->Show();
        guitest::WaitShown(frame);
        std::vector<gui::BrowserFrame*> closed;
        // The handler runs while the frame still exists, so an owner can use the pointer it
        // receives to find and forget its entry.
        frame->ConnectClosed([&closed, &deleted](gui::BrowserFrame* which) {
            EXPECT_FALSE(deleted) << "the owner hears of the close while the frame lives";
            closed.push_back(which);
        });
        c.close(frame);
        // Checked before any pumping: the notice comes from within the close call, not from a
        // later event.
        EXPECT_EQ(closed, std::vector<gui::BrowserFrame*>{frame});
        EXPECT_TRUE(PumpUntil([&deleted] { return deleted; }));
        // Counted again after the deletion, as a second notice could come from the deferred part
        // of the close.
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
    // The frame was never shown, so it is destroyed directly; the pumping lets the deletion write
    // to `deleted` while that variable still exists.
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
        // Copies character by character, which is enough because the texts of the cases are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        calls.outgoing.clear();
        // The fake manager hands this call out, so a refusal in the cases is due to the text and
        // not to a manager that cannot start a call.
        calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
        bool placed = false;
        EXPECT_NO_THROW(placed = frame->CallUri(c.text));
        EXPECT_EQ(placed, !c.placed.empty());
        // Stops the test on a wrong count, since the line after it reads the first entry of the
        // list.
        ASSERT_EQ(calls.outgoing.size(), c.placed.empty() ? 0u : 1u);
        if (!c.placed.empty()) {
            EXPECT_EQ(calls.outgoing.front().uri().toString(), c.placed);
        }
    }
    // Without a call to hand out, even a good address must return false: the answer tells whether
    // a call started, not whether the text could be read.
    calls.outgoingCall.reset();
    EXPECT_FALSE(frame->CallUri(L"sip:bob@lab.example")) << "no call could start";
    frame->Destroy();
    PumpUntil([&deleted] { return deleted; });
}

// The page posts a bad text before a good one. Two results, false and then true, show that the
// refused message neither stops the handler nor places a call.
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
    // The page loads and posts from another process, so the wait runs on the number of answers and
    // not on a fixed time.
    ASSERT_TRUE(
        PumpUntil([frame] { return frame->results.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(frame->results, (std::vector<bool>{false, true}));
    ASSERT_EQ(calls.outgoing.size(), 1u);
    EXPECT_EQ(calls.outgoing.front().uri().toString(), "sip:frank@lab.example");
    frame->Destroy();
    guitest::Settle();
}

// The service pages' frames as the program opens them, on pages of data addresses.
class ServicesBrowserTest : public testing::Test {
protected:
    // The body goes into the address unescaped, and equal bodies give equal addresses. The tests
    // rely on this when they call it again to look up a frame they opened earlier.
    static std::wstring Page(const std::string& body) {
        return L"data:text/html," +
               orlisk::Utf8ToWideString("<html><body>" + body + "</body></html>");
    }
    // Finds the service frames by window name among all top-level windows, independently of what
    // the registry believes. A frame already waiting for its deletion no longer counts.
    static std::vector<wxWindow*> Frames() {
        std::vector<wxWindow*> frames;
        for (wxWindow* top : wxTopLevelWindows)
            if (top->GetName() == "browserframe" && !top->IsBeingDeleted()) frames.push_back(top);
        return frames;
    }

    // The order matters: the registry closes its frames, the pumping lets them go, and the
    // embedded browser is shut down once no page uses it any more.
    void TearDown() override {
        browser.reset();
        PumpUntil([] { return Frames().empty(); });
        gui::ShutdownCef();
    }

    // Empty services mean no parent window and no sign-in, which is enough for pages that are
    // contained in their address.
    std::unique_ptr<gui::ServicesBrowser> browser =
        std::make_unique<gui::ServicesBrowser>(gui::ServicesBrowser::Services{});
};

// The address is the key, the title is not. A second request for the open "Inbox" address with
// another title leaves one frame with its first title, while a different address opens a second
// frame.
TEST_F(ServicesBrowserTest, OneFramePerAddressUntilItClosesAndTheRegistryClosesTheRest) {
    const std::wstring inbox = Page("Inbox"), nightmode = Page("Nightmode");
    browser->OpenServiceUrl(L"Inbox", inbox);
    gui::BrowserFrameImpl* first = browser->FindFrame(inbox);
    ASSERT_NE(first, nullptr);
    guitest::WaitShown(first);
    EXPECT_EQ(first->GetTitle(), "Inbox");
    EXPECT_EQ(first->GetSize(),
              wxSize(gui::ServicesBrowser::kWidth, gui::ServicesBrowser::kHeight));
    ASSERT_NE(first->GetMenuBar(), nullptr);
    EXPECT_NE(first->GetMenuBar()->FindItem(wxID_CLOSE_FRAME), nullptr);
    // The frame has neither a minimize nor a maximize box; either flag makes the expression true
    // and fails the test.
    EXPECT_FALSE(first->HasFlag(wxMINIMIZE_BOX) || first->HasFlag(wxMAXIMIZE_BOX));

    browser->OpenServiceUrl(L"Inbox again", inbox);
    EXPECT_EQ(Frames().size(), 1u) << "the open frame is raised, not doubled";
    EXPECT_EQ(first->GetTitle(), "Inbox");
    browser->OpenServiceUrl(L"Override nightmode", nightmode);
    EXPECT_EQ(Frames().size(), 2u);

    first->Close();
    // The registry forgets the address during the close, although the window itself goes away
    // later. A request in between therefore opens a new frame instead of raising one that is about
    // to be deleted.
    EXPECT_EQ(browser->FindFrame(inbox), nullptr);
    ASSERT_TRUE(PumpUntil([] { return Frames().size() == 1; }));
    browser->OpenServiceUrl(L"Inbox", inbox);
    gui::BrowserFrameImpl* reopened = browser->FindFrame(inbox);
    ASSERT_NE(reopened, nullptr) << "a closed address opens anew";
    guitest::WaitShown(reopened);
    EXPECT_TRUE(guitest::WaitTextPainted(reopened->GetWidgetWindow()))
        << "the page's text never showed";
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "browser-frame.png");

    // One reopened frame and the night mode frame are still open here, so the registry's end has
    // something to close.
    browser.reset();
    EXPECT_TRUE(PumpUntil([] { return Frames().empty(); }));
}

// Addresses are compared exactly: letter case makes another address, and so another frame.
TEST_F(ServicesBrowserTest, FramesAreKeptPerExactAddressLetterCaseIncluded) {
    struct Case {
        const char* name;
        std::vector<std::wstring> opened;
        std::size_t frames;
    };
    // The two addresses differ in nothing but the letter case of their content, so a comparison
    // that ignores case would merge them into one frame.
    const std::wstring lower = L"data:text/html,<p>inbox</p>",
                       upper = L"data:text/html,<p>INBOX</p>";
    const std::vector<Case> cases = {
        {"the same address twice", {lower, lower}, 1},
        {"two letter cases of one address", {lower, upper}, 2},
        {"both cases, then each again", {lower, upper, upper, lower}, 2},
        {"an address with a trailing space", {lower, lower + L" "}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a registry of its own; the assignment ends the one before, including the
        // one the fixture made.
        browser = std::make_unique<gui::ServicesBrowser>(gui::ServicesBrowser::Services{});
        for (const std::wstring& url : c.opened) browser->OpenServiceUrl(L"Inbox", url);
        EXPECT_EQ(Frames().size(), c.frames);
        // Every address must be found, also in the cases where one frame stands for several
        // requests.
        for (const std::wstring& url : c.opened) EXPECT_NE(browser->FindFrame(url), nullptr);
        browser.reset();
        // The count takes in all service frames of the process, so the next case may begin only
        // when these are gone.
        ASSERT_TRUE(PumpUntil([] { return Frames().empty(); }));
    }
}

// What a page sends that is no action the frame knows: no call, no close, no crash.
TEST_F(ServicesBrowserTest, RequestsThatAreNoKnownActionPlaceNothingAndKeepTheFrame) {
    testsupport::FakeLocalCallManager calls;
    // With a call ready to be handed out, a request accepted by mistake would leave an entry in
    // `outgoing`.
    calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
    guitest::GuiEnvironment::Get().Services().localCallManager = &calls;
    const std::wstring page = Page("Requests");
    browser->OpenServiceUrl(L"Requests", page);
    gui::BrowserFrameImpl* frame = browser->FindFrame(page);
    ASSERT_NE(frame, nullptr);
    // Covers text that is not JSON, JSON cut short, an array and an empty object in place of a
    // request, a missing type, a missing or unusable address, and unknown types. Types are
    // compared with their letter case: "calluri" and "closewindow" do nothing, while "CallUri" and
    // "CloseWindow" work further down.
    const std::vector<std::wstring> requests = {
        L"",
        L"CallUri sip:bob@lab.example",
        L"{\"eventType\": \"CallUri\", \"uri\": ",
        L"[\"CallUri\", \"sip:bob@lab.example\"]",
        L"{}",
        L"{\"uri\": \"sip:bob@lab.example\"}",
        L"{\"eventType\": \"CallUri\"}",
        L"{\"eventType\": \"CallUri\", \"uri\": \"not an address\"}",
        L"{\"eventType\": \"calluri\", \"uri\": \"sip:bob@lab.example\"}",
        L"{\"eventType\": \"closewindow\"}",
        L"{\"eventType\": \"Navigate\", \"url\": \"https://lab.example/\"}",
    };
    for (const std::wstring& request : requests) {
        SCOPED_TRACE(orlisk::ToNarrowString(request));
        EXPECT_NO_THROW(frame->OnScriptCallback(request));
        // Gives a deferred close or call time to happen, so that the checks after it do not pass
        // merely because they come too early.
        guitest::Pump(20ms);
        EXPECT_EQ(browser->FindFrame(page), frame);
        EXPECT_TRUE(calls.outgoing.empty());
    }
    // Proves that the frame was able to place calls all along and that the refused requests did
    // not block it.
    frame->OnScriptCallback(L"{\"eventType\": \"CallUri\", \"uri\": \"sip:bob@lab.example\"}");
    ASSERT_EQ(calls.outgoing.size(), 1u) << "a well-formed request still calls";
    EXPECT_EQ(calls.outgoing.front().uri().toString(), "sip:bob@lab.example");
    frame->OnScriptCallback(L"{\"eventType\": \"CloseWindow\"}");
    EXPECT_EQ(browser->FindFrame(page), nullptr);
    // The fake manager lives in this function, so the shared services must let go of it before the
    // function returns.
    guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
}

// A parent window takes its child frames with it, without a close request to them. The registry
// has to notice that too, or it would keep a pointer to a deleted frame.
TEST_F(ServicesBrowserTest, FramesDestroyedWithTheirParentAreForgotten) {
    auto* parent = new wxFrame(nullptr, wxID_ANY, "view");
    // The parent is asked for through a function. This one returns a plain pointer, so no frame
    // may be opened through this registry once the parent is destroyed.
    browser = std::make_unique<gui::ServicesBrowser>(
        gui::ServicesBrowser::Services{.parent = [parent] { return parent; }, .credentials = {}});
    browser->OpenServiceUrl(L"Inbox", Page("Inbox"));
    ASSERT_NE(browser->FindFrame(Page("Inbox")), nullptr);
    EXPECT_EQ(browser->FindFrame(Page("Inbox"))->GetParent(), parent);
    parent->Destroy();
    ASSERT_TRUE(PumpUntil([] { return Frames().empty(); }));
    EXPECT_EQ(browser->FindFrame(Page("Inbox")), nullptr);
    // Ends the registry after its frame has already gone, so its own closing must cope with having
    // nothing left to close.
    browser.reset();
}

// A page of no allowed origin finds no object, and what it posts to the message handler
// directly, the old token-less form included, neither closes its frame nor places a call.
TEST_F(ServicesBrowserTest, APageOffTheAllowedOriginsReachesNothing) {
    testsupport::FakeLocalCallManager calls;
    calls.outgoingCall = std::make_shared<testsupport::FakeCallChannel>();
    guitest::GuiEnvironment::Get().Services().localCallManager = &calls;
    // The script notes whether the bridge object exists, posts its requests straight to the
    // handler, and sets the title last. The title serves as the signal that the posts are done,
    // and it carries the noted type to the test.
    const std::wstring page = Page(
        "<script>"
        "var saw = typeof window.OrliskDialcraft;"
        "var h = window.webkit.messageHandlers.dialcraft;"
        "if (h) {"
        "  h.postMessage(JSON.stringify({eventType: 'CallUri', uri: 'sip:bob@lab.example'}));"
        "  h.postMessage(JSON.stringify({eventType: 'CloseWindow'}));"
        "  h.postMessage(JSON.stringify({token: '', request: '{\"eventType\":\"CloseWindow\"}'}));"
        "}"
        "document.title = 'done ' + saw;"
        "</script>");
    browser->OpenServiceUrl(L"Foreign", page);
    gui::BrowserFrameImpl* frame = browser->FindFrame(page);
    ASSERT_NE(frame, nullptr);
    std::vector<std::wstring> titles;
    const auto titled = frame->GetWidgetWindow()->ConnectTitleChanged(
        [&titles](const std::wstring& title) { titles.push_back(title); });
    // The window raises the title behind any request the page posted before it.
    ASSERT_TRUE(PumpUntil(
        [&titles] { return !titles.empty() && titles.back().starts_with(L"done"); }, 30s));
    // The text is what the script's `typeof` gives for a missing object, so the page saw no bridge
    // at all.
    EXPECT_EQ(titles.back(), L"done undefined");
    // The same frame must still be registered; an accepted close request would have removed it.
    EXPECT_EQ(browser->FindFrame(page), frame);
    EXPECT_TRUE(calls.outgoing.empty());
    guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
}

// Alice signed in to the lab and its registrar; bob is a baresip phone there that answers.
class BrowserPageCallTest : public testing::Test {
protected:
    // The members are already built when this body runs, but the sign-in follows in `SetUp`, so
    // Alice's first configuration carries the setting.
    BrowserPageCallTest() {
        // baresip takes only SRTP calls.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    // The sign-in comes first because the call manager the frames use belongs to the signed-in
    // phone. The bridge settings must be in place before a test opens a page, as they name the
    // origin whose pages get the bridge object.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        guitest::GuiEnvironment::Get().Services().localCallManager = &alice.CallManager();
        gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()})
            ->SetBridgeSettings({.versionText = L"9.8.7.6[1.2.3]",
                                 .origins = {lab.BaseUrlW()},
                                 .isServerOrigin = {},
                                 .localApiPort = 0,
                                 .localApiKey = {}});
    }
    // The browser is shut down before the pointer to the call manager is cleared, so no page is
    // left that could ask for a call in between.
    void TearDown() override {
        gui::ShutdownCef();
        guitest::GuiEnvironment::Get().Services().localCallManager = nullptr;
    }

    // The order of these members is needed: both phones are built on the registrar, and Alice also
    // on the loop and the lab, so they are declared later and destroyed earlier.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    e2e::BaresipPhone bob{registrar, {}};
};

// Follows a request all the way: from the script in a lab page through the bridge to Alice's call
// manager, and over the registrar to a phone that answers. It ends with the page closing its own
// frame.
TEST_F(BrowserPageCallTest, ALabPagesCallUriReachesTheAnsweringPhoneAndCloseWindowClosesTheFrame) {
    gui::ServicesBrowser browser({});
    const std::wstring address = lab.BaseUrlW() + L"/browser/bridge";
    browser.OpenServiceUrl(L"Calls", address);
    gui::BrowserFrameImpl* frame = browser.FindFrame(address);
    ASSERT_NE(frame, nullptr);
    auto* window = static_cast<gui::CefWidgetWindow*>(frame->GetWidgetWindow());
    // The web view may not exist yet or may still be loading, so both are ruled out before the
    // script is run. The type becomes "object" once the bridge is installed in the page.
    ASSERT_TRUE(PumpUntil(
        [window] {
            wxWebView* view = window->GetPanel()->GetBrowser();
            wxString type;
            return view != nullptr && !view->IsBusy() &&
                   view->RunScript("typeof OrliskDialcraft", &type) && type == "object";
        },
        30s))
        << "the lab page got no bridge";

    // The unusable requests come first and the good one last, so the call that appears shows that
    // the earlier ones did not break the bridge.
    window->ExecuteScript(
        L"OrliskDialcraft.CallUri('no address at all');"
        L"OrliskDialcraft.sendQuery({eventType: 'Unknown'});"
        L"OrliskDialcraft.sendQuery(null);"
        L"OrliskDialcraft.CallUri('" +
        orlisk::Utf8ToWideString(bob.Aor()) + L"');");
    ASSERT_TRUE(PumpUntil([&] { return alice.CallManager().GetCallsCount() == 1; }, 30s))
        << "the page's call was not placed";
    auto calls = alice.CallManager().GetCalls();
    // Reads the list itself as well as the count, and stops before the first element of an empty
    // list is taken.
    ASSERT_EQ(calls.size(), 1u);
    const auto call = calls.front();
    // Waits for the connected state and not just for the call's existence, which shows that the
    // address from the page reached Bob. His log explains a failure.
    EXPECT_TRUE(alice.Await(
        [&] { return call->GetState() == mdl::ILocalCallChannel::State::kConnected; }, 30s))
        << bob.LogTail();
    wxString version;
    EXPECT_TRUE(
        window->GetPanel()->GetBrowser()->RunScript("OrliskDialcraft.getVersion()", &version));
    // The page gets the version text unchanged as it was given to the bridge settings in `SetUp`.
    EXPECT_EQ(version, "9.8.7.6[1.2.3]");
    call->Hangup();

    // The frame closes on the page's request while WebKit still answers the script that asked.
    window->ExecuteScript(L"OrliskDialcraft.CloseWindow(); 'asked'");
    // The registry's lookup is polled because the script's request reaches the frame through the
    // event loop.
    EXPECT_TRUE(PumpUntil([&] { return browser.FindFrame(address) == nullptr; }));
    guitest::Settle();
}

// The program's services over one lab user's account, as the main view uses them, with the user's
// stored password when one is given.
struct ProgramServices {
    // The members, `services` included, are built before this body runs, so they first see
    // settings that are not loaded yet. The password is written after the loading, which could
    // otherwise replace it. An empty password writes nothing and leaves the user without a stored
    // one.
    ProgramServices(e2e::HeadlessPhone& phone, const std::wstring& password) : phone(phone) {
        settings.Load();
        if (!password.empty()) {
            mdl::SettingsChangeSet changes(settings, 1);
            changes.SetString(L"/server/user-pwd", password);
        }
    }

    // Held by reference: the phone must outlive this object, because the managers below go on
    // asking for its account.
    e2e::HeadlessPhone& phone;
    // Declared ahead of the settings, which keep their files in it, so the folder is there when
    // they are built and still there when they are destroyed.
    testsupport::TempDir dir;
    // The installation file is a name in the fresh folder that nothing here creates, so no
    // installed settings take part.
    AppSettings appSettings{{.installationFile = dir.Path() / "missing.dat",
                             .userFile = dir.Path() / "appsettings.dat"}};
    mdl::SettingsManager settings{testsupport::SettingsStoreOptions(dir.Path())};
    // The view maker returns null, so no main view can come from these features; the tests need
    // the service frames alone.
    mdl::FeatureManager features{phone.Account().GetRemoteSettingsManager(), settings,
                                 [](const std::wstring&) -> gui::AbstractView* { return nullptr; }};
    // The account's parts are passed as functions and fetched at each use. A configuration that
    // arrives after the construction is therefore seen, which matters because one test starts
    // without any.
    mdl::CallManager calls{
        {.settings = &settings,
         .localCalls = [this] { return phone.Account().GetLocalCallManager(); },
         .myCalls = [] { return nullptr; },
         .callControl = [] { return nullptr; },
         .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
             return phone.Account().GetRemoteSettingsManager()->GetRemoteSettings();
         },
         .cards = {},
         .notices = nullptr}};
    // Comes last because it refers to all the members above, and so it is also the first to be
    // destroyed.
    AppViewServices services{{appSettings, settings, phone.Account(), features, calls}};
};

// A web tab's page asks for calls through its manager: requests that are no call or name no SIP
// address place nothing, the call to bob reaches his answering phone, and once the manager has
// stopped the page's requests reach nothing.
TEST_F(BrowserPageCallTest, AWebTabsCallUriReachesTheAnsweringPhoneUntilItsManagerStops) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(700, 480));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    auto* tabs = new gui::TabControl(new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH));
    auto* page =
        new gui::WidgetTabPage(tabs, L"", L"", lab.BaseUrlW() + L"/browser/bridge", L"_Calls");
    frame->Layout();
    frame->Show();
    // The page alone does not act on requests in this test; the manager is what connects them to
    // the calls, from its `Start` to its `Stop`.
    gui::WidgetTabPageManager manager(nullptr, page);
    manager.Start();
    // The request below needs the bridge object, so the test waits until the view exists, has
    // finished loading and reports the object's type.
    ASSERT_TRUE(PumpUntil(
        [page] {
            wxWebView* view = page->GetWebView();
            wxString type;
            return view != nullptr && !view->IsBusy() &&
                   view->RunScript("typeof OrliskDialcraft", &type) && type == "object";
        },
        30s))
        << "the lab page got no bridge";

    const std::wstring bobAddress = orlisk::Utf8ToWideString(bob.Aor());
    // Five requests that must place nothing precede the good one. The one typed "callUri" carries
    // Bob's real address, so its letter case is all that keeps it from placing a call.
    page->ExecuteScript(
        L"OrliskDialcraft.CallUri('no address at all');"
        L"OrliskDialcraft.sendQuery({eventType: 'Unknown'});"
        L"OrliskDialcraft.sendQuery(null);"
        L"OrliskDialcraft.sendQuery({eventType: 'CallUri'});"
        L"OrliskDialcraft.sendQuery({eventType: 'callUri', uri: '" +
        bobAddress + L"'});" + L"OrliskDialcraft.CallUri('" + bobAddress + L"');");
    ASSERT_TRUE(PumpUntil([&] { return alice.CallManager().GetCallsCount() == 1; }, 30s))
        << "the page's call was not placed";
    const auto call = alice.CallManager().GetCalls().front();
    EXPECT_TRUE(alice.Await(
        [&] { return call->GetState() == mdl::ILocalCallChannel::State::kConnected; }, 30s))
        << bob.LogTail();
    call->Hangup();
    // The count has to fall back to zero after a single hang-up, which also gives the check after
    // the stop a clean starting point.
    ASSERT_TRUE(PumpUntil([&] { return alice.CallManager().GetCallsCount() == 0; }, 30s));

    manager.Stop();
    // The tab takes the title the page sets after its request: the request was handled first.
    page->ExecuteScript(L"OrliskDialcraft.CallUri('" + bobAddress +
                        L"'); document.title = 'asked after the stop';");
    // Waiting for the title makes the final check meaningful: without it, a count of zero could
    // simply mean that the request had not been handled yet.
    EXPECT_TRUE(PumpUntil(
        [&] { return tabs->GetPageText(tabs->IndexOfPage(page)) == "asked after the stop"; }, 30s));
    EXPECT_EQ(alice.CallManager().GetCallsCount(), 0u);
    // The tab's web view goes with the frame, and the pumping completes this before `TearDown`
    // shuts the browser down.
    frame->Destroy();
    PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
}

// The program's service frames over lab accounts: the pages' sign-in is the provisioned user id
// at the provisioned domain with the stored password; before any configuration and without a
// password the frame still opens and signs in as "unknown@".
class ServiceFrameSignInTest : public testing::Test {
protected:
    void SetUp() override {
        // Copied into the function below, which the browser keeps beyond the end of `SetUp`.
        const std::wstring labOrigin = lab.BaseUrlW();
        gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()})
            ->SetBridgeSettings({.versionText = L"",
                                 .origins = {},
                                 .isServerOrigin =
                                     [labOrigin](const std::wstring& url) {
                                         // The slash closes the origin, so a longer one that
                                         // merely starts with the same characters does not match:
                                         // an origin ending in port 443 does not let in one ending
                                         // in port 4430.
                                         return url.starts_with(labOrigin + L"/");
                                     },
                                 .localApiPort = 0,
                                 .localApiKey = {}});
    }
    void TearDown() override {
        // Waits until the windows are really gone, counting those already marked for deletion,
        // because the browser must not be shut down under them.
        PumpUntil([] {
            for (wxWindow* top : wxTopLevelWindows)
                if (top->GetName() == "browserframe") return false;
            return true;
        });
        gui::ShutdownCef();
    }

    // The Authorization headers the lab saw for `path`, in order.
    std::vector<std::string> SignInsAt(const std::string& path) const {
        std::vector<std::string> seen;
        // Requests without the header are skipped, so a first attempt that the page makes without
        // a sign-in does not count as one.
        for (const auto& entry : lab.JournalEntriesUnder(path)) {
            const auto found = entry.headers.find("authorization");
            if (found != entry.headers.end()) seen.push_back(found->second);
        }
        return seen;
    }
    // The newest Authorization header for `path` once more than `before` of them came.
    std::string SignedInAs(const std::string& path, std::size_t before = 0) const {
        // The result of the wait is not used here; the list is read afresh and its size decides.
        PumpUntil([&] { return SignInsAt(path).size() > before; }, 30s);
        const std::vector<std::string> seen = SignInsAt(path);
        // After a timeout this is an empty string, so the caller's comparison fails with a
        // readable message and `back` is never called on an empty list.
        return seen.size() > before ? seen.back() : std::string();
    }
    // Builds the header the lab should see. User id "u" at domain "d" with password "p" gives the
    // Base64 form of "u@d:p". Both parts come from the phone's provisioned settings, so the phone
    // must be signed in before this is called.
    static std::string Basic(e2e::HeadlessPhone& phone, const std::string& password) {
        const auto remote = phone.Account().GetRemoteSettingsManager()->GetRemoteSettings();
        return "Basic " +
               orlisk::Base64Encode(
                   orlisk::ToNarrowString(remote->GetUserId(L"") + L"@" + remote->GetDomain(L"")) +
                   ":" + password);
    }

    // Alice is the one phone all tests share; the test with two users builds the second itself, on
    // the same loop, lab and registrar.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
};

TEST_F(ServiceFrameSignInTest, WithoutConfigurationOrPasswordTheFrameOpensAsUnknown) {
    // No configuration yet and no stored password.
    ProgramServices program(alice, L"");
    program.services.OpenBrowserFrame(L"Inbox", lab.BaseUrlW() + L"/browser/auth");
    // Nothing follows the colon because no password is stored. The placeholder user and domain
    // stand in for the configuration that has not arrived, and the page is still requested.
    EXPECT_EQ(SignedInAs("/browser/auth"),
              "Basic " + orlisk::Base64Encode("unknown@unknown.invalid:"));
    // The sign-in seen by the lab proves the request, and this proves that a frame with the asked
    // title is open for the user.
    EXPECT_TRUE(std::any_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* top) {
        return top->GetName() == "browserframe" && top->GetLabel() == "Inbox";
    }));
}

// Two users one after the other in one process, the second arriving as the main view sees it
// (the service frames close at its sign-in): the second user's pages sign in as that user, never
// with the first user's sign-in, which the embedded browser would otherwise go on sending by
// itself.
TEST_F(ServiceFrameSignInTest, PagesOpenedAfterAnotherUserSignedInSignInAsThatUser) {
    const std::wstring address = lab.BaseUrlW() + L"/browser/auth";
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;
    // Held by pointer so that it can be ended in the middle of the test, before the second user
    // arrives.
    auto first = std::make_unique<ProgramServices>(alice, L"alice-secret");
    first->services.OpenBrowserFrame(L"Inbox", address);
    ASSERT_EQ(SignedInAs("/browser/auth"), Basic(alice, "alice-secret"));
    // The lab's journal keeps the entries of both users, so the number so far marks where the
    // second user's sign-ins begin.
    const std::size_t before = SignInsAt("/browser/auth").size();
    ASSERT_TRUE(alice.SignOut());
    // Ended after the sign-out and while Alice's phone still exists, since these services refer to
    // her account.
    first.reset();

    e2e::HeadlessPhone bob{loop, lab, registrar, {.user = "bob", .password = "bob-secret"}};
    ASSERT_TRUE(bob.SignIn(why)) << why;
    ProgramServices second(bob, L"bob-secret");
    // These services have opened no frame yet; the call is needed for its other effect, forgetting
    // the sign-ins the embedded browser still holds from the first user.
    second.services.CloseBrowserFrames();
    second.services.OpenBrowserFrame(L"Inbox", address);
    // A page that loads while the browser's network process starts again can fail once, as after
    // a network fault; the user opens it again.
    if (!PumpUntil([&] { return SignInsAt("/browser/auth").size() > before; }, 15s)) {
        // Closing first is necessary, because opening an address that already has a frame would
        // raise that frame instead of loading the page again.
        second.services.CloseBrowserFrames();
        second.services.OpenBrowserFrame(L"Inbox", address);
    }
    // Passing `before` keeps Alice's last header from being taken for the answer. If the browser
    // went on sending her sign-in, the newest header would be hers and the comparison would fail.
    EXPECT_EQ(SignedInAs("/browser/auth", before), Basic(bob, "bob-secret"));
}

// Forgetting the sign-ins ends the embedded browser's network process under the pages still open:
// a web tab showing a lab page goes on loading pages afterwards.
TEST_F(ServiceFrameSignInTest, AWebTabOpenWhileTheSignInsAreForgottenLoadsPagesAfterwards) {
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;
    ProgramServices program(alice, L"alice-secret");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(700, 480));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    auto* tabs = new gui::TabControl(new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH));
    auto* page =
        new gui::WidgetTabPage(tabs, L"", L"", lab.BaseUrlW() + L"/browser/popup", L"_Page");
    frame->Layout();
    frame->Show();
    // The tab shows the title of the loaded page, so its caption tells which page has finished
    // loading. It is looked up anew each time.
    const auto caption = [&] { return tabs->GetPageText(tabs->IndexOfPage(page)); };
    ASSERT_TRUE(PumpUntil([&] { return caption() == "Pop-up"; }, 30s)) << caption();
    program.services.OpenBrowserFrame(L"Inbox", lab.BaseUrlW() + L"/browser/auth");
    // A sign-in has to be on record before it can be forgotten, so the service frame must have
    // reached the lab first.
    ASSERT_EQ(SignedInAs("/browser/auth"), Basic(alice, "alice-secret"));

    const std::vector<pid_t> before = gui::PageSignInCache::NetworkProcesses();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(before.empty());

    // Closes the service frame and forgets its sign-in, while the web tab, which is no service
    // frame, stays open through it.
    program.services.CloseBrowserFrames();
    page->SetUrl(lab.BaseUrlW() + L"/browser/bridge");
    // The caption changes from "Pop-up" to "Bridge", which needs a network process that works
    // again for a view opened before the old one ended.
    EXPECT_TRUE(PumpUntil([&] { return caption() == "Bridge"; }, 30s)) << caption();
    const std::vector<pid_t> after = gui::PageSignInCache::NetworkProcesses();
    // A process must be running after the reload; the loop then shows that it is a new one and not
    // one of those from before.
    ASSERT_FALSE(after.empty());
    for (const pid_t pid : before)
        EXPECT_EQ(std::count(after.begin(), after.end(), pid), 0) << "still running: " << pid;
    // The caption proves the load; a web tab's painting under Xvfb is not reliable enough to
    // wait for, with or without a network process ended under it.
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "web-tab-reloaded.png");
    frame->Destroy();
}

}  // namespace
