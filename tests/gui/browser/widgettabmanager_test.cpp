// The web tabs a view's notebook adds under Xvfb: which tabs the configuration makes, their
// rebuilding and removal, "COLLAB_ACTIVATE_TAB", and the collaboration tabs' managers on
// recording widget windows under virtual time (credentials, page addresses, renewal, the unread
// notice whose click brings the tab forward). Writes chats-tab.png.
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include "browser/browsermodule.h"
#include "browser/cefappimpl.h"
#include "browser/collaborationmanager.h"
#include "browser/collaborationtabpage.h"
#include "browser/collaborationunreadmessagenotificanhandler.h"
#include "browser/deferredwidgettabs.h"
#include "browser/ibrowsermodule.h"
#include "browser/kolvexmanager.h"
#include "browser/kolvextabpage.h"
#include "browser/pagescript.h"
#include "browser/webtabkit.h"
#include "browser/widgettabmanager.h"
#include "browser/widgettabpage.h"
#include "desktop/clockpreference.h"
#include "engine/calls/ialerthandler.h"
#include "engine/core/imoxtra.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "engine/core/signoutreason.h"
#include "engine/core/useraccountevent.h"
#include "engine/webserver/httpserver.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "platform/timezones.h"
#include "presence/ziruderitem.h"
#include "presence/ziruderlistitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "presence/ziruderwindow.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/linkbutton.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using mdl::moxtra::IMoxtra;
using webtabtest::Query;
using webtabtest::RecordingWindow;

constexpr int kServerPort = 51999;
const std::wstring kServerBase = L"http://127.0.0.1:51999";

// The account's collaboration credentials as the test answers them: counts the fetches asked
// for and hands the listeners the result the test gives.
class ScriptedMoxtra final : public IMoxtra {
public:
    boost::signals2::connection ConnectResult(ResultSlot slot) override {
        return results_.connect(std::move(slot));
    }
    bool IsFetching() const override { return false; }
    void Fetch() override { ++fetches; }
    bool HasAccessToken() const override { return false; }
    mdl::moxtra::AccessToken GetAccessToken() const override { return {}; }
    bool HasCredentials() const override { return false; }
    mdl::moxtra::Credentials GetCredentials() const override { return {}; }

    void Answer(const Result& result) { results_(nullptr, result); }
    // A good answer whose token lives `lifetime` seconds.
    void AnswerGood(int lifetime = 3600,
                    const std::wstring& library = L"https://collab.lab.test/sdk.js") {
        Result result;
        result.responseCode = 200;
        result.credentials = mdl::moxtra::Credentials{.clientId = L"lab-alice",
                                                      .clientSecret = L"secret",
                                                      .orgId = L"lab org",
                                                      .apiUrl = L"",
                                                      .appUrl = L"",
                                                      .jsUrl = library,
                                                      .wssUrl = L"",
                                                      .mode = L"sandbox"};
        result.accessToken = mdl::moxtra::AccessToken{.accessToken = L"tok&en#1",
                                                      .tokenType = L"bearer",
                                                      .scope = L"",
                                                      .expiresIn = lifetime};
        Answer(result);
    }

    int fetches = 0;

private:
    boost::signals2::signal<void(std::shared_ptr<IMoxtra>, const Result&)> results_;
};

// The user's sounds and attention requests, recorded.
class RecordingAlerts final : public mdl::IAlertHandler {
public:
    void StartAlertRing() override {}
    void StartAlertRingInCall() override {}
    void StopAlerts() override {}
    void ShowMainWindow(bool) override {}
    void RequestAttention() override { asked.push_back("attention"); }
    void PlayChatSound() override { asked.push_back("chat sound"); }
    void PlaySwoshSound() override {}
    void PlayHangupSound() override {}
    void PlayAutoAnswerSound() override {}
    void PlayBusySound() override {}
    void PlayConnectErrorSound(bool) override {}
    std::wstring GetAlertingSoundPath() override { return L""; }

    std::vector<std::string> asked;
};

// A provisioned configuration: the collaboration features, the Kolvex address and the widgets.
struct Provisioned {
    bool collaboration = false;
    bool kolvex = false;
    std::string kolvexUrl;
    std::vector<std::string> widgets;
};

std::string Document(const Provisioned& p) {
    const auto feature = [](const char* name, bool on) {
        return std::string("<feature><name>") + name + "</name><enabled>" +
               (on ? "true" : "false") + "</enabled></feature>";
    };
    std::string widgets;
    for (const std::string& url : p.widgets) widgets += "<widget url=\"" + url + "\"/>";
    return "<user-info><user-settings><user-id>al&amp;ice</user-id><locale><language>de"
           "</language><country>CH</country></locale><features>" +
           feature("collaboration", p.collaboration) + feature("kolvexCollaboration", p.kolvex) +
           "</features></user-settings><sip-server-settings><domain>lab.test</domain>"
           "</sip-server-settings><configuration-settings><kolvex-url>" +
           p.kolvexUrl +
           "</kolvex-url><set-presence-url>https://pbx.lab.test/api/presence</set-presence-url>"
           "<start-kolvex-url>https://meet.lab.test/start?a=1&amp;b=2</start-kolvex-url>"
           "</configuration-settings><widgets>" +
           widgets + "</widgets></user-info>";
}

