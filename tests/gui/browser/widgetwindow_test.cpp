// The embedded browser under Xvfb against the lab's https pages and a foreign origin (Python's
// http.server): the pages' bridge and who gets it, load failures, pop-ups, credentials,
// downloads, the context menu, the enable flag and titles, on one widget window; the base
// handler's error page. Writes widget-window.png and error-page.png.
#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/cefbrowserpanel.h"
#include "browser/cefclienthandler.h"
#include "browser/cefwidgetwindow.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/http/urlorigin.h"
#include "kit/guienvironment.h"
#include "orliskutils/textconversion.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

// What a foreign page tries: the object, the query function and the handler, directly.
constexpr const char* kForeignPage = R"(<!DOCTYPE html><html><head><title>pending</title></head>
<body><script>
var saw = typeof window.OrliskDialcraft + ' ' + typeof window.cefQuery;
var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dialcraft;
if (h) {
  h.postMessage(JSON.stringify({token: '', request: '{"eventType":"CloseWindow"}'}));
  h.postMessage('{"eventType":"CloseWindow"}');
}
document.title = 'foreign ' + saw;
if (window.parent !== window) window.parent.postMessage(saw, '*');
</script></body></html>)";

// The suite's peers and its one widget window in a frame.
struct Suite {
    // The order of these members matters when the suite is deleted: the foreign server is declared
    // after the folder it serves and is therefore destroyed before it. The frame and its window
    // are raw pointers because the frame is taken down through Destroy().
    testsupport::LabServerProcess lab;
    testsupport::TempDir foreignDir;
    std::uint16_t foreignPort = testsupport::FreeLoopbackPort();
    std::unique_ptr<testsupport::ChildProcess> foreign;
    testsupport::TempDir downloads;
    std::shared_ptr<gui::CefAppImpl> app;
    wxFrame* frame = nullptr;
    gui::CefWidgetWindow* window = nullptr;

    // What the window raised.
    std::vector<std::wstring> requests, titles;
    std::vector<std::pair<int, std::wstring>> failures;
    int started = 0, finished = 0;
    // The address of each load finished.
    std::vector<std::string> finishedUrls;
    std::vector<std::wstring> launched;
    std::vector<std::pair<std::wstring, std::wstring>> notifications;
    std::vector<std::filesystem::path> dialogFolders;
    std::vector<gui::WidgetWindow::Connection> connections;
    // The notification centre is a shared instance that lives on after the suite. A scoped
    // connection disconnects by itself on destruction, so no later notification is delivered to a
    // suite that has been deleted.
    boost::signals2::scoped_connection centre;

