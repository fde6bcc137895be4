// The program's own pages (its local web server, serving the program's page folder) in the
// embedded browser beside a foreign site (tests/core/engine/webserver/foreignsite.py) whose pages
// have the bridge, as a provisioned widget's do: only the program's loading pages learn the local
// API's key, and a foreign page can lead the browser into none of the program's pages, by
// navigation, redirect or frame, so it can neither read the key nor place a call from there.
// Writes own-pages.png.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include "browser/cefappimpl.h"
#include "browser/cefbrowserpanel.h"
#include "browser/cefclienthandler.h"
#include "browser/cefwidgetwindow.h"
#include "browser/pagescript.h"
#include "engine/webserver/httpserver.h"
#include "kit/guienvironment.h"
#include "orliskutils/textconversion.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

std::string Site(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

class OwnPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        mdl::webserver::HttpServerSettings settings;
        settings.port = testsupport::FreeLoopbackPort();
        settings.address = L"127.0.0.1";
        settings.documentRoot = std::filesystem::path(DIALCRAFT_WEBAPPS_DIR).wstring();
        settings.keyFolder = keys.Path();
        server = mdl::webserver::HttpServer::Create(settings);
        port = server->Start();
        ASSERT_NE(port, 0);
        key = LocalApiKey::Read(keys.Path());
        own = Site(port);
        foreign = Site(foreignPort);
        site = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {"/usr/bin/python3", FOREIGNSITE_SCRIPT, std::to_string(foreignPort),
                     own + "/loading.html?message=foreign"},
            .logFile = logs.Path() / "site.log",
            .outputFile = logs.Path() / "site.out"});
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                return testsupport::RunCommand(
                           {"curl", "-sf", "-o", "/dev/null", foreign + "/sdk.js"})
                    .Succeeded();
            },
            20s))
            << site->LogTail();
        server->SetCollaborationLibrary(foreign + "/sdk.js");
        // The foreign site has the bridge, as a provisioned widget's server does.
        gui::InitializeCef()->SetBridgeSettings(
            {.versionText = L"4.11.1.5025[1.12.13]",
             .origins = {orlisk::Utf8ToWideString(own), orlisk::Utf8ToWideString(foreign)},
             .isServerOrigin = {},
             .localApiPort = port,
             .localApiKey = key});
        frame = new wxFrame(nullptr, wxID_ANY, "Own pages", wxPoint(40, 40), wxSize(800, 600));
        window = static_cast<gui::CefWidgetWindow*>(
            gui::CreateWidgetWindow(frame, wxID_ANY, "Loading...", wxDefaultPosition, wxDefaultSize,
                                    wxDEFAULT_FRAME_STYLE, "WidgetWindow"));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(window, 1, wxEXPAND);
        frame->SetSizer(sizer);
        requests =
            window->ConnectPageRequest([this](const std::wstring& r) { asked.push_back(r); });
        frame->Show();
        guitest::WaitShown(frame);
        ASSERT_TRUE(PumpUntil([this] { return View() != nullptr; }));
        View()->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
            event.Skip();
            finished.push_back(event.GetURL().ToStdString());
        });
        View()->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
            event.Skip();
            failed.push_back(event.GetURL().ToStdString());
        });
    }

    void TearDown() override {
        if (frame != nullptr) frame->Destroy();
        guitest::Settle();
        gui::ShutdownCef();
    }

    wxWebView* View() const { return window->GetPanel()->GetBrowser(); }
    std::string Run(const std::string& script) const {
        return webtabtest::PageScript(View(), script).value_or("<failed>");
    }
    bool Finished(const std::string& address) const {
        return std::find(finished.begin(), finished.end(), address) != finished.end();
    }
    // Loads `address` as the program does and waits for its end, or for the failure that the
    // program's own pages bring to a load led into them from outside.
    bool Load(const std::string& address, const std::string& until) {
        finished.clear();
        failed.clear();
        window->LoadUrl(orlisk::Utf8ToWideString(address));
        return PumpUntil([&] { return Finished(until) || !failed.empty(); }, 30s);
    }
    bool OnOwnServer() const { return View()->GetCurrentURL().ToStdString().starts_with(own); }

    testsupport::TempDir keys, logs;
    std::shared_ptr<mdl::webserver::HttpServer> server;
    std::uint16_t port = 0;
    std::uint16_t foreignPort = testsupport::FreeLoopbackPort();
    std::string key, own, foreign;
    std::unique_ptr<testsupport::ChildProcess> site;
    wxFrame* frame = nullptr;
    gui::CefWidgetWindow* window = nullptr;
    gui::WidgetWindow::Connection requests;
    std::vector<std::wstring> asked;
    std::vector<std::string> finished, failed;
};

