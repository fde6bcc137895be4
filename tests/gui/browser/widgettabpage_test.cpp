// The web tabs of the main views under Xvfb: a widget tab page's recovery from failed loads, its
// caption and its activation, on a recording widget window under virtual time; then the embedded
// browser in a tab against a lab page that is down and comes back, with the loading page served
// over HTTP from the program's own page folder. Writes loading-page.png.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/collaborationtabpage.h"
#include "browser/kolvextabpage.h"
#include "browser/webtabkit.h"
#include "browser/widgettabpage.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "platform/timezones.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "toolkit/abstractpanel.h"
#include "views/tabcontrol.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

constexpr int kLocalPort = 51999;
// The address carries a query of two parameters and a fragment on purpose. Put unescaped into
// another address, "&view=b" would read as a parameter of its own and "#top" would cut off the
// rest, so it comes back whole from the href value only if it was escaped.
const std::wstring kPage = L"https://widgets.lab.test/board?team=a&view=b#top";

// Pages get no bridge here; the local server's port is the loading page's.
gui::CefAppImpl::BridgeSettings Bridge(int localServerPort) {
    return {.versionText = L"",
            .origins = {},
            .isServerOrigin = {},
            .localApiPort = localServerPort,
            .localApiKey = {}};
}

using webtabtest::Query;
using webtabtest::RecordingWindow;

// A load in short: the page's own address stays as it is, a loading page becomes
// "loading <status> <spinner> <href>".
std::wstring Describe(const std::wstring& url) {
    const std::wstring loading =
        L"http://127.0.0.1:" + std::to_wstring(kLocalPort) + L"/loading.html?";
    if (!url.starts_with(loading)) return url;
    auto query = Query(url);
    return L"loading " + query[L"status"] + L" " + query[L"spinner"] + L" " + query[L"href"];
}

// A view's notebook with a first page of its own, and the web tabs added to it.
class WidgetTabPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The port has to be known before a page fails, because the address of the loading page is
        // built from it.
        gui::InitializeCef()->SetBridgeSettings(Bridge(kLocalPort));
        frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(700, 480));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        frame->SetSizer(sizer);
        owner = new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH);
        tabs = new gui::TabControl(owner);
        first = new gui::TabPage(tabs, L"Contacts", wxVERTICAL, L"CONTACTS_TAB_PAGE", L"", L"",
                                 wxBITMAP_TYPE_PNG);
        frame->Layout();
        frame->Show();
        guitest::WaitShown(frame);
    }
    void TearDown() override {
        // Destroying a top-level window only queues it for deletion, so events are pumped until
        // the list of windows is empty, and the browser is shut down after that. The remote
        // settings live in the shared test environment: left in place, the locale one test sets
        // would show up in the loading addresses of the next.
        frame->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        guitest::GuiEnvironment::Get().Services().remoteSettings.reset();
        gui::ShutdownCef();
    }

    // Adds a plain widget tab whose window records; `window` is set to it.
    template <typename Page = gui::WidgetTabPage>
    Page* AddPage(const std::wstring& url) {
        // Each call overwrites `window`, so it stands for the page added last. A test that works
        // with two pages has to keep the first window in a variable of its own before it adds the
        // second.
        const auto factory = [this](wxWindow* parent) {
            window = new RecordingWindow(parent);
            return window;
        };
        // The page types take different constructor arguments. With `if constexpr` the branch not
        // taken is not instantiated, so each type needs just the constructor its own branch calls.
        if constexpr (std::is_same_v<Page, gui::WidgetTabPage>) {
            return new gui::WidgetTabPage(tabs, L"", L"", url, url, factory);
        } else {
            return new Page(tabs, url, L"_Page", factory);
        }
    }
    std::wstring Caption(wxWindow* page) const {
        return tabs->GetPageText(tabs->IndexOfPage(page)).ToStdWstring();
    }
    std::vector<std::wstring> Loads() const {
        std::vector<std::wstring> described;
        for (const auto& url : window->loads) described.push_back(Describe(url));
        return described;
    }

    // Members are destroyed in reverse order, so the virtual loop outlives the services declared
    // after it. TearDown runs before both and takes the frame down while the loop can still
    // deliver events. The raw pointers below are views into the window tree and are not deleted by
    // the fixture.
    testsupport::VirtualEventLoop loop;
    viewtest::TestViewServices services;
    wxFrame* frame = nullptr;
    gui::AbstractPanel* owner = nullptr;
    gui::TabControl* tabs = nullptr;
    gui::TabPage* first = nullptr;
    RecordingWindow* window = nullptr;
};