// A view's notebook with a page of its own and the status card panel beside it; the web tabs
// come from the notebook's maker, as in the program, with recording windows.
class WebTabsTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        gui::InitializeCef()->SetBridgeSettings({.versionText = L"",
                                                 .origins = {},
                                                 .isServerOrigin = {},
                                                 .localApiPort = kServerPort,
                                                 .localApiKey = {}});
        services.callsTicket = L"CT/1+2";
        cardsPanel = new gui::ZiruDerPanel(registry, panel);
        sizer->Add(cardsPanel, 0, wxEXPAND);
        owner = new gui::AbstractPanel(panel, sizer, wxVERTICAL, wxBOTH);
        tabs = new gui::TabControl(owner);
        first = new gui::TabPage(tabs, L"Contacts", wxVERTICAL, L"CONTACTS_TAB_PAGE", L"", L"",
                                 wxBITMAP_TYPE_PNG);
        gui::TabControl::SetWidgetTabsMaker([this](gui::TabControl& control) {
            return std::make_unique<gui::WidgetTabManager>(control, Services());
        });
        ShowFrame();
    }
    void TearDown() override {
        FrameTest::TearDown();
        gui::TabControl::SetWidgetTabsMaker({});
        gui::ShutdownCef();
    }

    gui::WidgetTabServices Services() {
        return {.collaboration = [this]() -> IMoxtra* { return &moxtra; },
                .appSetting = [this](const std::wstring& key) { return appSettings[key]; },
                .alerts = [this]() -> mdl::IAlertHandler* { return &alerts; },
                .cards = registry,
                .collaborationLibrary = {},
                .windowFactory = [](wxWindow* parent) { return new RecordingWindow(parent); }};
    }
    // Provisions `p` and adds the web tabs.
    gui::WidgetTabManager& AddTabs(const Provisioned& p) {
        services.Provision(Document(p));
        tabs->AddWidgetTabs();
        return *dynamic_cast<gui::WidgetTabManager*>(tabs->GetWidgetTabs());
    }
    // The notebook's pages after its own, by page name.
    std::vector<std::wstring> WebTabs() const {
        std::vector<std::wstring> names;
        for (size_t i = 0; i < tabs->GetPageCount(); ++i)
            if (auto* page = dynamic_cast<gui::WidgetTabPage*>(tabs->GetPage(i)))
                names.push_back(page->GetPageName());
        return names;
    }
    // Whether `page` is the selected one, once the cards' deferred clicks have run.
    bool Shown(gui::TabPage* page) {
        loop.AdvanceBy(20ms);
        return tabs->GetCurrentTabPage() == page;
    }
    static RecordingWindow& WindowOf(gui::TabPage* page) {
        return *dynamic_cast<RecordingWindow*>(
            dynamic_cast<gui::WidgetTabPage*>(page)->GetPanel()->GetWindow());
    }
    static void Post(const std::wstring& name, std::any value) {
        mdl::NotificationCentre::Instance()->Post(
            std::make_shared<mdl::NotificationBase>(name, std::move(value)));
    }
    gui::LinkButton* Link(const std::wstring& label) const {
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems())
            for (wxWindow* child : row->GetChildren())
                if (auto* link = dynamic_cast<gui::LinkButton*>(child))
                    if (link->GetLabel() == label) return link;
        return nullptr;
    }

    testsupport::VirtualEventLoop loop;
    viewtest::TestViewServices services;
    ScriptedMoxtra moxtra;
    RecordingAlerts alerts;
    std::map<std::wstring, std::wstring> appSettings;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::ZiruDerPanel* cardsPanel = nullptr;
    gui::AbstractPanel* owner = nullptr;
    gui::TabControl* tabs = nullptr;
    gui::TabPage* first = nullptr;
};