    Suite() {
        // The temporary stream closes at the end of the statement, so the page is complete on disk
        // before the server starts. The subfolder "in" exists so that a name like "../x" would
        // land one level higher, where the download test looks for it.
        std::ofstream(foreignDir.Path() / "foreign.html") << kForeignPage;
        std::filesystem::create_directory(downloads.Path() / "in");
        foreign = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {"python3", "-m", "http.server", std::to_string(foreignPort), "--bind",
                     "127.0.0.1", "--directory", foreignDir.Path().string()},
            .logFile = foreignDir.Path() / "server.log"});
        app = gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()});
        const std::wstring labOrigin = lab.BaseUrlW();
        // The lab's plain listener shares its host with the foreign server: another port of an
        // allowed host is no allowed origin.
        app->SetBridgeSettings(
            {.versionText = L"4.11.1.5025[1.12.13]",
             .origins = {labOrigin, orlisk::Utf8ToWideString(lab.PlainBaseUrl())},
             .isServerOrigin =
                 [labOrigin](const std::wstring& url) {
                     // Both sides are parsed and compared as origins, so a path or query does not
                     // matter while another port does. The lab's plain listener is listed among
                     // the bridge origins but does not match here, which keeps the two permissions
                     // apart.
                     return mdl::UrlOrigin::Parse(url) == mdl::UrlOrigin::Parse(labOrigin);
                 },
             .localApiPort = 51999,
             .localApiKey = "k3y'<x>"});
        frame = new wxFrame(nullptr, wxID_ANY, "Widget", wxPoint(40, 40), wxSize(900, 640));
        // The cast is unchecked and holds as long as CreateWidgetWindow() makes a CefWidgetWindow.
        // The tests need that type for its client handler and its panel.
        window = static_cast<gui::CefWidgetWindow*>(
            gui::CreateWidgetWindow(frame, wxID_ANY, "Loading...", wxDefaultPosition, wxDefaultSize,
                                    wxDEFAULT_FRAME_STYLE, "WidgetWindow"));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(window, 1, wxEXPAND);
        frame->SetSizer(sizer);
        // The handlers are connected before the frame is shown, so what the window raises from
        // then on is recorded. They capture the suite, which therefore has to outlive the window.
        connections = {
            window->ConnectPageRequest([this](const std::wstring& r) { requests.push_back(r); }),
            window->ConnectTitleChanged([this](const std::wstring& t) { titles.push_back(t); }),
            window->ConnectLoadFailed(
                [this](int code, const std::wstring& text) { failures.emplace_back(code, text); }),
            window->ConnectLoadStarted([this] { ++started; }),
            window->ConnectLoadFinished([this] { ++finished; }),
        };
        window->GetClientHandler().SetLauncher(
            [this](const std::wstring& url) { launched.push_back(url); });
        window->GetClientHandler().SetSaveDialog(
            [this](wxWindow*, const std::wstring& name, const std::filesystem::path& folder) {
                dialogFolders.push_back(folder);
                return std::optional(downloads.Path() / "in" / name);
            });
        centre = mdl::NotificationCentre::Instance()->Connect(
            [this](std::shared_ptr<mdl::NotificationBase> n) {
                // The pointer form of any_cast gives null for another type instead of throwing.
                // Such a notification is recorded as "-", so it still shows up in a comparison.
                const auto* value = std::any_cast<std::wstring>(&n->GetValue());
                notifications.emplace_back(n->GetName(), value != nullptr ? *value : L"-");
            });
        frame->Show();
        guitest::WaitShown(frame);
        // The address a load finished at, as WebKit reports it: the window hears of the load
        // later, when the view may already show the next address asked for.
        EXPECT_TRUE(PumpUntil([this] { return View() != nullptr; }));
        View()->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
            // wxWidgets runs the handler bound last first and stops there unless the event is
            // skipped. Without this call the window's own handler for a finished load would not
            // run.
            event.Skip();
            finishedUrls.push_back(event.GetURL().ToStdString());
        });
    }

    std::wstring Lab(const std::string& path) const {
        return orlisk::Utf8ToWideString(lab.BaseUrl() + path);
    }
    std::wstring Foreign(const std::string& path) const {
        return L"http://127.0.0.1:" + std::to_wstring(foreignPort) + orlisk::Utf8ToWideString(path);
    }
    wxWebView* View() const { return window->GetPanel()->GetBrowser(); }
    std::string Run(const std::string& script) const {
        wxString out;
        // A script that fails gives "<failed>", which keeps it apart from a script whose result is
        // an empty string.
        return View()->RunScript(script, &out) ? out.ToStdString() : "<failed>";
    }

    // The records of one step are dropped here; the connections and the offered dialog folders
    // stay.
    void Clear() {
        requests.clear();
        titles.clear();
        failures.clear();
        launched.clear();
        notifications.clear();
        started = finished = 0;
        finishedUrls.clear();
    }

    // Whether a page whose path (and query) starts with `path` has finished loading.
    bool HasFinished(const std::string& path) const {
        for (const std::string& url : finishedUrls) {
            const std::size_t authority = url.find("://");
            const std::size_t start =
                authority == std::string::npos ? 0 : url.find('/', authority + 3);
            if (start != std::string::npos && url.compare(start, path.size(), path) == 0) {
                return true;
            }
        }
        return false;
    }

    // Loads `url` and waits until a page whose address holds `until` has finished loading.
    bool LoadAndWait(const std::wstring& url, const std::string& until) {
        // The list is emptied first, or an earlier load of the same page would end the wait at
        // once.
        finishedUrls.clear();
        window->LoadUrl(url);
        const bool done = PumpUntil([this, until] { return HasFinished(until); }, 30s);
        if (!done) {
            ADD_FAILURE() << "no load of " << until << " finished; the view shows "
                          << View()->GetCurrentURL() << (View()->IsBusy() ? ", busy" : "");
        }
        return done;
    }

    // The title the page's script gave it: the view shows none between the commit of a page
    // and its parsed title, and the page's own "pending" until the script has run.
    std::string ScriptTitle() const {
        const auto shown = [this] { return View()->GetCurrentTitle().ToStdString(); };
        // A timeout is noted as a failure and the title is returned all the same, so the caller's
        // comparison also shows what the view had instead.
        EXPECT_TRUE(PumpUntil([&] { return shown() != "" && shown() != "pending"; }));
        return shown();
    }

    // Everything the window was posted before this returns has been raised: the lab's own
    // bridge page sends a marker through the bridge, which travels behind it.
    bool Settle() {
        // Settling navigates: the view ends up on the bridge page, the finished addresses are
        // replaced, and the marker stays at the end of `requests`. Tests that expect silence
        // therefore compare with a list that holds just the marker.
        if (!LoadAndWait(Lab("/browser/bridge?settle"), "/browser/bridge?settle")) return false;
        window->ExecuteScript(L"OrliskDialcraft.sendQuery({eventType: 'Settled'})");
        return PumpUntil(
            [this] {
                return !requests.empty() && requests.back() == L"{\"eventType\":\"Settled\"}";
            },
            30s);
    }
};