// Each case gets a new page, and `act` plays the browser's part by reporting failures and finishes
// while it moves the clock. The lists start with kPage because building the page already loads it.
// The loading count grows by one with each failure and falls to zero when the page itself
// finishes, and a pending reload shows as an active timer.
TEST_F(WidgetTabPageTest, AFailedPageShowsTheLoadingPageAndIsTriedAgainEveryFiveSeconds) {
    const std::wstring loading = L"loading 503 1 " + kPage;
    struct Case {
        const char* name;
        std::function<void(RecordingWindow&, testsupport::VirtualEventLoop&)> act;
        std::vector<std::wstring> loads;
        int loadingCount;
        std::size_t pendingReloads;
    };
    const auto fail = [](RecordingWindow& w) { w.Fail(503, L"Service Unavailable"); };
    const std::vector<Case> cases = {
        {"a failure, then the reload 5 s later",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             // The two advances pin the delay to the millisecond: at 4999 ms there are still two
             // loads, the page and the loading page, and at 5000 ms the third one is made.
             fail(w);
             l.AdvanceBy(4999ms);
             EXPECT_EQ(w.loads.size(), 2u) << "reloaded early";
             l.AdvanceBy(1ms);
         },
         {kPage, loading, kPage},
         1,
         0},
        {"the page loading again ends the recovery",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             fail(w);
             l.AdvanceBy(5000ms);
             w.Finish();
         },
         {kPage, loading, kPage},
         0,
         0},
        {"the loading page finishing does not end it",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop&) {
             // The finish reported here belongs to the loading page, the load made last. The count
             // stays at 1 and the timer stays active; if this finish ended the recovery, the tab
             // would remain on the loading page for good.
             fail(w);
             w.Finish();
         },
         {kPage, loading},
         1,
         1},
        {"five failed reloads in a row: four spinners, then none, always back to the first address",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             // Failures 1 to 4 ask for the spinner and the fifth does not, so the flag turns to 0
             // when the count reaches 5. The list holds 11 loads: the first one, then five pairs
             // of loading page and reload. No finish is reported in between, so the count is still
             // 5 at the end.
             for (int i = 0; i < 5; ++i) {
                 fail(w);
                 l.AdvanceBy(5000ms);
             }
         },
         {kPage, loading, kPage, loading, kPage, loading, kPage, loading, kPage,
          L"loading 503 0 " + kPage, kPage},
         5,
         0},
        {"a failing loading page is not loaded again at once; the page comes back after 5 s",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             // The first failure is the page's and the next three are the loading page's. All four
             // are counted, but a single loading address is asked for; answering each failure with
             // another load would go round without a pause when the local server does not answer.
             fail(w);
             for (int i = 0; i < 3; ++i) w.Fail(-1, L"Connection refused");
             l.AdvanceBy(5000ms);
         },
         {kPage, loading, kPage},
         4,
         0},
        {"a second failure before the reload replaces the pending one",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             // The first failure at 0 ms would reload at 5000 ms. The second at 3000 ms moves that
             // to 8000 ms, so at 7999 ms there are still two loads and one millisecond later the
             // third follows. Two timers side by side would have reloaded the page twice.
             fail(w);
             l.AdvanceBy(3000ms);
             fail(w);
             l.AdvanceBy(4999ms);
             EXPECT_EQ(w.loads.size(), 2u) << "the first reload still ran";
             l.AdvanceBy(1ms);
         },
         {kPage, loading, kPage},
         2,
         0},
        {"a failure of the reloaded page starts the next round",
         [&](RecordingWindow& w, testsupport::VirtualEventLoop& l) {
             fail(w);
             l.AdvanceBy(5000ms);
             fail(w);
             l.AdvanceBy(5000ms);
         },
         {kPage, loading, kPage, loading, kPage},
         2,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::WidgetTabPage* page = AddPage(kPage);
        c.act(*window, loop);
        // The loads and the timers are read before the page is deleted, since the recording window
        // belongs to the page. The timer count after the deletion then shows that no callback is
        // left that would run on a page already gone.
        EXPECT_EQ(Loads(), c.loads);
        EXPECT_EQ(page->GetLoadingCount(), c.loadingCount);
        EXPECT_EQ(loop.ActiveTimers(), c.pendingReloads);
        tabs->DeletePage(tabs->IndexOfPage(page));
        EXPECT_EQ(loop.ActiveTimers(), 0u) << "a deleted page leaves a reload behind";
    }
}

