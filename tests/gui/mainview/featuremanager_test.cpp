/*
 * Exercises mdl::FeatureManager: which view it starts and rebuilds, which views the menu offers,
 * which provisioned values it stores, and when it posts a restart notice instead of rebuilding by
 * itself. Hand-written XML configurations go in through OnRemoteSettingsUpdated or the Apply
 * methods, and one test lets a signed-in account download them. Results are read from the
 * settings, the card registry, the list of built views and wxTranslations. View switches and
 * window destruction finish in the event loop, so tests pump it before they look. Translations and
 * the top-level window list are process-wide, which is why teardown clears both.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/translation.h>

#include <boost/make_shared.hpp>

#include "app/featuremanager.h"
#include "core/engine/signinfixture.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/remotesettings/remotesettings.h"
#include "kit/guienvironment.h"
#include "mainview/viewkit.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "support/scopedenv.h"
#include "toolkit/linkbutton.h"
#include "views/menuids.h"

namespace {

using guitest::Pump;
using guitest::PumpUntil;

// Both arguments are pasted in as they are, without escaping, so callers pass finished XML
// elements or an empty string. With two empty strings the document still names the user but
// provisions nothing, which is the state the fixture compares the first configuration with.
std::string Configuration(const std::string& userSettings, const std::string& configuration) {
    return "<user-info><user-settings><user-id>alice</user-id>" + userSettings +
           "</user-settings><configuration-settings>" + configuration +
           "</configuration-settings></user-info>";
}

// Each listed name becomes an enabled feature; tests withdraw a feature by leaving it out of the
// list. An empty list gives an empty features element.
std::string Features(const std::vector<std::string>& names) {
    std::string features = "<features>";
    for (const std::string& name : names)
        features += "<feature><name>" + name + "</name><enabled>true</enabled></feature>";
    return features + "</features>";
}

// A translation catalogue in the binary form gettext's tools write: a header, the tables of
// original and translated strings as (length, offset) pairs, then the NUL-terminated texts.
void WriteCatalogue(const std::filesystem::path& file,
                    std::map<std::string, std::string> translations) {
    // The entry with the empty original is the catalogue's header, where gettext readers find the
    // charset of the translations. It has to be in the map before the count is taken, because it
    // occupies a row in both tables. The map is passed by value, so the caller's copy stays as it
    // was.
    translations[""] = "Content-Type: text/plain; charset=UTF-8\n";
    const auto count = static_cast<std::uint32_t>(translations.size());
    // Offsets count from the start of the file: seven 4-byte header words make 28, and each table
    // row takes 8 bytes. With {"Call", "Anrufen"} and the header entry there are 2 rows, so the
    // translated table starts at 28 + 16 = 44 and the texts at 44 + 16 = 60.
    const std::uint32_t originals = 28, translated = originals + 8 * count;
    std::uint32_t text = translated + 8 * count;
    // The last two words describe an empty hash table: size 0, with an offset that just points to
    // where the texts begin. Readers then have to search the table of originals itself.
    std::vector<std::uint32_t> words = {0x950412de, 0, count, originals, translated, 0, text};
    std::vector<std::uint32_t> second;
    std::string texts;
    // std::map yields the originals in sorted order, which the format requires for lookup by
    // binary search. Lengths leave out the closing NUL but offsets step over it: in the example
    // the empty original is (0, 60), "Call" is (4, 61), and the next text starts at 66.
    for (const auto& [original, translation] : translations) {
        words.insert(words.end(), {static_cast<std::uint32_t>(original.size()), text});
        text += static_cast<std::uint32_t>(original.size()) + 1;
        texts += original + '\0';
    }
    // A second pass in the same order keeps row n of both tables on the same string. The rows are
    // collected apart because the whole table of originals must come first, while the offsets
    // simply run on: the 40-byte header text sits at 66 and "Anrufen" is (7, 107).
    for (const auto& [original, translation] : translations) {
        second.insert(second.end(), {static_cast<std::uint32_t>(translation.size()), text});
        text += static_cast<std::uint32_t>(translation.size()) + 1;
        texts += translation + '\0';
    }
    words.insert(words.end(), second.begin(), second.end());
    std::filesystem::create_directories(file.parent_path());
    // Binary mode keeps the header's newline a single byte on every platform; if it grew to two,
    // the texts behind it would no longer sit at their recorded offsets.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
    out << texts;
}

// Searches depth first and returns the first link whose label matches exactly, or null. The window
// passed in is not itself tested, only what lies below it. Labels are compared as shown, so a
// translated link must be looked up by its translated text.
gui::LinkButton* FindLink(wxWindow* window, const std::wstring& label) {
    for (wxWindow* child : window->GetChildren()) {
        auto* link = dynamic_cast<gui::LinkButton*>(child);
        if (link != nullptr && link->GetLabel().ToStdWstring() == label) return link;
        if (gui::LinkButton* found = FindLink(child, label)) return found;
    }
    return nullptr;
}

// Holds one feature manager with test services and offers the ways to drive it: Command for menu
// choices, Update and Follow for configurations, ClickRestartNow for the notice. What the manager
// did shows in `made`, which gains a name per built view, in `registrations` and in `registry`.
class FeatureManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // The application object routes the View menu's choices to the feature manager.
        wxTheApp->Bind(wxEVT_MENU, &FeatureManagerTest::OnViewCommand, this,
                       gui::menuid::kStandardView, gui::menuid::kPremiumAttendantView);
        // Stands in for the wiring between manager and view menu: a changed list of available
        // views is copied into the services, and then featuresChanged tells the view to take it
        // up. The copy must come first, or the menu would be rebuilt from the old list.
        views = features.ConnectAvailableViewsChanged([this] {
            const auto available = features.GetAvailableViews();
            services.views = {available.begin(), available.end()};
            services.featuresChanged();
        });
    }
    void TearDown() override {
        // Unbind finds the handler only if event, method, object and id range are the same as in
        // Bind. The fixture object dies after each test while the application lives on, so a
        // binding left behind would call into a destroyed object.
        wxTheApp->Unbind(wxEVT_MENU, &FeatureManagerTest::OnViewCommand, this,
                         gui::menuid::kStandardView, gui::menuid::kPremiumAttendantView);
        features.CloseView();
        // wxWidgets destroys top-level windows from the event loop, not at the call. Waiting here
        // lets the old windows go while the fixture's services still exist, and gives the next
        // test an empty window list, which several tests count on.
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        // Drops the process-wide translations, so that a catalogue loaded by one test does not
        // translate the texts of the next.
        wxTranslations::Set(nullptr);
    }
    void OnViewCommand(wxCommandEvent& event) {
        // Skipping an id the manager does not take leaves the event unhandled, which is what lets
        // Command return false for it.
        if (!features.OnViewCommand(event.GetId())) event.Skip();
    }
    // Sends the menu event from the current view's window, from where wxWidgets passes it up to
    // the application and so to OnViewCommand. A view must exist, since GetView is used unchecked.
    bool Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(features.GetView());
        return features.GetView()->ProcessWindowEvent(event);
    }
    // Compares the document with an empty configuration each time, whatever was applied before.
    // Follow is the one to use when the difference between two successive configurations matters.
    // Neither passes an action, so a sign-out request has nowhere to go.
    void Update(const std::string& document) {
        const mdl::RemoteSettings old;
        features.OnRemoteSettingsUpdated(mdl::RemoteSettings(document), old, nullptr);
    }
    // Applies `document` as the configuration that follows the previous one.
    void Follow(const std::string& document) {
        // `previous` moves on only after the call, so the manager sees the old and the new
        // document as a pair. A test may also assign `previous` directly to choose the baseline of
        // the next comparison.
        const mdl::RemoteSettings old(previous);
        features.OnRemoteSettingsUpdated(mdl::RemoteSettings(document), old, nullptr);
        previous = document;
    }
    // Clicks the notice's "Restart now" as the user does, on the card strip of a window; with
    // `screenshot`, saves the strip first under that name.
    void ClickRestartNow(const std::wstring& label = L"Restart now",
                         const std::string& screenshot = "") {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "cards", wxPoint(0, 0), wxSize(500, 120));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        frame->SetSizer(sizer);
        // The notice is usually posted before this strip exists, so the strip has to show the
        // registry's present items as well as later ones. It may need some turns of the event
        // loop, hence the wait for the link below.
        auto* strip = new gui::ZiruDerPanel(registry, frame);
        sizer->Add(strip, 0, wxEXPAND);
        frame->Show();
        guitest::WaitShown(frame);
        frame->Layout();
        gui::LinkButton* link = nullptr;
        // The ASSERT macros return from the function they stand in, so this helper has to return
        // void. The link pointer is assigned inside the condition and is known to be non-null from
        // here on.
        ASSERT_TRUE(PumpUntil([&] { return (link = FindLink(frame, label)) != nullptr; }));
        if (!screenshot.empty()) {
            // The screenshot takes what is on the screen, so painting has to be finished first.
            guitest::AwaitPainted();
            EXPECT_TRUE(
                guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / screenshot));
        }
        // The event is handed straight to the link, without moving the real mouse; the press of
        // the button alone counts as the click.
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(link);
        link->ProcessWindowEvent(down);
        // The click must take the notice out of the registry. Callers rely on this: when the
        // helper returns, the old card is gone and a later notice cannot be mistaken for it.
        ASSERT_TRUE(PumpUntil([this] { return registry->GetItems().empty(); }));
        frame->Destroy();
    }

    // Starts as a configuration that provisions nothing, so the first Follow in a test looks like
    // the first configuration a user receives.
    std::string previous = Configuration("", "");

    // Members are built in this order and destroyed in reverse. `services`, `made`, `registry` and
    // `registrations` must stay ahead of `features`, whose initializer calls Services() and hands
    // out callbacks that use them.
    viewtest::TestViewServices services;
    std::vector<std::wstring> made;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    int registrations = 0;
    gui::AbstractView* MakeView(const std::wstring& name) {
        made.push_back(name);
        // Every view but the standard one gets true as its first argument. The view is a raw
        // pointer because wxWidgets windows are ended by Destroy, not by an owner's delete.
        auto* view = new viewtest::TestView(name != L"Standard", false);
        services.mainView = view;
        return view;
    }
    mdl::FeatureManager::Services Services() {
        // Designated initializers must follow the order in which the struct declares its fields.
        // The proxySettingsChanged callback stands for registering anew with the SIP server and
        // merely counts.
        return {.localesPath = (services.dir.Path() / "locales").wstring(),
                .applicationName = L"Dialcraft",
                .proxySettingsChanged = [this] { ++registrations; },
                .cards = registry,
                .update = {}};
    }
    mdl::FeatureManager features{nullptr, *services.settings,
                                 [this](const std::wstring& name) { return MakeView(name); },
                                 Services()};
    mdl::IFeatureManager::Connection views;
};

TEST_F(FeatureManagerTest, StartsTheNamedViewBuiltRestoredAndShown) {
    {
        // The block ends the change set's life before the view starts, so that the size is in the
        // settings by the time the view is restored.
        mdl::SettingsChangeSet stored(*services.settings, 1);
        stored.SetInt(L"/view/Standard/w", 640);
        stored.SetInt(L"/view/Standard/h", 480);
    }
    // An unknown name falls back to the standard view, and from then on the fallback counts: the
    // size is read from the Standard keys, and "Standard", not "NoSuchView", is stored as the view
    // for the next start.
    features.StartView(L"NoSuchView", true);
    EXPECT_EQ(made, std::vector<std::wstring>{L"Standard"});
    EXPECT_EQ(features.GetViewName(), L"Standard");
    gui::AbstractView* view = features.GetView();
    ASSERT_NE(view, nullptr);
    guitest::WaitShown(view);
    EXPECT_NE(view->GetMenuBar(), nullptr);
    EXPECT_EQ(view->GetSize(), wxSize(640, 480));
    EXPECT_TRUE(view->IsShown());
    EXPECT_EQ(services.settings->GetString(L"/general/view"), L"Standard");
}

TEST_F(FeatureManagerTest, TheViewMenuSwitchesViewsThroughTheFeatureManager) {
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    // The order matters: the test starts in the standard view, so each row names a view other than
    // the current one, and the last row returns to Standard for the checks after the loop.
    const struct {
        int id;
        std::wstring name;
    } cases[] = {{gui::menuid::kAttendantView, L"Attendant"},
                 {gui::menuid::kAcdView, L"ACD"},
                 {gui::menuid::kPremiumAttendantView, L"PremiumAttendant"},
                 {gui::menuid::kStandardView, L"Standard"}};
    for (const auto& c : cases) {
        const size_t before = made.size();
        EXPECT_TRUE(Command(c.id));
        // The switch happens in two stages. The current view is given up within the command
        // itself, and its successor is built later from the event loop, so callers must expect
        // GetView to be null in between.
        EXPECT_EQ(features.GetView(), nullptr);
        ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
        EXPECT_EQ(made.size(), before + 1);
        EXPECT_EQ(made.back(), c.name);
        EXPECT_EQ(services.settings->GetString(L"/general/view"), c.name);
        // Waits until the old window is really gone, so that one view's leftovers do not count in
        // the next round.
        ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.GetCount() == 1; }));
    }
    // The current view's own entry changes nothing.
    const size_t before = made.size();
    EXPECT_TRUE(Command(gui::menuid::kStandardView));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
    // wrongly scheduled rebuild time to show up in `made`.
    Pump(std::chrono::milliseconds(200));
    EXPECT_EQ(made.size(), before);

    // A rebuild of the same view replaces its window.
    features.StartViewAsync(L"Standard");
    EXPECT_EQ(features.GetView(), nullptr);
    ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
    // `before` still holds from the previous check, because choosing the current view built
    // nothing. StartViewAsync, unlike the menu entry, does not stop when the name is the current
    // one.
    EXPECT_EQ(made.size(), before + 1);

    features.CloseView();
    EXPECT_EQ(features.GetView(), nullptr);
    EXPECT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
}

TEST_F(FeatureManagerTest, TheProvisionedViewsShapeTheViewMenu) {
    features.StartView(L"Standard", true);
    services.views = {0, 1, 2};
    services.featuresChanged();
    // The pointer is kept across the updates below, so the menu must be refilled in place rather
    // than replaced by a new wxMenu.
    wxMenu* viewMenu = features.GetView()->GetMenuBar()->GetMenu(2);
    EXPECT_EQ(viewMenu->GetMenuItemCount(), 8u);

    int changes = 0;
    auto counted = features.ConnectAvailableViewsChanged([&changes] { ++changes; });
    Update(Configuration("", "<acd-view enabled=\"false\"/>"));
    // Switching off the ACD view removes number 0 and leaves 1, the attendant view. The list came
    // down from the 0, 1 and 2 set by hand above, so the menu loses two entries, from 8 to 6.
    EXPECT_EQ(features.GetAvailableViews(), std::vector<int>{1});
    EXPECT_EQ(viewMenu->GetMenuItemCount(), 6u);
    EXPECT_NE(viewMenu->FindItem(gui::menuid::kAttendantView), nullptr);
    EXPECT_EQ(viewMenu->FindItem(gui::menuid::kAcdView), nullptr);
    Update(Configuration("", "<acd-view enabled=\"false\"/>"));
    // The signal fires only when the list differs from the manager's own last one. Update passes
    // an empty old configuration each time, so the repeat cannot be recognised from its arguments.
    EXPECT_EQ(changes, 1);
    Update(Configuration("", ""));
    EXPECT_EQ(features.GetAvailableViews(), (std::vector<int>{0, 1}));
    EXPECT_EQ(changes, 2);
}

TEST_F(FeatureManagerTest, ProvisionedFeatureFlagsReachTheUserSettings) {
    struct Case {
        const char* name;
        std::string document;
        bool changed;
        bool directoryFields, transferBypass, presenceApi, logApi2;
    };
    // The rows build on each other: `changed` is measured against what the row before left in the
    // settings, so reordering them changes the expected values. The first row reports a change
    // although all four flags read false afterwards. `logApi2` follows from the log URL, the other
    // three from named features.
    const Case cases[] = {
        {"nothing provisioned", Configuration("", ""), true, false, false, false, false},
        {"again nothing", Configuration("", ""), false, false, false, false, false},
        {"features on",
         Configuration(
             Features({"directoryFields", "transferDiversionBypass", "scheduledPresence", "cti"}),
             "<comm-log-url>https://lab.test/log</comm-log-url>"),
         true, true, true, true, true},
        {"the same again",
         Configuration(
             Features({"directoryFields", "transferDiversionBypass", "scheduledPresence", "cti"}),
             "<comm-log-url>https://lab.test/log</comm-log-url>"),
         false, true, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(features.ApplyProvisionedFlags(mdl::RemoteSettings(c.document)), c.changed)
            << c.name;
        EXPECT_EQ(services.settings->GetBool(L"/configuration/directoryFields", false),
                  c.directoryFields)
            << c.name;
        EXPECT_EQ(services.settings->GetBool(L"/configuration/transferDiversionBypass", false),
                  c.transferBypass)
            << c.name;
        EXPECT_EQ(services.settings->GetPresenceApi(false), c.presenceApi) << c.name;
        EXPECT_EQ(services.settings->GetLogApi2(false), c.logApi2) << c.name;
    }
    // Without the call control feature, call control is switched off and that counts.
    {
        // Turns call control on by hand. The document below equals the last row except for the
        // missing "cti", so a reported change can come only from switching it off again.
        mdl::SettingsChangeSet on(*services.settings, 1);
        on.SetInt(L"/general/enable-call-control", 1);
    }
    EXPECT_TRUE(features.ApplyProvisionedFlags(mdl::RemoteSettings(
        Configuration(Features({"directoryFields", "transferDiversionBypass", "scheduledPresence"}),
                      "<comm-log-url>https://lab.test/log</comm-log-url>"))));
    EXPECT_FALSE(services.settings->IsCallControlEnabled());
}

// A configuration with the call control feature, so that only the change under test asks for a
// restart.
class Provisioning {
public:
    Provisioning& Proxy(std::string value) { return Set(proxy_, std::move(value)); }
    Provisioning& Language(std::string value) { return Set(language_, std::move(value)); }
    Provisioning& Realm(std::string value) { return Set(realm_, std::move(value)); }
    Provisioning& Tls(std::string value) { return Set(tls_, std::move(value)); }
    Provisioning& Configuration(std::string value) { return Set(configuration_, std::move(value)); }
    Provisioning& Feature(std::string name) {
        features_.push_back(std::move(name));
        return *this;
    }

    // The implicit conversion lets a chain be passed wherever a document is expected. "cti" is
    // added to a copy of the list, so converting twice does not add it twice. An empty language
    // leaves out the locale element altogether, whereas an empty realm or TLS value is written as
    // an empty element.
    operator std::string() const {
        std::vector<std::string> features = features_;
        features.push_back("cti");
        const std::string locale =
            language_.empty() ? "" : "<locale><language>" + language_ + "</language></locale>";
        return "<user-info><user-settings><user-id>alice</user-id>" + locale + Features(features) +
               "</user-settings><sip-server-settings><proxy>" + proxy_ + "</proxy><realm>" +
               realm_ + "</realm><domain>lab.test</domain></sip-server-settings>" +
               "<configuration-settings>" + configuration_ +
               "</configuration-settings><security-settings><tls-support>" + tls_ +
               "</tls-support></security-settings></user-info>";
    }

private:
    Provisioning& Set(std::string& field, std::string value) {
        field = std::move(value);
        return *this;
    }

    std::string proxy_ = "proxy-a";
    std::string language_ = "en";
    std::string realm_;
    std::string tls_;
    std::string configuration_;
    std::vector<std::string> features_;
};

TEST_F(FeatureManagerTest, ARestartIsOfferedOnlyForChangesTheViewOrTheConnectionDependOn) {
    // The German catalogue is needed for the language step: a change between languages without
    // catalogues leaves the texts alone and asks for nothing.
    WriteCatalogue(services.dir.Path() / "locales" / "de" / "default.mo", {{"Call", "Anrufen"}});
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    // Only the number of items is used. A notice may already have been replaced by the next one,
    // so the stored pointers must not be followed.
    std::vector<mdl::IZiruDerItem*> posted;
    boost::signals2::scoped_connection added = registry->ConnectItemAdded(
        [&posted](mdl::IZiruDerItem* item) { posted.push_back(item); }, false);
    const struct {
        const char* name;
        std::string document;
        bool notice;
    } steps[] = {
        {"the first configuration, in English", Provisioning(), false},
        {"the same again", Provisioning(), false},
        {"another language", Provisioning().Language("de"), true},
        {"a realm of its own", Provisioning().Language("de").Realm("r"), true},
        {"a feature the view shows",
         Provisioning().Language("de").Realm("r").Feature("directoryFields"), true},
        {"nothing the view or connection use",
         Provisioning()
             .Language("de")
             .Realm("r")
             .Feature("directoryFields")
             .Configuration("<send-tos>1</send-tos>"),
         false},
        {"no language at all", Provisioning().Language("").Realm("r").Feature("directoryFields"),
         true},
    };
    for (const auto& step : steps) {
        posted.clear();
        Follow(step.document);
        EXPECT_EQ(posted.size(), step.notice ? 1u : 0u) << step.name;
    }
    // The fallback "?" tells an empty language that was stored from one that was never written.
    EXPECT_EQ(services.settings->GetString(L"/locale/language", L"?"), L"");
    EXPECT_EQ(registry->GetItems().size(), 1u) << "each notice replaces the previous one";
    const auto members = registry->GetItems().front()->GetMembers();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->GetText(), L"Dialcraft must be restarted for changes to take effect.");
    EXPECT_EQ(members[1]->GetText(), L"Restart now");
}

// A fresh profile's view is built from defaults before its first configuration arrives: that
// configuration is taken in by rebuilding the view, without asking. Later changes ask, and so does
// the first configuration of a later start, whose view was built from the stored values.
TEST_F(FeatureManagerTest, TheFirstConfigurationOfAFreshProfileRebuildsTheViewWithoutAsking) {
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    std::vector<mdl::IZiruDerItem*> posted;
    boost::signals2::scoped_connection added = registry->ConnectItemAdded(
        [&posted](mdl::IZiruDerItem* item) { posted.push_back(item); }, false);

    Follow(Provisioning().Feature("directoryFields"));
    EXPECT_TRUE(posted.empty());
    // The count reaches 2 with the view built at the start and its replacement. Waiting for
    // GetView as well makes sure the rebuild is complete before the next configuration arrives.
    ASSERT_TRUE(PumpUntil([this] { return made.size() == 2 && features.GetView() != nullptr; }));
    EXPECT_EQ(made.back(), L"Standard");
    EXPECT_TRUE(services.settings->GetBool(L"/configuration/directoryFields", false));

    Follow(Provisioning().Feature("directoryFields").Feature("transferToVoicemail"));
    EXPECT_EQ(posted.size(), 1u);
    Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(made.size(), 2u) << "a later change waits for the user";

    features.CloseView();
    ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    posted.clear();
    // A second manager over the same settings plays the next start of the program. It shares
    // `made` and the registry with the fixture's manager, whose view has been closed before so
    // that the two do not mix.
    mdl::FeatureManager later{nullptr, *services.settings,
                              [this](const std::wstring& name) { return MakeView(name); },
                              Services()};
    later.StartView(L"Standard", true);
    guitest::WaitShown(later.GetView());
    // The old configuration is empty here too, just as in the fresh profile. The different outcome
    // must therefore come from what the settings already hold, not from the arguments.
    later.OnRemoteSettingsUpdated(mdl::RemoteSettings(Provisioning().Feature("directoryFields")),
                                  mdl::RemoteSettings(Configuration("", "")), nullptr);
    EXPECT_EQ(posted.size(), 1u);
    // The third view is the one StartView built above; the configuration itself has built none.
    EXPECT_EQ(made.size(), 3u);
    later.CloseView();
    ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
}

TEST_F(FeatureManagerTest, RestartNowRebuildsTheViewAndRegistersAnewOnlyForSipChanges) {
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    Follow(Provisioning());
    // Documents accumulate, so each row changes one thing against the one before. Proxy and TLS
    // belong to the SIP connection and cause one registration each; a feature affects the view
    // alone.
    const struct {
        const char* name;
        std::string document;
        int registrations;
    } cases[] = {
        {"another proxy", Provisioning().Proxy("proxy-b"), 1},
        {"TLS", Provisioning().Proxy("proxy-b").Tls("true"), 1},
        {"a feature", Provisioning().Proxy("proxy-b").Tls("true").Feature("transferToVoicemail"),
         0},
    };
    for (const auto& c : cases) {
        registrations = 0;
        const size_t built = made.size();
        Follow(c.document);
        ClickRestartNow();
        // Checked before waiting for the new view: the registration has to be requested by the
        // time the notice disappears, independent of the rebuild.
        EXPECT_EQ(registrations, c.registrations) << c.name;
        ASSERT_TRUE(PumpUntil([&] { return made.size() == built + 1; })) << c.name;
        EXPECT_EQ(made.back(), L"Standard") << c.name;
        ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
    }
}

TEST_F(FeatureManagerTest, WithoutTheAttendantViewsTheRestartLeadsIntoTheStandardView) {
    for (const std::wstring view : {L"ACD", L"Attendant", L"PremiumAttendant"}) {
        features.StartView(view, true);
        guitest::WaitShown(features.GetView());
        // The ACD switch alone changes the menu, not the view.
        previous = Provisioning();
        Follow(Provisioning().Configuration("<acd-view enabled=\"false\"/>"));
        // In the second and third rounds this also relies on ClickRestartNow having removed the
        // notice of the round before.
        EXPECT_EQ(features.GetRestartNotice(), nullptr);
        Follow(Provisioning().Configuration("<attendant-view enabled=\"false\"/>"));
        ASSERT_NE(features.GetRestartNotice(), nullptr);
        ClickRestartNow();
        ASSERT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
        // The restart does not return to the view that was open. Even the ACD view is left for the
        // standard one when only the attendant view is switched off.
        EXPECT_EQ(made.back(), L"Standard");
        EXPECT_EQ(features.GetViewName(), L"Standard");
        features.CloseView();
        ASSERT_TRUE(PumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    }
}

TEST_F(FeatureManagerTest, TheProvisionedLanguageSpeaksThroughItsCatalogue) {
    // The originals must match the program's texts character for character, including the %1%
    // placeholder, which is filled with the application name only after translation.
    WriteCatalogue(
        services.dir.Path() / "locales" / "de" / "default.mo",
        {{"Restart now", "Jetzt neu starten"},
         {"%1% must be restarted for changes to take effect.", "%1% muss neu gestartet werden."}});
    // Before a view exists nothing asks for a rebuild, but the language is stored.
    EXPECT_FALSE(features.ApplyLanguage(L"de"));
    EXPECT_EQ(services.settings->GetString(L"/locale/language", L""), L"de");
    EXPECT_EQ(wxGetTranslation(L"Restart now").ToStdWstring(), L"Jetzt neu starten");

    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    EXPECT_FALSE(features.ApplyLanguage(L"de"));
    // No French catalogue exists, but leaving German changes the texts back to English, and that
    // is reason enough to rebuild.
    EXPECT_TRUE(features.ApplyLanguage(L"fr"));
    EXPECT_EQ(wxGetTranslation(L"Restart now").ToStdWstring(), L"Restart now")
        << "a language without a catalogue keeps the English texts";
    EXPECT_TRUE(features.ApplyLanguage(L"de_AT")) << "found through its language's folder";
    features.ShowRestartNotice(L"Standard", false);
    ASSERT_NE(features.GetRestartNotice(), nullptr);
    EXPECT_EQ(features.GetRestartNotice()->GetMembers()[0]->GetText(),
              L"Dialcraft muss neu gestartet werden.");
    // The link itself is translated, so it has to be found by its German label.
    ClickRestartNow(L"Jetzt neu starten", "restart-notice.png");
    // The view must be back before the next call, because without one ApplyLanguage returns false
    // whatever the language.
    EXPECT_TRUE(PumpUntil([this] { return features.GetView() != nullptr; }));
    EXPECT_TRUE(features.ApplyLanguage(L"no-such-language"));
    EXPECT_EQ(wxGetTranslation(L"Restart now").ToStdWstring(), L"Restart now");
}

// A shown view is rebuilt for a language only when the texts change with it: between languages no
// catalogue speaks, the program's own texts stay.
TEST_F(FeatureManagerTest, AViewIsRebuiltForALanguageOnlyWhenItsCataloguesChange) {
    WriteCatalogue(services.dir.Path() / "locales" / "de" / "default.mo", {{"Call", "Anrufen"}});
    EXPECT_FALSE(features.ApplyLanguage(L""));
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    const struct {
        const wchar_t* language;
        bool rebuild;
        const wchar_t* call;
    } steps[] = {
        // The first provisioned language after the system's.
        {L"en_GB", false, L"Call"}, {L"fr", false, L"Call"},   {L"de", true, L"Anrufen"},
        {L"de", false, L"Anrufen"}, {L"en_GB", true, L"Call"}, {L"", false, L"Call"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(features.ApplyLanguage(step.language), step.rebuild) << step.language;
        EXPECT_EQ(services.settings->GetString(L"/locale/language", L"?"), step.language);
        EXPECT_EQ(wxGetTranslation(L"Call").ToStdWstring(), step.call) << step.language;
    }
}

// The chosen language is the one the toolkit's own lookup picks, for the languages the system
// prefers and for a stored choice; only the folders of languages that can be chosen are looked
// into, not every language folder there is.
TEST_F(FeatureManagerTest, TheLanguageIsChosenFromTheFoldersOfTheLanguagesThatCanBeChosen) {
    const std::filesystem::path locales = services.dir.Path() / "locales";
    // The folder names differ from the requested languages on purpose: French and Portuguese exist
    // only with a region, Serbian with a script modifier. These catalogues lie in LC_MESSAGES,
    // while other tests put theirs directly in the language folder.
    const std::pair<const char*, const char*> catalogues[] = {
        {"de", "Anrufen"}, {"fr_FR", "Appeler"}, {"pt_BR", "Ligar"}, {"sr@latin", "Pozovi"},
        {"nb", "Ring"},    {"it", "Chiama"},     {"ja", "Tsuwa"}};
    for (const auto& [folder, call] : catalogues)
        WriteCatalogue(locales / folder / "LC_MESSAGES" / "default.mo", {{"Call", call}});
    // A language folder without a catalogue must not count as a translation: with "es:de" the
    // choice passes on to German.
    std::filesystem::create_directories(locales / "es" / "LC_MESSAGES");
    const struct {
        const char* system;  // LANGUAGE: the languages the system prefers, most wanted first
        const wchar_t* stored;
        const wchar_t* call;
        std::vector<std::string> lookedInto;
    } cases[] = {
        {"en_US", L"", L"Call", {}},
        {"de", L"", L"Anrufen", {"de"}},
        {"es:de", L"", L"Anrufen", {"de"}},
        {"en:de", L"", L"Call", {"de"}},
        {"fr", L"", L"Appeler", {"fr_FR"}},
        {"pt", L"", L"Ligar", {"pt_BR"}},
        {"xx:pt_br", L"", L"Ligar", {"pt_BR"}},
        {"sr@latin", L"", L"Pozovi", {"sr@latin"}},
        {"no", L"", L"Call", {}},
        {"de", L"fr", L"Call", {"fr_FR"}},
        {"fr", L"de_AT", L"Anrufen", {"de"}},
        {"de", L"pt_PT", L"Call", {"pt_BR"}},
        {"de", L"nb", L"Ring", {"nb"}},
        {"it:ja", L"no-such-language", L"Chiama", {"it", "ja"}},
    };
    testsupport::ScopedEnv env;
    for (const auto& c : cases) {
        // LANGUAGE has to be set before the manager applies the language, because the preferred
        // languages are read from it.
        env.Set("LANGUAGE", c.system);
        // A start: the stored language is applied whether or not it changed.
        mdl::FeatureManager starting{nullptr, *services.settings,
                                     [this](const std::wstring& name) { return MakeView(name); },
                                     Services()};
        starting.ApplyLanguage(c.stored);
        const std::string name = std::string(c.system) + " / " + wxString(c.stored).utf8_string();
        EXPECT_EQ(wxGetTranslation(L"Call").ToStdWstring(), c.call) << name;
        wxArrayString available = wxTranslations::Get()->GetAvailableTranslations(L"default");
        // Sorting makes the comparison independent of the order in which folders are found, so the
        // expected lists must be written in sorted order.
        available.Sort();
        std::vector<std::string> lookedInto;
        for (const wxString& language : available) lookedInto.push_back(language.utf8_string());
        EXPECT_EQ(lookedInto, c.lookedInto) << name;
    }
}

// The feature manager hands each configuration to the update notices, the view's "Start
// installation." to their download page, and tells them of changed server settings.
TEST(FeatureManagerUpdate, ConfigurationsServerChangesAndTheInstallLinkReachTheUpdateNotices) {
    viewtest::TestViewServices services;
    std::vector<std::wstring> balloons, opened;
    boost::signals2::signal<void()> clicked;
    // No view is started here, so the view factory may return null and the fixture with its
    // windows is not needed. The recording vectors and the signal are declared first because the
    // callbacks refer to them.
    mdl::FeatureManager features{
        nullptr, *services.settings, [](const std::wstring&) { return nullptr; },
        mdl::FeatureManager::Services{
            .localesPath = {},
            .applicationName = L"Dialcraft",
            .proxySettingsChanged = {},
            .cards = {},
            .update = {.currentVersion = L"3.1.0.0",
                       .applicationName = L"Dialcraft",
                       .showBalloon =
                           [&](const std::wstring&, const std::wstring& text, int) {
                               balloons.push_back(text);
                               return true;
                           },
                       .connectBalloonClicked =
                           [&](std::function<void()> slot) { return clicked.connect(slot); },
                       .connectBalloonTimeout =
                           [&](std::function<void()> slot) { return clicked.connect(slot); },
                       .downloadUrl = [] { return std::wstring(L"https://lab.test/download"); },
                       .openBrowser =
                           [&](const std::wstring& url) {
                               opened.push_back(url);
                               return true;
                           },
                       .now = [] { return std::chrono::system_clock::now(); }}}};
    // Runs one configuration through the manager, with an empty one as its predecessor, and
    // returns whether the update notices ask for a sign-out.
    const auto configure = [&](const std::string& upgrade) {
        mdl::RemoteSettingsAction action;
        features.OnRemoteSettingsUpdated(
            mdl::RemoteSettings("<user-info><server-messages><upgrade>" + upgrade +
                                "</upgrade></server-messages></user-info>"),
            mdl::RemoteSettings(), &action);
        return action.signOut;
    };
    EXPECT_TRUE(configure("<required-version>4.0.0.0</required-version>"));
    EXPECT_EQ(balloons.size(), 1u);
    features.StartUpgrade();
    EXPECT_EQ(opened, std::vector<std::wstring>{L"https://lab.test/download"});

    EXPECT_FALSE(configure("<recommended-version>3.2.0.0</recommended-version>"));
    EXPECT_EQ(balloons.size(), 1u) << "a balloon was shown today";
    {
        mdl::SettingsChangeSet changes(*services.settings, 1);
        changes.SetString(L"/server/address", L"https://other.lab.test");
    }
    // The same document as before now shows a balloon, so the stored server address must have made
    // the difference. The repeat after it shows none: the exception holds once per change of
    // server.
    EXPECT_FALSE(configure("<recommended-version>3.2.0.0</recommended-version>"));
    EXPECT_EQ(balloons.size(), 2u) << "a changed server shows it again at once";
    EXPECT_FALSE(configure("<recommended-version>3.2.0.0</recommended-version>"));
    EXPECT_EQ(balloons.size(), 2u);
}

// The feature manager follows the configurations the account really downloads: the lab changes
// the optional views, the language, a feature and the SIP proxy, and the refresh before expiry
// brings them in.
struct FeatureManagerDownloadTest : signin::SignInTest {
    viewtest::TestViewServices services;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    mdl::FeatureManager features{account->GetRemoteSettingsManager(),
                                 *services.settings,
                                 [this](const std::wstring& name) {
                                     auto* view =
                                         new viewtest::TestView(name != L"Standard", false);
                                     services.mainView = view;
                                     return view;
                                 },
                                 {.localesPath = (services.dir.Path() / "locales").wstring(),
                                  .applicationName = L"Dialcraft",
                                  .proxySettingsChanged = {},
                                  .cards = registry,
                                  .update = {}}};
    // The destructor body runs before any member or the base class is destroyed, so the view
    // closes while `features`, `services` and the account are still alive.
    ~FeatureManagerDownloadTest() override {
        features.CloseView();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
        wxTranslations::Set(nullptr);
    }
};

TEST_F(FeatureManagerDownloadTest, TheLabsChangesReachTheViewsTheSettingsAndTheRestartNotice) {
    // A life under an hour is refreshed at half its length, 300 s at the soonest.
    lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", "expires": 400})");
    // The first configuration arrives with the sign-in, before a view exists, so the view is built
    // from it and no notice is due.
    ASSERT_TRUE(SignInAndAwait()) << Log();
    features.StartView(L"Standard", true);
    guitest::WaitShown(features.GetView());
    EXPECT_EQ(features.GetAvailableViews(), (std::vector<int>{0, 1}));
    EXPECT_FALSE(services.settings->GetBool(L"/configuration/directoryFields", false));
    EXPECT_EQ(features.GetRestartNotice(), nullptr);

    int downloads = 0;
    bool sipChanged = false;
    // Connected after the sign-in, so only the refresh is counted. NeedsEngineRestart is asked
    // inside the slot because both configurations are at hand there.
    auto updated = account->GetRemoteSettingsManager()->ConnectUpdated(
        [&](const mdl::IRemoteSettings& now, const mdl::IRemoteSettings& before,
            mdl::RemoteSettingsAction*) {
            ++downloads;
            sipChanged = features.NeedsEngineRestart(now, before);
        });
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "expires": 400, "acdView": false, "language": "de",)"
              R"( "features": ["directoryFields"], "proxy": "sip:edge.lab.test"})");
    loop.AdvanceBy(std::chrono::seconds(301));
    ASSERT_TRUE(loop.RunUntil([&] { return downloads > 0; }, std::chrono::seconds(30)));

    EXPECT_EQ(account->GetRemoteSettingsManager()->GetRemoteSettings()->GetProxy(),
              L"sip:edge.lab.test");
    EXPECT_TRUE(sipChanged);
    EXPECT_EQ(features.GetAvailableViews(), std::vector<int>{1});
    EXPECT_EQ(features.GetView()->GetMenuBar()->FindItem(gui::menuid::kAcdView), nullptr);
    // The lab provisions the country GB.
    EXPECT_EQ(services.settings->GetString(L"/locale/language", L"?"), L"de_GB");
    EXPECT_TRUE(services.settings->GetBool(L"/configuration/directoryFields", false));
    // No catalogue exists in this test, so the language alone would not ask for a restart; the new
    // feature and the proxy do.
    ASSERT_NE(features.GetRestartNotice(), nullptr);
}

}  // namespace