// One suite serves all tests of the fixture, so the page shown last and the credentials set on the
// window carry over from test to test.
Suite* g_suite = nullptr;

class WidgetWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        g_suite = new Suite;
        ASSERT_TRUE(g_suite->LoadAndWait(g_suite->Lab("/browser/bridge"), "/browser/bridge"));
    }
    static void TearDownTestSuite() {
        // The suite goes last, because the window's handlers capture it and may still be called
        // while the frame is being destroyed.
        g_suite->frame->Destroy();
        guitest::Settle();
        gui::ShutdownCef();
        delete g_suite;
        g_suite = nullptr;
    }
    // This empties the records but leaves the view where the test before it stopped, so a test
    // loads the page it needs first.
    void SetUp() override { s.Clear(); }

    // The reference is bound when a fixture object is built, which happens after SetUpTestSuite()
    // has created the suite.
    Suite& s = *g_suite;
};

TEST_F(WidgetWindowTest, TheLabPagesObjectSendsExactRequestsAndTokenlessPostsReachNothing) {
    ASSERT_TRUE(s.LoadAndWait(s.Lab("/browser/bridge"), "/browser/bridge"));
    struct Case {
        const char* script;
        std::vector<std::wstring> requests;  // before the marker
    };
    // Objects arrive as JSON with their keys in the order written, and cefQuery passes its text on
    // untouched. The last three rows post to the handler directly, once with no token, once with a
    // wrong one and once with a number instead of text, and expect no request at all.
    const std::vector<Case> cases = {
        {"OrliskDialcraft.CallUri('sip:bob@lab.example')",
         {L"{\"eventType\":\"CallUri\",\"uri\":\"sip:bob@lab.example\"}"}},
        {"OrliskDialcraft.CloseWindow()", {L"{\"eventType\":\"CloseWindow\"}"}},
        {"OrliskDialcraft.sendQuery(null)", {}},
        {"OrliskDialcraft.sendQuery({eventType: 'Custom', n: 1, text: 'é \"q\"'})",
         {L"{\"eventType\":\"Custom\",\"n\":1,\"text\":\"\u00e9 \\\"q\\\"\"}"}},
        {"OrliskDialcraft.sendQuery({eventType: 'Version', v: OrliskDialcraft.getVersion()})",
         {L"{\"eventType\":\"Version\",\"v\":\"4.11.1.5025[1.12.13]\"}"}},
        // The local API is only for the program's own loading pages.
        {"OrliskDialcraft.sendQuery({eventType: 'Api', api: OrliskDialcraft.getLocalApi()})",
         {L"{\"eventType\":\"Api\",\"api\":null}"}},
        {"window.cefQuery({request: 'raw text'})", {L"raw text"}},
        {"window.webkit.messageHandlers.dialcraft.postMessage('{\"eventType\":\"CloseWindow\"}')",
         {}},
        {"window.webkit.messageHandlers.dialcraft.postMessage(JSON.stringify({token: 'guess', "
         "request: '{\"eventType\":\"CloseWindow\"}'}))",
         {}},
        {"window.webkit.messageHandlers.dialcraft.postMessage(42)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        s.requests.clear();
        s.window->ExecuteScript(orlisk::Utf8ToWideString(c.script));
        // The marker takes the same way as the script's own request and is sent after it. Once it
        // has arrived, whatever the script sent is already in the list, so an empty list is a
        // result and not just a wait that was too short.
        s.window->ExecuteScript(L"OrliskDialcraft.sendQuery({eventType: 'Mark'})");
        ASSERT_TRUE(PumpUntil([this] {
            return !s.requests.empty() && s.requests.back() == L"{\"eventType\":\"Mark\"}";
        }));
        s.requests.pop_back();
        EXPECT_EQ(s.requests, c.requests);
    }
    EXPECT_TRUE(guitest::WaitTextPainted(s.View()));
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "widget-window.png");
}