TEST_F(WidgetTabPageTest, TheLoadingPageCarriesEveryValueEscaped) {
    // The language "de" and the country "CH" of these settings become "de-CH" in the address. They
    // stay in the shared services until TearDown resets them.
    guitest::GuiEnvironment::Get().Services().remoteSettings =
        std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><locale><language>de</language><country>CH</country>"
            "</locale></user-settings></user-info>");
    gui::WidgetTabPage* page = AddPage(kPage);
    window->Fail(-2, L"Can't reach #host & more");
    ASSERT_EQ(window->loads.size(), 2u);
    // The zone comes from the machine the test runs on, so the expected address is put together
    // around it. Its slash is escaped too: a zone such as Europe/Zurich appears as
    // Europe%2FZurich.
    const std::wstring zone = GetLocalTimeZoneId();
    EXPECT_EQ(window->loads[1],
              L"http://127.0.0.1:51999/loading.html?message=Can%27t%20reach%20%23host%20%26%20more"
              L"&status=-2&locale=de-CH&timezone=" +
                  orlisk::UrlEscape(zone, true) +
                  L"&spinner=1&href=https%3A%2F%2Fwidgets.lab.test%2Fboard%3Fteam%3Da%26view%3Db"
                  L"%23top");
    // Reading the values back shows that the escaping loses nothing: the apostrophe, the "#" and
    // the "&" of the message return as they were, and so does the page's own query and fragment.
    auto query = Query(window->loads[1]);
    EXPECT_EQ(query[L"message"], L"Can't reach #host & more");
    EXPECT_EQ(query[L"href"], kPage);
    // An empty message keeps its key, as "message=", so the loading page finds the same parameters
    // in the same order whatever the failure was.
    EXPECT_EQ(page->BuildLoadingUrl(404, L""),
              L"http://127.0.0.1:51999/loading.html?message=&status=404&locale=de-CH&timezone=" +
                  orlisk::UrlEscape(zone, true) + L"&spinner=1&href=" +
                  orlisk::UrlEscape(kPage, true));
}