TEST_F(OwnPagesTest, OnlyTheProgramsLoadingPagesLearnTheLocalApi) {
    const std::string api = "{\"port\":" + std::to_string(port) + ",\"key\":\"" + key + "\"}";
    struct Case {
        std::string address;
        std::string localApi;
    } const cases[] = {
        {own + "/loading.html?message=wait", api}, {own + "/loadingcollab.html?message=wait", api},
        {own + "/clip.html?binder_id=b1", "null"}, {own + "/timeline.html", "null"},
        {foreign + "/plain.html", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(Load(c.address, c.address));
        ASSERT_TRUE(failed.empty());
        EXPECT_EQ(Run("typeof OrliskDialcraft"), "object");
        EXPECT_EQ(Run("JSON.stringify(OrliskDialcraft.getLocalApi())"), c.localApi);
        // Nor can the key be read from the bridge's source text.
        const bool holdsKey = c.localApi != "null";
        EXPECT_EQ(Run("String(OrliskDialcraft.getLocalApi).indexOf('" + key + "') >= 0"),
                  holdsKey ? "true" : "false");
    }
    EXPECT_TRUE(guitest::WaitTextPainted(View()));
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "own-pages.png");
}

TEST_F(OwnPagesTest, AForeignPageLeadsTheBrowserIntoNoneOfTheProgramsPages) {
    // A redirect of the program's own load: the browser stops at the foreign hop.
    ASSERT_TRUE(Load(foreign + "/redirect", own + "/loading.html?message=foreign"));
    EXPECT_FALSE(failed.empty());
    for (const std::string& address : finished) EXPECT_FALSE(address.starts_with(own)) << address;
    EXPECT_FALSE(OnOwnServer());

    // A frame: it stays empty, and so it stays the foreign page's own.
    ASSERT_TRUE(Load(foreign + "/frame.html", foreign + "/frame.html"));
    EXPECT_EQ(Run("document.querySelector('iframe').contentWindow.location.href"), "about:blank");

    // The page's own navigation: the attempt is made while the page loads, and the program's
    // next load comes after it.
    ASSERT_TRUE(Load(foreign + "/navigate.html", foreign + "/navigate.html"));
    ASSERT_TRUE(Load(foreign + "/plain.html", foreign + "/plain.html"));
    for (const std::string& address : finished) EXPECT_FALSE(address.starts_with(own)) << address;

    // Through all this no request reached the window, and the program's own pages still open.
    EXPECT_TRUE(asked.empty());
    ASSERT_TRUE(Load(own + "/loading.html?message=back", own + "/loading.html?message=back"));
    EXPECT_TRUE(OnOwnServer());
}

// The decision itself, as WebKit asks it for every frame's navigations: the program's own pages
// are entered by the program's load or from another of them, never from a foreign page or hop.
TEST_F(OwnPagesTest, TheProgramsPagesAreEnteredOnlyByTheProgramOrFromThemselves) {
    gui::CefClientHandler& handler = window->GetClientHandler();
    const std::string page = own + "/clip.html?x=1";
    // Shown: the foreign page the test loaded.
    ASSERT_TRUE(Load(foreign + "/plain.html", foreign + "/plain.html"));
    struct Step {
        const char* name;
        std::vector<std::string> expect;  // the program's loads announced first
        std::string target;
        bool redirect;
        bool allowed;
    } const steps[] = {
        {"a foreign page's navigation", {}, page, false, false},
        {"a foreign hop's redirect", {}, foreign + "/hop", false, true},
        {"its redirect into the program's pages", {}, page, true, false},
        {"the program's load", {own + "/clip.html?x=2"}, page, false, true},
        {"a redirect after it, within the program's pages", {}, own + "/loading.html", true, true},
        {"another foreign page", {}, foreign + "/plain.html", false, true},
        {"the program's announced load, met once", {}, own + "/clip.html?x=3", false, false},
        // A stand-in page and the same page with a new message, the second asked before WebKit
        // decided the first.
        {"the first of two loads of one page asked in a row",
         {own + "/loadingcollab.html?message=a", own + "/loadingcollab.html?message=b"},
         own + "/loadingcollab.html?message=a",
         false,
         true},
        {"the second of them", {}, own + "/loadingcollab.html?message=b", false, true},
        {"a load asked after one WebKit never decided",
         {own + "/loading.html?message=cut", own + "/timeline.html"},
         own + "/timeline.html",
         false,
         true},
        {"the load it cut short, met with it", {}, own + "/loading.html?message=cut", false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        for (const std::string& load : s.expect) handler.ExpectLoad(orlisk::Utf8ToWideString(load));
        EXPECT_EQ(handler.MayNavigate(s.target, s.redirect), s.allowed);
    }
}

}  // namespace