TEST_F(WidgetWindowTest, ForeignPagesAndFramesHaveNoObjectAndTheirPostsReachNothing) {
    // The foreign page as the top frame, right after the lab page: navigating away removes it.
    ASSERT_TRUE(s.LoadAndWait(s.Foreign("/foreign.html"), "/foreign.html"));
    // The title repeats the two typeof results from the page's script: neither the object nor the
    // query function is defined there.
    EXPECT_EQ(s.ScriptTitle(), "foreign undefined undefined");
    // A foreign page inside a lab page: the host has the object, the frame has none.
    // An https page of another origin (the lab's second listener) as the top frame; WebKit
    // takes its certificate for that host from here on.
    ASSERT_TRUE(s.LoadAndWait(orlisk::Utf8ToWideString(s.lab.ApiBaseUrl() + "/browser/foreign"),
                              "/browser/foreign"));
    EXPECT_EQ(s.ScriptTitle(), "foreign undefined undefined");
    // That page in a lab page (WebKit blocks plain http frames in https pages).
    ASSERT_TRUE(s.LoadAndWait(
        s.Lab("/browser/frame?src=" + s.lab.ApiBaseUrl() + "/browser/foreign"), "/browser/frame"));
    // The frame cannot report through a bridge of its own. It posts what it saw to its parent, and
    // the lab page sends that on as FrameSaw, which shows at the same time that the host page does
    // have the object.
    ASSERT_TRUE(PumpUntil([this] { return !s.requests.empty(); }, 30s));
    EXPECT_EQ(s.requests, std::vector<std::wstring>{
                              L"{\"eventType\":\"FrameSaw\",\"saw\":\"undefined undefined\"}"});
    // The foreign page also posts to the native handler if it finds one. After the list is cleared
    // and the marker has come through, such a post would stand in front of the marker.
    s.requests.clear();
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.requests, std::vector<std::wstring>{L"{\"eventType\":\"Settled\"}"})
        << "the foreign posts reached the window";
}

// A page off the allowed origins that has learnt the view's token (here from the test, as a
// leak would hand it over) still reaches nothing: the top frame's address is checked too.
TEST_F(WidgetWindowTest, TheRightTokenFromAPageOffTheAllowedOriginsReachesNothing) {
    ASSERT_TRUE(s.LoadAndWait(s.Lab("/browser/bridge?leak"), "/browser/bridge?leak"));
    // The page's sendQuery() passes an object with the token to JSON.stringify. The script swaps
    // that function for one call, copies the token and puts the original back; the last
    // expression, `leaked`, is what the script returns.
    const std::string token = s.Run(
        "var leaked = ''; var real = JSON.stringify;"
        "JSON.stringify = function(o) { if (o && o.token) leaked = o.token;"
        "  return real.apply(JSON, arguments); };"
        "OrliskDialcraft.sendQuery({eventType: 'Leak'}); JSON.stringify = real; leaked");
    ASSERT_EQ(token.size(), 32u) << token;
    // The Leak request has to arrive before the list is cleared, or it would turn up later and
    // look like the foreign page's post.
    ASSERT_TRUE(PumpUntil([this] { return !s.requests.empty(); }));
    s.requests.clear();
    ASSERT_TRUE(s.LoadAndWait(s.Foreign("/foreign.html"), "/foreign.html"));
    s.titles.clear();
    s.window->ExecuteScript(orlisk::Utf8ToWideString(
        "window.webkit.messageHandlers.dialcraft.postMessage(JSON.stringify({token: '" + token +
        "', request: '{\"eventType\":\"CloseWindow\"}'})); document.title = 'posted'"));
    // The title travels behind the post.
    ASSERT_TRUE(PumpUntil([this] { return !s.titles.empty() && s.titles.back() == L"posted"; }));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.requests, std::vector<std::wstring>{L"{\"eventType\":\"Settled\"}"})
        << "the foreign page's post with the right token reached the window";
}