TEST_F(WebTabsTest, TheConfigurationAndTheProgramsServerDecideWhichWebTabsAreMade) {
    struct Case {
        const char* name;
        Provisioned provisioned;
        int localPort;
        std::vector<std::wstring> tabs;
    };
    const std::vector<Case> cases = {
        {"an outside https Kolvex address: Kolvex, no Chats",
         {true, true, "https://kolvex.lab.test/", {}},
         kServerPort,
         {L"_MoxtraKolvex"}},
        {"collaboration alone, no Kolvex address: both",
         {true, false, "", {}},
         kServerPort,
         {L"_MoxtraCollab", L"_MoxtraKolvex"}},
        {"a Kolvex address of another scheme counts as none",
         {true, false, "ftp://kolvex.lab.test", {"https://w.lab.test/a"}},
         kServerPort,
         {L"_MoxtraCollab", L"_MoxtraKolvex", L"https://w.lab.test/a"}},
        {"Kolvex alone", {false, true, "", {}}, kServerPort, {L"_MoxtraKolvex"}},
        {"no server of the program: only the widgets, in their order",
         {true, true, "", {"https://w.lab.test/b", "https://w.lab.test/a"}},
         0,
         {L"https://w.lab.test/b", L"https://w.lab.test/a"}},
        {"nothing provisioned", {}, kServerPort, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::InitializeCef()->SetBridgeSettings({.versionText = L"",
                                                 .origins = {},
                                                 .isServerOrigin = {},
                                                 .localApiPort = c.localPort,
                                                 .localApiKey = {}});
        auto* control = new gui::TabControl(owner);
        new gui::TabPage(control, L"Contacts", wxVERTICAL, L"CONTACTS_TAB_PAGE", L"", L"",
                         wxBITMAP_TYPE_PNG);
        services.Provision(Document(c.provisioned));
        control->AddWidgetTabs();
        std::vector<std::wstring> made;
        for (size_t i = 1; i < control->GetPageCount(); ++i)
            made.push_back(dynamic_cast<gui::WidgetTabPage*>(control->GetPage(i))->GetPageName());
        EXPECT_EQ(made, c.tabs);
        EXPECT_EQ(control->GetPageText(0), "Contacts") << "the view's own page stays first";
        for (const std::wstring& name : c.tabs)
            EXPECT_NE(control->GetWidgetTabs()->FindTabPage(name), nullptr);
        control->Destroy();
        guitest::Pump(50ms);
    }
    EXPECT_EQ(loop.ActiveTimers(), 0u) << "a removed collaboration tab left a timer running";
}

TEST_F(WebTabsTest, ANewWidgetListOrCollaborationFeatureRebuildsTheTabsAndNothingElseDoes) {
    gui::WidgetTabManager& manager =
        AddTabs({true, false, "", {"https://w.lab.test/a", "https://w.lab.test/b"}});
    struct Case {
        const char* name;
        Provisioned provisioned;
        bool rebuilt;
        std::vector<std::wstring> tabs;
    };
    const std::vector<Case> cases = {
        {"the same configuration again",
         {true, false, "", {"https://w.lab.test/a", "https://w.lab.test/b"}},
         false,
         {L"_MoxtraCollab", L"_MoxtraKolvex", L"https://w.lab.test/a", L"https://w.lab.test/b"}},
        {"the widgets reordered",
         {true, false, "", {"https://w.lab.test/b", "https://w.lab.test/a"}},
         true,
         {L"_MoxtraCollab", L"_MoxtraKolvex", L"https://w.lab.test/b", L"https://w.lab.test/a"}},
        {"only the Kolvex address changed",
         {true, false, "https://kolvex.lab.test", {"https://w.lab.test/b", "https://w.lab.test/a"}},
         false,
         {L"_MoxtraCollab", L"_MoxtraKolvex", L"https://w.lab.test/b", L"https://w.lab.test/a"}},
        {"Kolvex switched on, with the outside address",
         {true, true, "https://kolvex.lab.test", {"https://w.lab.test/b", "https://w.lab.test/a"}},
         true,
         {L"_MoxtraKolvex", L"https://w.lab.test/b", L"https://w.lab.test/a"}},
        {"collaboration switched off, a widget gone",
         {false, true, "https://kolvex.lab.test", {"https://w.lab.test/b"}},
         true,
         {L"_MoxtraKolvex", L"https://w.lab.test/b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A mark on the Kolvex tab's window: a rebuilt tab has a new window without it.
        WindowOf(manager.FindTabPage(L"_MoxtraKolvex")).scripts.push_back(L"mark");
        const int fetches = moxtra.fetches;
        services.Provision(Document(c.provisioned));
        EXPECT_EQ(WebTabs(), c.tabs);
        const auto& scripts = WindowOf(manager.FindTabPage(L"_MoxtraKolvex")).scripts;
        EXPECT_EQ(std::find(scripts.begin(), scripts.end(), L"mark") == scripts.end(), c.rebuilt);
        EXPECT_EQ(moxtra.fetches > fetches, c.rebuilt) << "a rebuilt tab fetches credentials";
    }
}

TEST_F(WebTabsTest, SigningOutRemovesTheTabsUntilTheNextConfiguration) {
    gui::WidgetTabManager& manager = AddTabs({true, false, "", {"https://w.lab.test/a"}});
    const std::vector<std::wstring> all = {L"_MoxtraCollab", L"_MoxtraKolvex",
                                           L"https://w.lab.test/a"};
    struct Case {
        int type;
        std::optional<mdl::SignOutReason> reason;
        bool removed;
    };
    using R = mdl::SignOutReason;
    using E = mdl::UserAccountEvent;
    const std::vector<Case> cases = {
        {E::kCreated, std::nullopt, true},         {E::kIdle, R::kUserDisabled, true},
        {E::kIdle, R::kPasswordExpired, true},     {E::kIdle, R::kUserRequest, true},
        {E::kIdle, R::kConnectionLost, false},     {E::kIdle, std::nullopt, false},
        {E::kUnregistered, R::kUserRequest, true}, {E::kUnregistered, R::kPasswordExpired, false},
        {E::kRegistered, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " reason " +
                     (c.reason ? std::to_string(static_cast<int>(*c.reason)) : "none"));
        auto event = std::make_shared<E>(c.type);
        if (c.reason) {
            event->details = std::make_shared<mdl::UserAccountEventInfo>();
            event->details->leaveReason = static_cast<int>(*c.reason);
        }
        services.accountEvents(event);
        EXPECT_EQ(WebTabs(), c.removed ? std::vector<std::wstring>{} : all);
        EXPECT_EQ(manager.GetCollaborationManager() == nullptr, c.removed);
        services.Provision(Document({true, false, "", {"https://w.lab.test/a"}}));
        EXPECT_EQ(WebTabs(), all) << "the next configuration brings them back";
    }
}

TEST_F(WebTabsTest, ActivatingATabOpensTheConversationWithoutRunningAnythingElse) {
    gui::WidgetTabManager& manager = AddTabs({true, false, "", {}});
    RecordingWindow& chats = WindowOf(manager.FindTabPage(L"_MoxtraCollab"));
    moxtra.AnswerGood();
    chats.Finish();
    using Values = std::map<std::wstring, std::wstring>;
    struct Case {
        const char* name;
        std::any value;
        gui::TabPage* selected;
        std::vector<std::wstring> scripts;
    };
    gui::TabPage* chatsPage = manager.FindTabPage(L"_MoxtraCollab");
    const std::vector<Case> cases = {
        {"a conversation",
         Values{{L"tabId", L"_MoxtraCollab"}, {L"binderId", L"B42"}},
         chatsPage,
         {L"startTimelineUsingService(\"B42\");"}},
        {"an id that tries to end the call and run its own",
         Values{{L"tabId", L"_MoxtraCollab"},
                {L"binderId", L"x\"); steal(document.cookie); (\"\\"}},
         chatsPage,
         {L"startTimelineUsingService(\"x\\\"); steal(document.cookie); (\\\"\\\\\");"}},
        {"a line break and a closing tag stay inside the text",
         Values{{L"tabId", L"_MoxtraCollab"}, {L"binderId", L"a\n</script>"}},
         chatsPage,
         {L"startTimelineUsingService(\"a\\n</script>\");"}},
        {"no id",
         Values{{L"tabId", L"_MoxtraCollab"}},
         chatsPage,
         {L"startTimelineUsingService(\"\");"}},
        {"a tab that does not exist",
         Values{{L"tabId", L"_Nothing"}, {L"binderId", L"B"}},
         first,
         {}},
        {"a value of another type", std::wstring(L"_MoxtraCollab"), first, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tabs->SelectPage(first);
        guitest::Settle();
        chats.scripts.clear();
        Post(L"COLLAB_ACTIVATE_TAB", c.value);
        guitest::Settle();
        EXPECT_EQ(tabs->GetCurrentTabPage(), c.selected);
        // Leaving the tab again marks its chat read; only the activation's script counts here.
        EXPECT_EQ(chats.scripts, c.scripts);
    }

    // A notice from another thread is handled on the GUI thread.
    tabs->SelectPage(first);
    guitest::Pump(50ms);
    chats.scripts.clear();
    std::thread([] {
        Post(L"COLLAB_ACTIVATE_TAB", Values{{L"tabId", L"_MoxtraCollab"}, {L"binderId", L"T"}});
    }).join();
    EXPECT_TRUE(PumpUntil([&] { return tabs->GetCurrentTabPage() == chatsPage; }, 5s));
    EXPECT_EQ(chats.scripts, std::vector<std::wstring>{L"startTimelineUsingService(\"T\");"});
}

// A contact row's chat with a colleague who uses the service brings the "Chats" tab forward and
// opens the conversation with that colleague there; the address enters the script only as a
// string, however it is written.
TEST_F(WebTabsTest, AContactsChatOpensTheConversationWithTheColleagueInTheChatsTab) {
    gui::WidgetTabManager& manager = AddTabs({true, false, "", {}});
    gui::TabPage* chatsPage = manager.FindTabPage(L"_MoxtraCollab");
    RecordingWindow& chats = WindowOf(chatsPage);
    ASSERT_NE(manager.GetCollaborationManager(), nullptr);
    moxtra.AnswerGood();
    chats.Finish();
    const struct {
        const char* name;
        std::wstring address;
        std::wstring script;
    } cases[] = {
        {"a colleague", L"bob@lab.dialcraft.test",
         L"showOrCreateBinder(\"bob@lab.dialcraft.test\");"},
        {"an address that tries to end the call", L"x'); steal(); ('",
         L"showOrCreateBinder(\"x'); steal(); ('\");"},
        {"quotes and a closing tag", L"a\"b</script>", L"showOrCreateBinder(\"a\\\"b</script>\");"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabs->SelectPage(first);
        guitest::Settle();
        chats.scripts.clear();
        // As a contact row asks for it: through the notebook's web tabs.
        tabs->GetWidgetTabs()->OpenConversationWith(c.address);
        guitest::Settle();
        EXPECT_EQ(tabs->GetCurrentTabPage(), chatsPage);
        EXPECT_EQ(chats.scripts, std::vector<std::wstring>{c.script});
    }
}

// The notebook's web tabs as the program holds them: the browser module is asked for only once
// the configuration provisions a web tab, and a module that cannot be had leaves the notebook
// without web tabs, whatever is asked of them.
TEST_F(WebTabsTest, TheBrowserModuleIsOpenedOnlyForAConfigurationWithWebTabs) {
    struct Case {
        const char* name;
        int localPort;
        bool moduleAvailable;
        Provisioned before, after;
        // How often the module was asked for, and the web tabs, before and after.
        int asksBefore, asksAfter;
        std::vector<std::wstring> tabsBefore, tabsAfter;
    };
    const std::vector<Case> cases = {
        {"nothing provisioned, then a widget",
         kServerPort,
         true,
         {},
         {false, false, "", {"https://w.lab.test/a"}},
         0,
         1,
         {},
         {L"https://w.lab.test/a"}},
        {"collaboration without the program's server, then a widget too",
         0,
         true,
         {true, true, "", {}},
         {true, true, "", {"https://w.lab.test/a"}},
         0,
         1,
         {},
         {L"https://w.lab.test/a"}},
        {"collaboration with the program's server from the start",
         kServerPort,
         true,
         {true, false, "", {}},
         {true, false, "", {"https://w.lab.test/a"}},
         1,
         1,
         {L"_MoxtraCollab", L"_MoxtraKolvex"},
         {L"_MoxtraCollab", L"_MoxtraKolvex", L"https://w.lab.test/a"}},
        {"no module to be had",
         kServerPort,
         false,
         {true, false, "", {"https://w.lab.test/a"}},
         {true, true, "", {"https://w.lab.test/b"}},
         1,
         2,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui::BrowserModule::SetBridgeSettings({.versionText = L"",
                                               .origins = {},
                                               .isServerOrigin = {},
                                               .localApiPort = c.localPort,
                                               .localApiKey = {}});
        gui::InitializeCef()->SetBridgeSettings({.versionText = L"",
                                                 .origins = {},
                                                 .isServerOrigin = {},
                                                 .localApiPort = c.localPort,
                                                 .localApiKey = {}});
        int asks = 0;
        gui::TabControl::SetWidgetTabsMaker([&](gui::TabControl& control) {
            return std::make_unique<gui::DeferredWidgetTabs>(
                control, Services(), [&]() -> gui::IBrowserModule* {
                    ++asks;
                    return c.moduleAvailable
                               ? dialcraft_browser_module(gui::IBrowserModule::kVersion)
                               : nullptr;
                });
        });
        auto* control = new gui::TabControl(owner);
        new gui::TabPage(control, L"Contacts", wxVERTICAL, L"CONTACTS_TAB_PAGE", L"", L"",
                         wxBITMAP_TYPE_PNG);
        const auto made = [control] {
            std::vector<std::wstring> names;
            for (size_t i = 1; i < control->GetPageCount(); ++i)
                names.push_back(
                    dynamic_cast<gui::WidgetTabPage*>(control->GetPage(i))->GetPageName());
            return names;
        };
        services.Provision(Document(c.before));
        control->AddWidgetTabs();
        EXPECT_EQ(asks, c.asksBefore);
        EXPECT_EQ(made(), c.tabsBefore);
        services.Provision(Document(c.after));
        EXPECT_EQ(asks, c.asksAfter);
        EXPECT_EQ(made(), c.tabsAfter);

        gui::IWidgetTabManager& web = *control->GetWidgetTabs();
        for (const std::wstring& name : c.tabsAfter) EXPECT_NE(web.FindTabPage(name), nullptr);
        web.ActivateTab(L"https://w.lab.test/b");
        web.RunInTab(L"https://w.lab.test/b", L"document.title = 'b';");
        web.OpenConversationWith(L"bob@lab.test");
        EXPECT_EQ(control->GetPageText(0), "Contacts");
        control->Destroy();
        guitest::Settle();
    }
}

// A collaboration tab of its own in the notebook, with its manager started.
class CollaborationManagerTest : public WebTabsTest {
protected:
    void TearDown() override {
        if (manager) manager->Stop();
        manager.reset();
        WebTabsTest::TearDown();
    }
    // `name` "_MoxtraCollab" makes the "Chats" tab, "_MoxtraKolvex" the Kolvex tab.
    RecordingWindow& StartTab(const std::wstring& name = L"_MoxtraCollab") {
        if (manager) manager->Stop();
        manager.reset();
        if (page != nullptr) tabs->DeletePage(tabs->IndexOfPage(page));
        const auto factory = [](wxWindow* parent) { return new RecordingWindow(parent); };
        if (name == L"_MoxtraKolvex") {
            page = new gui::KolvexTabPage(tabs, L"", name, factory);
            manager = std::make_unique<gui::KolvexManager>(nullptr, page, Services());
        } else {
            page = new gui::CollaborationTabPage(tabs, L"", name, factory);
            manager = std::make_unique<gui::CollaborationManager>(nullptr, page, L"timeline.html",
                                                                  Services());
        }
        manager->Start();
        return WindowOf(page);
    }
    void Select(gui::TabPage* shown) {
        tabs->SelectPage(shown);
        guitest::Settle();
    }

    gui::WidgetTabPage* page = nullptr;
    std::unique_ptr<gui::CollaborationManager> manager;
};

// The loading page's message, or "" when `url` is no loading page of `base`.
std::wstring LoadingMessage(const std::wstring& url, const std::wstring& base = kServerBase) {
    if (!url.starts_with(base + L"/loadingcollab.html?message=")) return L"";
    return Query(url)[L"message"];
}

TEST_F(CollaborationManagerTest, CredentialsThatCannotBeHadShowTheRetryTextAndAreFetchedEvery10s) {
    const std::wstring asking = L"Requesting session credentials, please wait...";
    const std::wstring failed =
        L"Something went wrong while fetching session credentials. Trying again...";
    RecordingWindow& window = StartTab();
    EXPECT_EQ(LoadingMessage(window.loads.back()), asking);
    EXPECT_EQ(Query(window.loads.back())[L"t"], L"CT/1+2") << "the program's own page gets it";
    EXPECT_EQ(moxtra.fetches, 1);

    IMoxtra::Result refused;
    refused.responseCode = 503;
    IMoxtra::Result noToken;
    noToken.responseCode = 503;
    noToken.credentials = mdl::moxtra::Credentials{};
    for (const IMoxtra::Result& result : {refused, noToken}) {
        SCOPED_TRACE(result.credentials ? "credentials without a token" : "nothing");
        const int fetches = moxtra.fetches;
        moxtra.Answer(result);
        EXPECT_EQ(LoadingMessage(window.loads.back()), failed);
        loop.AdvanceBy(9999ms);
        EXPECT_EQ(moxtra.fetches, fetches);
        loop.AdvanceBy(1ms);
        EXPECT_EQ(moxtra.fetches, fetches + 1);
        EXPECT_EQ(LoadingMessage(window.loads.back()), asking);
    }
    // No answer at all is tried again too.
    loop.AdvanceBy(10000ms);
    EXPECT_EQ(moxtra.fetches, 4);

    moxtra.AnswerGood();
    EXPECT_TRUE(window.loads.back().starts_with(kServerBase + L"/timeline.html?access_token="))
        << window.loads.back();
    loop.AdvanceBy(30000ms);
    EXPECT_EQ(moxtra.fetches, 4) << "a good answer ends the retries";
}

TEST_F(CollaborationManagerTest,
       ThePageAddressCarriesTheUsersDetailsEscapedAndSecretsOnlyWhereTheyMayGo) {
    services.Provision(Document({true, false, "", {}}));
    appSettings[L"/general/collaboration-app-url"] = L"https://app.lab.test/#/x";
    RecordingWindow& window = StartTab();
    moxtra.AnswerGood();
    const std::wstring url = window.loads.back();
    EXPECT_EQ(url.find(L'#'), std::wstring::npos) << url;
    auto query = Query(url);
    const std::map<std::wstring, std::wstring> expected = {
        {L"access_token", L"tok&en#1"},
        {L"client_id", L"lab-alice"},
        {L"org_id", L"lab org"},
        {L"mode", L"sandbox"},
        {L"host", L"https://pbx.lab.test"},
        {L"userId", L"al&ice"},
        {L"domain", L"lab.test"},
        {L"uniqueId", L"al&ice@lab.test"},
        {L"locale", L"de-CH"},
        {L"kolvex", L"0"},
        {L"confUrl", L"https://meet.lab.test/start?a=1&b=2"},
        {L"collabJsUrl", L"https://collab.lab.test/sdk.js"},
        {L"sdkVersion", L"3"},
        {L"collabAppUrl", L"https://app.lab.test/#/x"},
        {L"timezone", GetLocalTimeZoneId()},
        {L"hour12", gui::Is12HourClock() ? L"true" : L"false"},
        {L"selectedDevice", services.settings->GetAnswerPlaceType()},
        {L"t", L"CT/1+2"},
    };
    EXPECT_EQ(query, expected) << url;

    struct Case {
        const char* name;
        std::wstring overrideUrl;
        std::string kolvexUrl;
        std::wstring configuredPage;
        std::wstring start;  // the address up to the query's first value
        bool ticket;
        bool loadingTicket;
    };
    const std::vector<Case> cases = {
        {"a provisioned https base loses one trailing slash", L"", "https://kolvex.lab.test/app//",
         L"", L"https://kolvex.lab.test/app//timeline.html?", false, false},
        {"an override is used unchanged", L"https://collab.lab.test/x/", "https://kolvex.lab.test",
         L"", L"https://collab.lab.test/x//timeline.html?", false, false},
        {"an outside base over plain http gives the program's own pages", L"",
         "http://kolvex.lab.test", L"", kServerBase + L"/timeline.html?", true, true},
        {"so does an override over plain http", L"http://collab.lab.test", "", L"",
         kServerBase + L"/timeline.html?", true, true},
        {"a base without a scheme", L"", "kolvex.lab.test", L"", kServerBase + L"/timeline.html?",
         true, true},
        {"plain http on this computer", L"http://127.0.0.1:8123", "", L"",
         L"http://127.0.0.1:8123/timeline.html?", false, false},
        {"the server's own origin gets the ticket", L"https://pbx.lab.test/collab", "", L"",
         L"https://pbx.lab.test/collab/timeline.html?", true, true},
        {"a configured page with a query of its own", L"", "", L"https://pages.lab.test/t.html?v=2",
         L"https://pages.lab.test/t.html?v=2&", false, true},
        {"a configured page over plain http", L"", "", L"http://pages.lab.test/t.html",
         kServerBase + L"/timeline.html?", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        appSettings[L"/general/kolvex-override-url"] = c.overrideUrl;
        services.Provision(Document({true, false, c.kolvexUrl, {}}));
        services.settings->SetString(L"/collaboration/timeline.html", c.configuredPage, false);
        RecordingWindow& shown = StartTab();
        const std::wstring loading = shown.loads.back();
        moxtra.AnswerGood();
        const std::wstring address = shown.loads.back();
        EXPECT_TRUE(address.starts_with(c.start + L"access_token=tok%26en%231&")) << address;
        EXPECT_EQ(Query(address).count(L"t"), c.ticket ? 1u : 0u) << address;
        EXPECT_EQ(Query(loading).count(L"t"), c.loadingTicket ? 1u : 0u)
            << "the loading page: " << loading;
    }
}

TEST_F(CollaborationManagerTest, TheInstanceGoesAlongOnlyWithTheSoftphoneAnswering) {
    struct Case {
        std::wstring device, instance;
        std::optional<std::wstring> sent;
    };
    const std::vector<Case> cases = {
        {L"soft", L" <urn:uuid:1&2> ", L"urn:uuid:1&2"},
        {L"soft", L"<> ", std::nullopt},
        {L"desk", L"<urn:uuid:1>", std::nullopt},
        {L"Soft", L"<urn:uuid:1>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device + L" " + c.instance);
        services.settings->SetAnswerPlaceType(c.device);
        services.settings->SetString(L"/server/instance", c.instance, false);
        RecordingWindow& window = StartTab();
        moxtra.AnswerGood();
        auto query = Query(window.loads.back());
        EXPECT_EQ(query[L"selectedDevice"], c.device);
        EXPECT_EQ(query.count(L"instanceId") ? std::optional(query[L"instanceId"]) : std::nullopt,
                  c.sent);
    }
}

TEST_F(CollaborationManagerTest,
       CredentialsAreRenewedAtNinetyPercentOfTheirLifetimeOrOnLeavingTheTab) {
    struct Case {
        int lifetime;
        std::chrono::milliseconds due;
    };
    // Six hours at most count.
    for (const Case& c : {Case{3600, 3240000ms}, Case{86400, 19440000ms}}) {
        SCOPED_TRACE(c.lifetime);
        RecordingWindow& window = StartTab();
        moxtra.AnswerGood(c.lifetime);
        const int fetches = moxtra.fetches;
        loop.AdvanceBy(c.due - 1ms);
        EXPECT_FALSE(manager->IsRefreshPending());
        loop.AdvanceBy(1ms);
        EXPECT_TRUE(manager->IsRefreshPending());
        EXPECT_EQ(moxtra.fetches, fetches) << "the tab is not left: the renewal waits";
        loop.AdvanceBy(3599999ms);
        EXPECT_EQ(moxtra.fetches, fetches);
        loop.AdvanceBy(1ms);
        EXPECT_EQ(moxtra.fetches, fetches + 1) << "an hour later it comes anyway";
        EXPECT_FALSE(manager->IsRefreshPending());
        const size_t loads = window.loads.size();
        moxtra.AnswerGood(c.lifetime);
        ASSERT_EQ(window.loads.size(), loads + 1) << "the renewed page, without a loading page";
        EXPECT_TRUE(window.loads.back().starts_with(kServerBase + L"/timeline.html?"));
    }

    // Leaving the "Chats" tab with a renewal pending renews at once and marks nothing read.
    RecordingWindow& chats = StartTab();
    moxtra.AnswerGood(3600);
    chats.Finish();
    Select(page);
    loop.AdvanceBy(3240000ms);
    ASSERT_TRUE(manager->IsRefreshPending());
    int fetches = moxtra.fetches;
    chats.scripts.clear();
    Select(first);
    EXPECT_EQ(moxtra.fetches, fetches + 1);
    EXPECT_FALSE(manager->IsRefreshPending());
    EXPECT_TRUE(chats.scripts.empty());
    loop.AdvanceBy(3600000ms);
    EXPECT_EQ(moxtra.fetches, fetches + 1) << "the pending renewal's timer is gone";
    Select(page);
    Select(first);
    EXPECT_EQ(chats.scripts,
              std::vector<std::wstring>{L"markCurrentChatBinderAsReadUsingService();"});

    // The Kolvex tab only marks its stream read.
    RecordingWindow& kolvex = StartTab(L"_MoxtraKolvex");
    moxtra.AnswerGood(3600);
    kolvex.Finish();
    Select(page);
    loop.AdvanceBy(3240000ms);
    ASSERT_TRUE(manager->IsRefreshPending());
    fetches = moxtra.fetches;
    Select(first);
    EXPECT_EQ(moxtra.fetches, fetches);
    EXPECT_TRUE(manager->IsRefreshPending());
    EXPECT_EQ(kolvex.scripts,
              std::vector<std::wstring>{L"markCurrentStreamBinderAsReadUsingService();"});
    EXPECT_TRUE(kolvex.loads.back().starts_with(kServerBase + L"/rooms.html?"));
}

// Unread chats in a tab that is not shown: one card per tab, the sound, and a click on the card
// brings its tab forward.
TEST_F(WebTabsTest, AnUnreadNoticesClickBringsItsTabForward) {
    gui::WidgetTabManager& manager = AddTabs({true, false, "", {}});
    gui::TabPage* chatsPage = manager.FindTabPage(L"_MoxtraCollab");
    gui::TabPage* kolvexPage = manager.FindTabPage(L"_MoxtraKolvex");
    RecordingWindow& chats = WindowOf(chatsPage);
    RecordingWindow& kolvex = WindowOf(kolvexPage);
    moxtra.AnswerGood();
    tabs->SelectPage(first);
    guitest::Settle();
    const auto feed = [](int count) {
        return L"{\"eventType\":\"receive_feed\",\"event\":{\"feed_unread_count\":" +
               std::to_wstring(count) + L",\"binder_id\":\"B1\",\"title\":\"t\"}}";
    };
    const auto rows = [this] {
        std::vector<std::wstring> shown;
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems())
            for (wxWindow* child : row->GetChildren())
                if (auto* link = dynamic_cast<gui::LinkButton*>(child))
                    shown.push_back(link->GetLabel().ToStdWstring());
        return shown;
    };
    chats.Request(feed(1));
    chats.Request(feed(2));
    kolvex.Request(L"{\"eventType\":\"fetchStreamBinders_done\",\"event\":{\"unread_feeds\":3}}");
    frame->Layout();
    EXPECT_TRUE(PumpUntil([&] { return rows().size() == 2; }));
    EXPECT_EQ(rows(), (std::vector<std::wstring>{L"You have some unread chat(s)",
                                                 L"You have some new events in Kolvex"}));
    EXPECT_EQ(std::count(alerts.asked.begin(), alerts.asked.end(), "chat sound"), 2);
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "chats-tab.png");

    ClickOn(Link(L"You have some unread chat(s)"));
    EXPECT_TRUE(PumpUntil([&] { return Shown(chatsPage); }, 5s));
    EXPECT_EQ(rows(), std::vector<std::wstring>{L"You have some new events in Kolvex"})
        << "the shown tab's card goes";
    // While its tab is shown, the page's unread chats make no card.
    chats.Request(feed(4));
    EXPECT_EQ(rows().size(), 1u);

    // The card left moved up into the first row.
    panel->Layout();
    guitest::Settle();
    ClickOn(Link(L"You have some new events in Kolvex"));
    EXPECT_TRUE(PumpUntil([&] { return Shown(kolvexPage); }, 5s));
    EXPECT_TRUE(rows().empty());

    // A count of 0 takes a card back; a request that is no JSON or lacks a field does nothing.
    chats.Request(feed(5));
    EXPECT_EQ(rows().size(), 1u);
    chats.Request(L"{\"eventType\":\"receive_feed\",\"event\":{\"feed_unread_count\":6}}");
    chats.Request(L"not json");
    EXPECT_EQ(rows().size(), 1u);
    chats.Request(L"{\"eventType\":\"fetchChatBinders_done\",\"event\":{\"unread_feeds\":0}}");
    EXPECT_TRUE(rows().empty());
}

// What the page reports reaches the program: its own scripts, the user's browser (a recording
// launcher), the view's meeting command, a restart, the clipboard.
TEST_F(CollaborationManagerTest,
       ThePagesEventsReachTheBrowserTheViewTheClipboardAndTheCredentials) {
    testsupport::TempDir dir;
    const std::filesystem::path opened = dir.Path() / "opened.txt";
    const std::filesystem::path launcher = dir.Path() / "browser.sh";
    std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    // The user's browser is the recording launcher while the test runs.
    struct Browser {
        explicit Browser(const std::string& command) {
            if (const char* set = std::getenv("BROWSER")) previous = set;
            setenv("BROWSER", command.c_str(), 1);
        }
        ~Browser() {
            if (previous)
                setenv("BROWSER", previous->c_str(), 1);
            else
                unsetenv("BROWSER");
        }
        std::optional<std::string> previous;
    } browser(launcher.string());
    int meetingCommands = 0;
    frame->Bind(
        wxEVT_MENU, [&meetingCommands](wxCommandEvent&) { ++meetingCommands; }, 6007);
    services.Provision(Document({true, false, "", {}}));
    RecordingWindow& window = StartTab();
    moxtra.AnswerGood();
    window.Finish();
    const auto launched = [&opened] {
        std::vector<std::wstring> lines;
        std::wifstream in(opened);
        for (std::wstring line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    struct Case {
        const char* name;
        std::wstring request;
        std::vector<std::wstring> scripts;
        // The page the user's browser is asked for and the values that must come with it.
        std::wstring opened;
        std::map<std::wstring, std::wstring> values;
    };
    const std::vector<Case> cases = {
        {"read marks fetch the chats again",
         L"{\"eventType\":\"markAsReadDone\"}",
         {L"getChats();"},
         L"",
         {}},
        {"a meeting starts in the user's browser",
         L"{\"eventType\":\"onStartMeetClick\",\"binderId\":\"B&1#x\"}",
         {},
         kServerBase + L"/startmeet.html",
         {{L"binder_id", L"B&1#x"}, {L"t", L"CT/1+2"}}},
        {"a meeting is joined there",
         L"{\"eventType\":\"onJoinMeetClick\",\"sessionKey\":\"K 9\"}",
         {},
         kServerBase + L"/startmeet.html",
         {{L"session_key", L"K 9"}}},
        {"a clip",
         L"{\"eventType\":\"onCreateClipClick\",\"event\":{\"binder_id\":\"B2\","
         L"\"page_index\":\"3\"}}",
         {},
         kServerBase + L"/clip.html",
         {{L"binder_id", L"B2"}, {L"page_index", L"3"}}},
        {"a clip without its page opens nothing",
         L"{\"eventType\":\"onCreateClipClick\",\"event\":{\"binder_id\":\"B2\"}}",
         {},
         L"",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.scripts.clear();
        const size_t launches = launched().size();
        window.Request(c.request);
        EXPECT_EQ(window.scripts, c.scripts);
        if (c.opened.empty()) {
            guitest::Pump(300ms);
            EXPECT_EQ(launched().size(), launches);
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return launched().size() > launches; }, 10s));
        const std::wstring address = launched().back();
        EXPECT_TRUE(address.starts_with(c.opened + L"?access_token=")) << address;
        auto query = Query(address);
        for (const auto& [key, value] : c.values) EXPECT_EQ(query[key], value) << key;
    }

    window.Request(L"{\"eventType\":\"openConfDialog\"}");
    EXPECT_TRUE(PumpUntil([&] { return meetingCommands == 1; }, 5s));

    window.Request(L"{\"eventType\":\"copyText\",\"text\":\"Room 7 – dial 0800\"}");
    wxString copied;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) copied = data.GetText();
        wxTheClipboard->Close();
    }
    EXPECT_EQ(copied.ToStdWstring(), L"Room 7 – dial 0800");

    const int fetches = moxtra.fetches;
    window.Request(L"{\"eventType\":\"invalid_token\"}");
    EXPECT_EQ(moxtra.fetches, fetches + 1);
    EXPECT_EQ(LoadingMessage(window.loads.back()),
              L"Requesting session credentials, please wait...");
    // What the page is asked while its credentials are renewed, and while the renewed page
    // loads, reaches that page once it has loaded.
    window.scripts.clear();
    manager->OpenConversationWith(L"bob@lab.test");
    window.Finish();
    moxtra.AnswerGood();
    EXPECT_TRUE(window.loads.back().starts_with(kServerBase + L"/timeline.html?"));
    window.Request(L"{\"eventType\":\"markAsReadDone\"}");
    manager->OpenConversationWith(L"bob@lab.test");
    EXPECT_TRUE(window.scripts.empty());
    window.Finish();
    EXPECT_EQ(window.scripts, (std::vector<std::wstring>{L"showOrCreateBinder(\"bob@lab.test\");",
                                                         L"getChats();"}));
}

// The collaboration pages in the embedded browser, served by the program's own server from its
// page folder: the loading page, then the service's library from
// the lab, trusted through the lab's CA alone; a library that cannot be had leaves the page saying
// the service is unreachable.
TEST(CollaborationPagesLabTest, ThePagesRunTheServicesLibraryOrSayItIsUnreachable) {
    testsupport::LabServerProcess lab;
    testsupport::TempDir keys;
    mdl::webserver::HttpServerSettings settings;
    settings.port = testsupport::FreeLoopbackPort();
    settings.address = L"127.0.0.1";
    settings.documentRoot = std::filesystem::path(DIALCRAFT_WEBAPPS_DIR).wstring();
    settings.keyFolder = keys.Path();
    const auto pages = mdl::webserver::HttpServer::Create(settings);
    const std::uint16_t port = pages->Start();
    ASSERT_NE(port, 0);
    gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()})
        ->SetBridgeSettings({.versionText = L"",
                             .origins = {},
                             .isServerOrigin = {},
                             .localApiPort = port,
                             .localApiKey = {}});
    viewtest::TestViewServices services;
    // No page of the lab's own is shown: the library, a part of the collaboration page, is the
    // first the browser sees of the lab's test authority.
    services.Provision(Document({true, false, "", {}}));
    ScriptedMoxtra moxtra;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tabs", wxPoint(40, 40), wxSize(700, 480));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    frame->SetSizer(sizer);
    auto* tabs = new gui::TabControl(new gui::AbstractPanel(frame, sizer, wxVERTICAL, wxBOTH));
    gui::TabControl::SetWidgetTabsMaker([&moxtra, &pages](gui::TabControl& control) {
        return std::make_unique<gui::WidgetTabManager>(
            control, gui::WidgetTabServices{
                         .collaboration = [&moxtra]() -> IMoxtra* { return &moxtra; },
                         .appSetting = [](const std::wstring&) { return std::wstring(); },
                         .alerts = {},
                         .cards = {},
                         .collaborationLibrary =
                             [&pages](const std::wstring& url) {
                                 pages->SetCollaborationLibrary(orlisk::ToNarrowString(url));
                             },
                         .windowFactory = {}});
    });
    tabs->AddWidgetTabs();
    gui::IWidgetTabManager& manager = *tabs->GetWidgetTabs();
    frame->Layout();
    frame->Show();
    guitest::WaitShown(frame);
    auto* chats = dynamic_cast<gui::WidgetTabPage*>(manager.FindTabPage(L"_MoxtraCollab"));
    auto* rooms = dynamic_cast<gui::WidgetTabPage*>(manager.FindTabPage(L"_MoxtraKolvex"));
    ASSERT_NE(chats, nullptr);
    ASSERT_NE(rooms, nullptr);
    const auto text = [](gui::WidgetTabPage* page, const wxString& script) {
        wxWebView* view = page->GetWebView();
        if (view == nullptr || view->IsBusy()) return wxString();
        return wxString::FromUTF8(
            webtabtest::PageScript(view, script.ToStdString(wxConvUTF8)).value_or(""));
    };
    const auto shows = [&](gui::WidgetTabPage* page, const char* id, const wxString& expected) {
        return PumpUntil(
            [&] {
                return text(page, wxString("document.getElementById('") + id + "').textContent") ==
                       expected;
            },
            30s);
    };

    EXPECT_TRUE(shows(chats, "message", "Requesting session credentials, please wait..."))
        << chats->GetWebView()->GetCurrentURL();
    moxtra.AnswerGood(3600, lab.BaseUrlW() + L"/collab/sdk.js");
    EXPECT_TRUE(shows(chats, "collab", "timeline for al&ice@lab.test with a token"))
        << text(chats, "document.body.innerText");
    EXPECT_TRUE(shows(rooms, "collab", "rooms for al&ice@lab.test with a token"));
    EXPECT_EQ(text(chats, "document.title"), "Chats");
    const auto loads = lab.JournalEntriesUnder("/collab/sdk.js");
    EXPECT_EQ(loads.size(), 2u);
    for (const auto& load : loads)
        EXPECT_EQ(load.headers.count("referer"), 0u) << "the page's address holds the token";

    // The conversation's id stays data, whatever it holds.
    const std::wstring hostile = L"x'); document.title = 'taken'; (\"); document.title = 'taken2";
    mdl::NotificationCentre::Instance()->Post(std::make_shared<mdl::NotificationBase>(
        L"COLLAB_ACTIVATE_TAB", std::map<std::wstring, std::wstring>{{L"tabId", L"_MoxtraCollab"},
                                                                     {L"binderId", hostile}}));
    EXPECT_TRUE(PumpUntil(
        [&] { return text(chats, "JSON.stringify(window.collabCalls)").Contains("startTimeline"); },
        30s));
    EXPECT_EQ(text(chats, "window.collabCalls[0][1]"), wxString(hostile));
    EXPECT_EQ(text(chats, "document.title"), "Chats");

    // A library that does not answer, one that may not be loaded at all, and one from a server
    // whose certificate another authority signed.
    testsupport::LabServerProcess stranger;
    for (const std::wstring& library :
         {std::wstring(L"https://127.0.0.1:1/sdk.js"), lab.BaseUrlW() + L"/test/status/404",
          std::wstring(L"http://collab.lab.test/sdk.js"),
          stranger.BaseUrlW() + L"/collab/sdk.js"}) {
        SCOPED_TRACE(library);
        moxtra.AnswerGood(3600, library);
        EXPECT_TRUE(shows(chats, "state", "The collaboration service is unreachable."))
            << text(chats, "document.body.innerText");
    }
    EXPECT_EQ(lab.JournalEntriesUnder("/collab/sdk.js").size(), 2u);
    EXPECT_TRUE(stranger.JournalEntriesUnder("/collab/sdk.js").empty());

    frame->Destroy();
    PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    gui::TabControl::SetWidgetTabsMaker({});
    gui::ShutdownCef();
}

}  // namespace