TEST_F(WidgetTabPageTest, OnlyRealTitlesOfAShownPageBecomeTheCaption) {
    struct Case {
        std::wstring title;
        bool recovering;
        std::wstring caption;
    };
    // Titles that are only an address, or about:blank, say nothing about the content and leave the
    // first caption alone. In the last row the title is the loading page's own "Loading", without
    // dots, so a caption taken from it would differ from "Loading...".
    const std::vector<Case> cases = {
        {L"Team board", false, L"Team board"},
        {L"about:blank", false, L"Loading..."},
        {L"https://widgets.lab.test/board", false, L"Loading..."},
        {L"http://widgets.lab.test/board", false, L"Loading..."},
        {L"Loading", true, L"Loading..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        gui::WidgetTabPage* page = AddPage(kPage);
        EXPECT_EQ(Caption(page), L"Loading...");
        if (c.recovering) window->Fail(500, L"");
        window->Title(c.title);
        EXPECT_EQ(Caption(page), c.caption);
        tabs->DeletePage(tabs->IndexOfPage(page));
    }

    // The page that comes back may name itself before its load has finished.
    {
        gui::WidgetTabPage* page = AddPage(kPage);
        window->Fail(503, L"");
        window->Title(L"Loading");
        // The timer asks for the page again, but the recovery goes on until that load finishes. A
        // title that arrives in between is therefore held back and becomes the caption at
        // Finish(); dropping it would leave the tab at "Loading...", as the page need not send its
        // title twice.
        loop.AdvanceBy(std::chrono::milliseconds(gui::WidgetTabPage::kReloadMs));
        window->Title(L"Team board");
        EXPECT_EQ(Caption(page), L"Loading...");
        window->Finish();
        EXPECT_EQ(Caption(page), L"Team board");
        tabs->DeletePage(tabs->IndexOfPage(page));
    }

    // The collaboration tabs keep their own captions.
    auto* chats = AddPage<gui::CollaborationTabPage>(L"");
    RecordingWindow* chatsWindow = window;
    auto* kolvex = AddPage<gui::KolvexTabPage>(L"");
    chatsWindow->Title(L"Timeline");
    window->Title(L"Rooms");
    EXPECT_EQ(Caption(chats), L"Chats");
    EXPECT_EQ(Caption(kolvex), L"Kolvex");
    EXPECT_EQ(chats->GetNormalImageName(), L"chat_tab.png");
    EXPECT_EQ(kolvex->GetNormalImageName(), L"kolvex_inactive.png");
}

// The page knows whether its tab is shown, and every new page learns it again with its title.
TEST_F(WidgetTabPageTest, EachPageIsToldWhetherItsTabIsShown) {
    gui::WidgetTabPage* page = AddPage(kPage);
    EXPECT_TRUE(window->enabled.empty());
    tabs->SelectPage(page);
    // The news of the selection arrives through the event queue, so the test pumps for it. The
    // assertion also guards the back() calls below, which need at least one entry.
    ASSERT_TRUE(guitest::PumpUntil([&] { return !window->enabled.empty(); }));
    EXPECT_TRUE(window->enabled.back());
    tabs->SelectPage(first);
    EXPECT_TRUE(guitest::PumpUntil([&] { return !window->enabled.back(); }));
    window->enabled.clear();
    page->SetUrl(L"https://widgets.lab.test/other");
    window->Title(L"Other board");
    window->Finish();
    // One title and one finish together tell the new page its state once, not twice. The value is
    // false because the first tab is still the selected one.
    EXPECT_EQ(window->enabled, std::vector<bool>{false});
    page->ExecuteScript(L"refresh();");
    EXPECT_EQ(window->scripts, std::vector<std::wstring>{L"refresh();"});
}

// A script asked while a page loads, while a stand-in shows or while a failure's loading page
// shows would run in a document about to go: it runs once the page the tab is to show has
// loaded (not when an earlier load's finish comes late), once however often it was asked.
TEST_F(WidgetTabPageTest, ScriptsWaitForThePageTheTabIsToShow) {
    gui::WidgetTabPage* page = AddPage(kPage);
    // Taking the scripts out empties the record, so each check sees just what ran since the check
    // before it.
    const auto ran = [this] { return std::exchange(window->scripts, {}); };
    using Scripts = std::vector<std::wstring>;
    // The address a page is built with does not hold scripts back; a later SetUrl() or
    // ShowStandIn() does.
    page->ExecuteScript(L"now();");
    EXPECT_EQ(ran(), Scripts{L"now();"}) << "no load asked: at once";

    page->ShowStandIn(L"http://127.0.0.1:51999/loadingcollab.html?message=Wait");
    page->ExecuteScript(L"a();");
    window->Finish();
    EXPECT_EQ(ran(), Scripts{}) << "the stand-in loaded";
    page->SetUrl(kPage);
    page->ExecuteScript(L"b();");
    page->ExecuteScript(L"a();");
    window->FinishEarlier();
    EXPECT_EQ(ran(), Scripts{}) << "the page loads";
    window->Finish();
    EXPECT_EQ(ran(), (Scripts{L"a();", L"b();"}));

    page->SetUrl(L"https://widgets.lab.test/down");
    window->Fail(503, L"Service Unavailable");
    // This finish is the loading page's, so c() has to wait through it. The reload asks for the
    // failed address again, and the finish of that load lets c() run; from then on scripts go
    // straight through, as d() does.
    window->Finish();
    page->ExecuteScript(L"c();");
    EXPECT_EQ(ran(), Scripts{}) << "the loading page is shown";
    loop.AdvanceBy(std::chrono::milliseconds(gui::WidgetTabPage::kReloadMs));
    ASSERT_EQ(window->loads.back(), L"https://widgets.lab.test/down");
    window->Finish();
    EXPECT_EQ(ran(), Scripts{L"c();"});
    page->ExecuteScript(L"d();");
    EXPECT_EQ(ran(), Scripts{L"d();"});
}

// A page whose window could not be made keeps its address and drops scripts.
TEST_F(WidgetTabPageTest, APageWithoutAWindowKeepsItsAddressAndRaisesNothing) {
    auto* page = new gui::WidgetTabPage(tabs, L"", L"", kPage, kPage,
                                        [](wxWindow*) -> gui::WidgetWindow* { return nullptr; });
    EXPECT_EQ(page->GetPanel()->GetWindow(), nullptr);
    page->SetUrl(L"https://widgets.lab.test/next");
    EXPECT_EQ(page->GetPanel()->GetUrl(), L"https://widgets.lab.test/next");
    // Without a window there is nothing to connect to, so the result is null and a caller has to
    // expect that.
    EXPECT_EQ(page->ConnectPageRequest([](const std::wstring&) {}), nullptr);
    page->ExecuteScript(L"x();");
    // Selecting the tab makes the page pass on its state to a window it does not have. The events
    // are run to the end so that a handler still queued does its work inside this test.
    tabs->SelectPage(page);
    guitest::Settle();
}

// The embedded browser in a tab: the lab's page answers 503 once; the tab shows the loading page
// (served over HTTP from the program's page folder), then the page itself, captioned by its title.
TEST(WidgetTabPageLabTest, APageThatIsDownShowsTheLoadingPageUntilItComesBack) {
    testsupport::LabServerProcess lab;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    testsupport::TempDir logs;
    testsupport::ChildProcess pages(
        {.argv = {"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                  "--directory", DIALCRAFT_WEBAPPS_DIR},
         .logFile = logs.Path() / "pages.log"});
    const std::string loadingPage = "http://127.0.0.1:" + std::to_string(port) + "/loading.html";
    // The server process needs a moment before it listens. With -f, curl fails on an HTTP error
    // status as well, so success means that the loading page itself is being served and not merely
    // that the port is open.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            return testsupport::RunCommand({"curl", "-sf", "-o", "/dev/null", loadingPage})
                .Succeeded();
        },
        20s))
        << pages.LogTail();
    gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()})
        ->SetBridgeSettings(Bridge(port));
    // The fault has to be armed before the tab is built, because building it starts the first
    // load. It covers one request, so the reload gets the real page.
    lab.ArmFault(R"({"path": "/browser/bridge", "status": 503, "times": 1})");

    viewtest::TestViewServices services;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(700, 480));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    auto* owner = new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH);
    auto* tabs = new gui::TabControl(owner);
    const std::wstring address = lab.BaseUrlW() + L"/browser/bridge";
    auto* page = new gui::WidgetTabPage(tabs, L"", L"", address, address);
    frame->Layout();
    frame->Show();
    guitest::WaitShown(frame);
    wxWebView* view = page->GetWebView();
    ASSERT_NE(view, nullptr);

    // The address, the busy state and the title do not change at the same moment. Waiting for all
    // three makes sure the loading page has been parsed before its elements are read.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return view->GetCurrentURL().Contains("/loading.html") && !view->IsBusy() &&
                   view->GetCurrentTitle() == "Loading";
        },
        30s))
        << view->GetCurrentURL() << "\n"
        << pages.LogTail();
    // The real clock runs in this test, so the checks from here to the screenshot take place in
    // the 5 s before the reload.
    EXPECT_EQ(page->GetLoadingCount(), 1);
    EXPECT_EQ(tabs->GetPageText(0), "Loading...");
    wxString shown;
    // The script returns the retry link's target, a space and the length of the message. Comparing
    // the start shows that the failed address came through the query unharmed, while the message
    // may have any length.
    ASSERT_TRUE(
        view->RunScript("document.getElementById('retry').href + ' ' + "
                        "document.getElementById('message').textContent.length",
                        &shown));
    EXPECT_TRUE(shown.StartsWith(wxString(address) + " ")) << shown;
    EXPECT_TRUE(guitest::WaitTextPainted(view)) << "the loading page never showed its text";
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "loading-page.png");

    ASSERT_TRUE(PumpUntil([&] { return page->GetLoadingCount() == 0; }, 30s))
        << view->GetCurrentURL();
    EXPECT_EQ(view->GetCurrentURL(), wxString(address));
    EXPECT_TRUE(PumpUntil([&] { return tabs->GetPageText(0) == "Bridge"; }, 30s))
        << tabs->GetPageText(0);
    // The two entries are the failed request and the reload. A third would mean that reloads went
    // on after the page had come back.
    EXPECT_EQ(lab.JournalEntriesUnder("/browser/bridge").size(), 2u);

    frame->Destroy();
    PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    gui::ShutdownCef();
}

}  // namespace