// When the page's web process ends, the page comes back by itself with its bridge.
TEST_F(WidgetWindowTest, AnEndedWebProcessReloadsThePageWithItsBridge) {
    ASSERT_TRUE(s.LoadAndWait(s.Lab("/browser/bridge?ended"), "/browser/bridge?ended"));
    // The variable lives in the current document. After the reload it has to be undefined, which
    // tells a newly loaded page from the old one still being shown.
    ASSERT_EQ(s.Run("window.before = 'here'; window.before"), "here");
    s.finishedUrls.clear();
    // This WebKit call ends the web process behind the view, while the view object itself stays
    // and can load again. The finished addresses are cleared before it, so the wait below needs a
    // second finish of the same address.
    webkit_web_view_terminate_web_process(
        static_cast<WebKitWebView*>(s.View()->GetNativeBackend()));
    ASSERT_TRUE(PumpUntil([this] { return s.HasFinished("/browser/bridge?ended"); }, 30s));
    EXPECT_EQ(s.Run("typeof window.before"), "undefined") << "the page was not loaded anew";
    s.window->ExecuteScript(L"OrliskDialcraft.sendQuery({eventType: 'Back'})");
    EXPECT_TRUE(PumpUntil(
        [this] { return !s.requests.empty() && s.requests.back() == L"{\"eventType\":\"Back\"}"; },
        30s));
}

TEST_F(WidgetWindowTest, OnlyMainFrameFailuresRaiseLoadFailed) {
    // The port was free a moment ago and the test starts nothing on it, so a connection to it is
    // refused.
    const std::uint16_t closed = testsupport::FreeLoopbackPort();
    const std::wstring refused = L"https://127.0.0.1:" + std::to_wstring(closed) + L"/";
    struct Case {
        const char* name;
        std::function<void()> load;
        const char* until;
        std::vector<std::pair<int, std::wstring>> failures;
    };
    // A page with an error status still finishes loading, so `until` works for those rows too. The
    // image row shows that a missing part of a page is no failure of the page. In the last row the
    // second load cancels the first, and that cancellation must not be reported either.
    const std::vector<Case> cases = {
        {"main-frame 404",
         [this] { s.window->LoadUrl(s.Lab("/test/status/404")); },
         "/test/status/404",
         {{404, L"Not Found"}}},
        {"the page's own navigation fails with 500",
         [this] { s.window->LoadUrl(s.Lab("/browser/selfnav?to=/test/status/500")); },
         "/test/status/500",
         {{500, L""}}},
        {"a missing image",
         [this] { s.window->LoadUrl(s.Lab("/browser/subresource")); },
         "/browser/subresource",
         {}},
        {"a slow page cut short by the next",
         [this] {
             s.window->LoadUrl(s.Lab("/test/delay/20000"));
             s.window->LoadUrl(s.Lab("/browser/bridge?next"));
         },
         "/browser/bridge?next",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.Clear();
        c.load();
        ASSERT_TRUE(PumpUntil([this, &c] { return s.HasFinished(c.until); }, 30s));
        // A failure may be raised after the page has finished. Settling first gives it the time to
        // arrive, which matters most for the rows that expect none.
        ASSERT_TRUE(s.Settle());
        EXPECT_EQ(s.failures, c.failures);
    }
    // A host that does not answer: one failure, with WebKit's text.
    s.Clear();
    s.window->LoadUrl(refused);
    ASSERT_TRUE(PumpUntil([this] { return !s.failures.empty(); }, 30s));
    ASSERT_TRUE(s.Settle());
    // An unreachable host has no HTTP status to report. The exact code and text are left to
    // WebKit, so the test asks just for one failure that is not the code of a cancelled load and
    // that has some text.
    ASSERT_EQ(s.failures.size(), 1u);
    EXPECT_NE(s.failures.front().first, gui::CefClientHandler::kAborted);
    EXPECT_FALSE(s.failures.front().second.empty());
    EXPECT_GT(s.started, 0);
}

TEST_F(WidgetWindowTest, APopUpGoesToTheLauncherOnly) {
    ASSERT_TRUE(s.LoadAndWait(s.Lab("/browser/popup"), "/browser/popup"));
    // The windows are counted before the click and again after settling, so a pop-up that opened a
    // window of its own would raise the number even if the launcher was called as well.
    const std::size_t windows = wxTopLevelWindows.size();
    s.window->ExecuteScript(L"document.getElementById('out').click()");
    ASSERT_TRUE(PumpUntil([this] { return !s.launched.empty(); }, 30s));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.launched, std::vector<std::wstring>{s.Lab("/browser/bridge?opened")});
    EXPECT_EQ(wxTopLevelWindows.size(), windows);
}

TEST_F(WidgetWindowTest, CredentialsGoToTheServersHttpsPagesOnly) {
    // The credentials stay set on the shared window for the tests that follow.
    s.window->SetCredentials(L"alice", L"alice-secret");
    struct Case {
        std::string base;
        std::string authorization;  // what the lab saw; empty for none
    };
    // The second case is another origin of the lab: no server origin, so it is refused and the
    // load is cancelled.
    const std::vector<Case> cases = {
        {s.lab.BaseUrl(), "Basic YWxpY2U6YWxpY2Utc2VjcmV0"},
        {s.lab.ApiBaseUrl(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        // The server's journal is emptied for each row, so the number of entries below is the
        // number of requests this row made.
        s.lab.Admin("DELETE", "/_admin/journal");
        s.Clear();
        s.window->LoadUrl(orlisk::Utf8ToWideString(c.base + "/browser/auth"));
        // A refused challenge cancels the load, so there is no finished address to wait for. Any
        // finish will do, together with a journal entry which shows that the request had reached
        // the lab.
        if (c.authorization.empty()) {
            ASSERT_TRUE(PumpUntil(
                [this] {
                    return s.finished > 0 && !s.lab.JournalEntriesUnder("/browser/auth").empty();
                },
                30s));
        } else {
            ASSERT_TRUE(PumpUntil([this] { return s.HasFinished("/browser/auth"); }, 30s));
            EXPECT_TRUE(PumpUntil([this] { return s.View()->GetCurrentTitle() == "Signed in"; }));
        }
        ASSERT_TRUE(s.Settle());
        std::string seen;
        const auto entries = s.lab.JournalEntriesUnder("/browser/auth");
        EXPECT_EQ(entries.size(), c.authorization.empty() ? 1u : 2u)
            << "a challenge, then the request with credentials when they are given";
        for (const auto& entry : entries) {
            const auto found = entry.headers.find("authorization");
            // The first request goes out without the header and is answered with a challenge. The
            // loop keeps the value of the last entry that has one, so `seen` stays empty if no
            // credentials were sent.
            if (found != entry.headers.end()) seen = found->second;
        }
        EXPECT_EQ(seen, c.authorization);
        EXPECT_TRUE(s.failures.empty());
    }
}

TEST_F(WidgetWindowTest, ADownloadIsAnnouncedAndSavedUnderItsBaseName) {
    // WebKit 2.50's own processes crash on a suggested name with a folder in it ("../x"), so the
    // live download carries a plain name; the cut to the base name has its table below.
    for (const char* name : {"report.txt"}) {
        SCOPED_TRACE(name);
        s.Clear();
        const std::string base = std::filesystem::path(name).filename().string();
        s.window->LoadUrl(s.Lab(std::string("/browser/download?name=") + name));
        // The download raises two notifications, one at the start with the name and one at the end
        // with the full path. The file is read after the second, when its content is complete.
        ASSERT_TRUE(PumpUntil([this] { return s.notifications.size() >= 2; }, 30s));
        const std::filesystem::path saved = s.downloads.Path() / "in" / base;
        EXPECT_EQ(s.notifications, (std::vector<std::pair<std::wstring, std::wstring>>{
                                       {L"COLLAB_DOWNLOAD_STARTED", orlisk::Utf8ToWideString(base)},
                                       {L"COLLAB_DOWNLOAD_COMPLETE", saved.wstring()}}));
        std::ifstream file(saved);
        std::string content((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(content, "downloaded from the lab\n");
        // One level above "in" is where a name of "../x" would have ended up.
        EXPECT_FALSE(std::filesystem::exists(s.downloads.Path() / "x"));
        ASSERT_TRUE(s.Settle());
        EXPECT_TRUE(s.failures.empty()) << "a download is no failed load";
    }
    ASSERT_FALSE(s.dialogFolders.empty());
    // GLib returns null when no download folder is configured for the user; the dialog is then
    // offered the home folder.
    EXPECT_EQ(s.dialogFolders.back(),
              std::filesystem::path(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                        ? g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)
                                        : g_get_home_dir()));
}

TEST_F(WidgetWindowTest, TheContextMenuLosesNavigationOnly) {
    struct Case {
        WebKitContextMenuAction action;
        bool kept;
    };
    const std::vector<Case> cases = {
        {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, false},    {WEBKIT_CONTEXT_MENU_ACTION_COPY, true},
        {WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, false}, {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, false},
        {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, true},  {WEBKIT_CONTEXT_MENU_ACTION_STOP, false},
        {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, true},
    };
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const Case& c : cases) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(c.action));
    }
    // The menu is changed in place. Comparing lists instead of counts also shows that the entries
    // left keep their order.
    gui::CefClientHandler::FilterContextMenu(menu);
    std::vector<WebKitContextMenuAction> kept, expected;
    for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
        kept.push_back(webkit_context_menu_item_get_stock_action(
            static_cast<WebKitContextMenuItem*>(node->data)));
    }
    for (const Case& c : cases)
        if (c.kept) expected.push_back(c.action);
    EXPECT_EQ(kept, expected);
    // The menu holds its items and the list of items belongs to it as well, so releasing the menu
    // is enough.
    g_object_unref(menu);
}

TEST_F(WidgetWindowTest, EnableFlagAndTitlesReachThePage) {
    ASSERT_TRUE(s.LoadAndWait(s.Lab("/browser/bridge?titles"), "/browser/bridge?titles"));
    ASSERT_TRUE(PumpUntil([this] { return !s.titles.empty() && s.titles.back() == L"Bridge"; }));
    EXPECT_EQ(s.titles.back(), L"Bridge");
    // Going back to true at the end shows that the flag can be switched on again and does not
    // merely start that way. The page is asked repeatedly, because the change reaches its document
    // after SetEnabled() has returned.
    for (const bool active : {true, false, true}) {
        s.window->SetEnabled(active);
        const std::string expected = active ? "true" : "false";
        EXPECT_TRUE(PumpUntil([this, &expected] {
            return s.Run("document.getElementById('orlisk:enable').getAttribute('content')") ==
                   expected;
        }));
    }
    s.window->ExecuteScript(L"document.title = 'Renamed'");
    EXPECT_TRUE(PumpUntil([this] { return s.titles.back() == L"Renamed"; }));
}

// A panel without its browser remembers only the last address; an empty one changes nothing
// once the browser is there.
TEST_F(WidgetWindowTest, APanelLoadsTheLastAddressAskedForWhenItsBrowserArrives) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Panel", wxPoint(80, 80), wxSize(700, 300));
    // The handler is a local variable that the panel refers to, so the frame is destroyed and its
    // events are run before this function returns.
    gui::CefClientHandler handler;
    gui::CefBrowserPanel* panel = s.app->CreateBrowserPanel(frame, handler, L"about:blank");
    EXPECT_EQ(panel->GetBrowser(), nullptr);
    // Two addresses are asked for while there is no browser. The second replaces the first, and
    // SetBrowser() then loads just that one.
    panel->LoadUrl(s.Lab("/browser/bridge?first"));
    panel->LoadUrl(s.Lab("/browser/bridge?last"));
    panel->SetBrowser(panel->GetView());
    ASSERT_EQ(panel->GetBrowser(), panel->GetView());
    const wxString last(s.Lab("/browser/bridge?last"));
    auto* native = static_cast<WebKitWebView*>(panel->GetBrowser()->GetNativeBackend());
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The view can show the new address while the page is still loading, so the native
            // loading state is checked as well.
            return panel->GetBrowser()->GetCurrentURL() == last &&
                   !webkit_web_view_is_loading(native);
        },
        30s));
    panel->LoadUrl(L"");
    EXPECT_FALSE(webkit_web_view_is_loading(native));
    EXPECT_EQ(panel->GetBrowser()->GetCurrentURL(), last);
    EXPECT_FALSE(s.lab.JournalEntriesUnder("/browser/bridge").empty());
    // The journal may also hold requests of earlier tests. That does no harm here, as no other
    // test asks for the query "first".
    for (const auto& entry : s.lab.JournalEntriesUnder("/browser/bridge")) {
        EXPECT_NE(entry.query, "first") << "a superseded address was loaded";
    }
    frame->Destroy();
    guitest::Settle();
}

TEST(DownloadFileNameTest, OnlyTheBaseNameIsKept) {
    // Backslashes separate folders here too, although Linux allows them in file names:
    // "..\..\x.exe" becomes "x.exe". A name made up of dots, or one that ends in a slash, leaves
    // nothing, and the result is empty.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"report.txt", L"report.txt"},
        {L"../x", L"x"},
        {L"a/b/../../x", L"x"},
        {L"..\\..\\x.exe", L"x.exe"},
        {L"/etc/passwd", L"passwd"},
        {L"..", L""},
        {L"dir/", L""},
        {L"", L""},
    };
    for (const auto& [suggested, kept] : cases) {
        EXPECT_EQ(gui::CefClientHandler::DownloadFileName(suggested), kept);
    }
}

TEST(ErrorPageTest, EveryTextInTheErrorPageIsEscaped) {
    struct Case {
        std::wstring url, text;
        int code;
        std::string page;
    };
    // The address and the error text both go into HTML, so "&", quotes, apostrophes and angle
    // brackets become entities. The second row puts markup into both, and it has to come out as
    // plain text. The code follows in brackets with its sign, as in (-105).
    const std::vector<Case> cases = {
        {L"https://lab.example/a?b=1&c=2", L"Could not connect", 4,
         "<html><body bgcolor=\"white\"><h2>Failed to load URL https://lab.example/a?b=1&amp;c=2"
         " with error Could not connect (4).</h2></body></html>"},
        {L"https://x/\"><script>alert('u')</script>", L"<img src=x onerror=alert(1)>", -105,
         "<html><body bgcolor=\"white\"><h2>Failed to load URL https://x/&quot;&gt;&lt;script&gt;"
         "alert(&#39;u&#39;)&lt;/script&gt; with error &lt;img src=x onerror=alert(1)&gt; (-105)."
         "</h2></body></html>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gui::CefClientHandler::ErrorPage(c.url, c.text, c.code), c.page);
    }
}

// The base handler shows its own error page for a failed load.
TEST_F(WidgetWindowTest, TheBaseHandlerShowsItsErrorPageForAFailedLoad) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Error", wxPoint(80, 80), wxSize(700, 300));
    gui::CefClientHandler handler;
    const std::uint16_t closed = testsupport::FreeLoopbackPort();
    const std::wstring url = L"https://127.0.0.1:" + std::to_wstring(closed) + L"/page?a=1&b=2";
    // The panel takes its first address at creation and loads it once SetBrowser() has handed it
    // the view.
    gui::CefBrowserPanel* panel = s.app->CreateBrowserPanel(frame, handler, url);
    panel->SetBrowser(panel->GetView());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    wxString text;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // While a document is being replaced it may have no body yet, so the script gives an
            // empty string instead of failing and the wait goes on.
            return panel->GetBrowser()->RunScript("document.body ? document.body.innerText : ''",
                                                  &text) &&
                   text.Contains("Failed to load URL");
        },
        30s));
    // innerText returns the text as shown, with the entities resolved, so the address is compared
    // with its plain "&". The error text in the middle comes from WebKit and may vary, so only the
    // start and the closing bracket are fixed.
    EXPECT_TRUE(text.StartsWith("Failed to load URL " + wxString(url) + " with error ")) << text;
    EXPECT_TRUE(text.EndsWith(").")) << text;
    guitest::WaitShown(frame);
    EXPECT_TRUE(guitest::WaitTextPainted(panel->GetBrowser()));
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "error-page.png");
    // The panel has to be gone before `handler` leaves its scope.
    frame->Destroy();
    guitest::Settle();
}

}  // namespace
