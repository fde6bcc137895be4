// The Options dialog under Xvfb: its pages built from seeded settings and provisioned
// configurations, what OK stores in one batch and applies outside the store, and what every
// other way out leaves alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "chat/infomessagetemplateframe.h"
#include "chat/infomessagetemplatepanel.h"
#include "desktop/desktopentry.h"
#include "engine/contacts/contactsearch.h"
#include "engine/contacts/outlookcontactstore.h"
#include "kit/guienvironment.h"
#include "optionskit.h"
#include "platform/com/comobject.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/registrystore.h"
#include "preferences/advancedsettings.h"
#include "preferences/generalsettings.h"
#include "preferences/serversettings.h"
#include "support/runcommand.h"
#include "support/scopedenv.h"
#include "support/temphome.h"
#include "toolkit/icheckbox.h"
#include "views/menuids.h"

namespace {

using gui::SettingsPairs;
using guitest::PumpUntil;
using optionstest::Provisioning;
using optionstest::ValueOf;

const wxString kNoticeCaption = "About your settings";

// Adds a count of setting-changed signals per key to the fixture, so a test can tell one batch of
// writes from several.
class OptionsDialogTest : public optionstest::OptionsFixture {
protected:
    // A key that was not listened to reads 0 as well, so a zero proves something only after Listen
    // for that key.
    int ListenerCalls(const std::wstring& key) { return listenerCalls_[key]; }
    // Connects to the store of the moment: after a later FreshStore the count would stay with the
    // old one, so a test that needs both has to listen again.
    void Listen(const std::wstring& key) {
        connections_.push_back(
            store->ConnectSettingChanged(key, [this, key] { ++listenerCalls_[key]; }));
    }

private:
    std::map<std::wstring, int> listenerCalls_;
    // Keeps the connections alive for the test. Declared after listenerCalls_, they are destroyed
    // before the counters their callbacks write to, and before the base fixture's store.
    std::vector<mdl::ISettingsManager::Connection> connections_;
};

// Runs OK twice on a store that starts empty, so what is stored the first time are the dialog's
// defaults and the desktop's reported state, and the second time nothing differs.
TEST_F(OptionsDialogTest, OkStoresEveryPageInOneBatchAndAppliesTheDesktopSwitches) {
    Provision({.displayName = "Alice Liddell", .userId = "alice", .domain = "lab.test"});
    Listen(L"/general");
    Listen(L"/Audio");
    gui::PreferenceDialog* dialog = Open();
    EXPECT_EQ(dialog->GetPageCount(), 4);
    EXPECT_EQ(dialog->GetCurrentPage(), 0);
    EXPECT_EQ(dialog->GetHeadline()->GetLabel(), "Account");
    EXPECT_EQ(dialog->GetSize().x, 730);
    Shoot("options-account.png");

    PressOk();
    // Several keys below /general are written, such as popup-incoming-call and disabled-autostart,
    // yet the section's listener hears one signal: the page values arrive as one batch.
    EXPECT_EQ(ListenerCalls(L"/general"), 1);
    EXPECT_EQ(ListenerCalls(L"/Audio"), 1);
    EXPECT_EQ(Stored(L"/general/popup-incoming-call"), L"1");
    // The key holds the opposite of the box. The desktop reports no auto-start, so the box is off,
    // 1 is stored and SetAutoStart receives false, which is the one entry recorded below.
    EXPECT_EQ(Stored(L"/general/disabled-autostart"), L"1");
    EXPECT_EQ(Stored(L"/Audio/Ringer/UseStandard"), L"true");
    EXPECT_EQ(desktop->autoStartSets, std::vector<bool>{false});
    EXPECT_EQ(desktop->linkHandlingSets, std::vector<bool>{true});
    EXPECT_EQ(Notices(kNoticeCaption), 0);

    // The same values again tell nobody, but the switches outside the store are set again.
    Open();
    PressOk();
    EXPECT_EQ(ListenerCalls(L"/general"), 1);
    EXPECT_EQ(desktop->autoStartSets, (std::vector<bool>{false, false}));
    EXPECT_EQ(desktop->linkHandlingSets, (std::vector<bool>{true, true}));
}

// A desktop that refuses both switches costs the user none of the other settings.
TEST_F(OptionsDialogTest, EveryPageFitsTheScreenOverTheMainWindowWithItsButtonsInReach) {
    gui::PreferenceDialog* dialog = Open();
    EXPECT_TRUE(guitest::Reachable(dialog));
    // SetUp places the main window at (20, 20) with 320 by 500 pixels; the dialog has to overlap
    // that area, not merely be on screen.
    EXPECT_TRUE(dialog->GetScreenRect().Intersects(mainWindow->GetScreenRect()));
    for (const char* page : {"Account", "Audio", "General", "Advanced"}) {
        dialog->SelectPageByLabel(wxGetTranslation(page));
        for (int id : {wxID_OK, wxID_CANCEL})
            EXPECT_TRUE(guitest::Reachable(dialog->FindWindow(id))) << page;
    }
    Shoot("options-fitted.png");
    PressOk();
}

TEST_F(OptionsDialogTest, DesktopSwitchesThatFailLeaveTheRestStored) {
    // Set before Open, since building the General page already reads the auto-start state and has
    // to survive the exception.
    desktop->failing = true;
    Listen(L"/general");
    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("General");
    EXPECT_FALSE(dialog->GetGeneralPage()->GetAutoStartBox()->GetValue())
        << "an unreadable state shows the stored wish";
    // The store is empty and the box starts off, so this click turns the wish on. It is stored as
    // 0 under the inverted key, while the double throws before it records anything.
    Toggle(dialog->GetGeneralPage()->GetAutoStartBox());
    PressOk();
    EXPECT_EQ(ListenerCalls(L"/general"), 1);
    EXPECT_EQ(Stored(L"/general/disabled-autostart"), L"0");
    EXPECT_TRUE(desktop->autoStartSets.empty());
    EXPECT_TRUE(desktop->linkHandlingSets.empty());
}

// The switches on a real desktop in a private home: the autostart entry, and the link handler
// as xdg-mime reports it.
TEST_F(OptionsDialogTest, TheDesktopSwitchesActOnTheDesktopsOwnFiles) {
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    // No system entries and no desktop session: xdg-mime keeps to the freedesktop.org files.
    env.Set("XDG_DATA_DIRS", (home.Home() / "system").string());
    env.Set("XDG_CONFIG_DIRS", (home.Home() / "system-config").string());
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"})
        env.Unset(variable);
    // Replaces the recording doubles with the real managers. This has to happen before Open, which
    // receives the services; the environment is set by then, so the managers meet the private
    // home.
    services.makeAutoStart = [] { return AutoStartManager::Create(); };
    services.makeCallTo = [] { return CallToManager::Create(); };
    const std::filesystem::path entry = home.ConfigHome() / "autostart" / "dialcraft.desktop";
    // Asks xdg-mime for the desktop file behind a scheme. Trailing line breaks are stripped so
    // that the name can be compared; empty output stays empty and matches no desktop file.
    const auto handler = [](const std::string& scheme) {
        std::string name =
            testsupport::RunCommand({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme},
                                    {.timeout = std::chrono::seconds(60)})
                .output;
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    };
    // Toggle waits for the value to flip, so it is called just where the box differs from what is
    // wanted.
    const auto set = [this](gui::ICheckBox* box, bool wanted) {
        if (box->GetValue() != wanted) Toggle(box);
    };
    // Another program handles the links although the stored wish (by default) is ours.
    for (const char* scheme : {"callto", "tel"}) {
        ASSERT_TRUE(testsupport::RunCommand({"xdg-mime", "default", "other.desktop",
                                             std::string("x-scheme-handler/") + scheme},
                                            {.timeout = std::chrono::seconds(60)})
                        .Succeeded());
    }
    // The steps share one home and one store and must run in this order: the state the first
    // leaves, both on, is what the second expects to find before it switches both off.
    const struct {
        const char* name;
        bool autoStartBefore;
        bool linksBefore;
        bool autoStart;
        bool links;
    } steps[] = {{"both on", false, false, true, true}, {"both off", true, true, false, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("General");
        gui::ICheckBox* autoStart = dialog->GetGeneralPage()->GetAutoStartBox();
        EXPECT_EQ(autoStart->GetValue(), step.autoStartBefore) << "the desktop's own state";
        set(autoStart, step.autoStart);
        dialog->SelectPageByLabel("Advanced");
        EXPECT_EQ(dialog->GetAdvancedPage()->GetLinkHandlingBox()->GetValue(), step.linksBefore)
            << "the desktop's own state";
        set(dialog->GetAdvancedPage()->GetLinkHandlingBox(), step.links);
        PressOk();

        EXPECT_EQ(std::filesystem::exists(entry), step.autoStart);
        if (step.autoStart) {
            // ASSERT guards the dereference below. The leading blank in the suffix makes
            // --background an argument of its own rather than the tail of another word.
            const auto exec = gui::DesktopEntry::ReadKey(entry, "Exec");
            ASSERT_TRUE(exec);
            EXPECT_TRUE(exec->ends_with(" --background")) << *exec;
        }
        // Compares two truth values: with links off it is enough that another desktop file, or
        // none, is the handler; other.desktop need not be back.
        for (const char* scheme : {"callto", "tel"})
            EXPECT_EQ(handler(scheme) == "dialcraft.desktop", step.links) << scheme;
        EXPECT_EQ(Stored(L"/general/handle-callto"), step.links ? L"1" : L"0");
    }
}

TEST_F(OptionsDialogTest, ASecondCommandRaisesTheOpenDialog) {
    gui::PreferenceDialog* first = Open();
    first->Move(first->GetPosition() + wxPoint(150, 90));
    guitest::Settle();
    // Open goes through OpenOrRaise again. The same pointer shows that GetOpen still reports the
    // first dialog, and the count below would reveal a second window that GetOpen does not report.
    EXPECT_EQ(Open(), first);
    int dialogs = 0;
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<gui::PreferenceDialog*>(window) != nullptr) ++dialogs;
    EXPECT_EQ(dialogs, 1);
    PressCancel();
}

TEST_F(OptionsDialogTest, CancelEscapeAndTheCloseBoxStoreNothing) {
    // An entry must return after the dialog is gone, because the next round opens a new one.
    // Cancel ignores its argument, as PressCancel looks up the open dialog itself.
    const std::vector<std::pair<const char*, std::function<void(gui::PreferenceDialog*)>>> ways{
        {"Cancel", [this](gui::PreferenceDialog*) { PressCancel(); }},
        {"Escape",
         [this](gui::PreferenceDialog* dialog) {
             dialog->GetGeneralPage()->SetFocus();
             // The key press needs the keyboard focus inside the dialog, and focus changes arrive
             // through the event loop. IsDescendant gives false for a null focus window, so the
             // wait goes on while nothing is focused.
             PumpUntil([dialog] {
                 return dialog->HasFocus() || dialog->IsDescendant(wxWindow::FindFocus());
             });
             EXPECT_TRUE(guitest::PressKey(dialog, WXK_ESCAPE));
             WaitClosed();
         }},
        {"close box",
         [this](gui::PreferenceDialog* dialog) {
             dialog->Close();
             WaitClosed();
         }},
    };
    // Connected once ahead of the loop. The rounds share one store, so a write by an earlier way
    // out would still show up in the later checks.
    Listen(L"/general");
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("General");
        Toggle(dialog->GetGeneralPage()->GetAutoStartBox());
        close(dialog);
        EXPECT_EQ(Stored(L"/general/disabled-autostart"), L"<missing>");
        EXPECT_EQ(ListenerCalls(L"/general"), 0);
        EXPECT_TRUE(desktop->autoStartSets.empty());
        EXPECT_TRUE(desktop->linkHandlingSets.empty());
    }
}

TEST_F(OptionsDialogTest, TheRestartNoticeComesOnlyWithCti) {
    struct Case {
        const char* name;
        std::vector<std::string> features;
        bool toggleCallControl;
        bool toggleKolvex;
        int notices;
        std::map<std::wstring, std::wstring> stored;
    };
    // A changed switch is stored under an _upon_restart key whether or not cti is provisioned; the
    // notice needs both a change and cti. So the first row stores 1 with no notice, the last
    // stores 1 with one notice, and the third, unchanged, does neither.
    const std::vector<Case> cases{
        {"no cti, preview changed",
         {"kolvexCollaboration"},
         false,
         true,
         0,
         {{L"/general/enable-kolvex-preview_upon_restart", L"1"}}},
        {"cti, call control changed",
         {"cti"},
         true,
         false,
         1,
         {{L"/general/enable-call-control_upon_restart", L"1"}}},
        {"cti, nothing changed",
         {"cti"},
         false,
         false,
         0,
         {{L"/general/enable-call-control_upon_restart", L"<missing>"}}},
        {"cti, preview changed",
         {"cti", "collaboration"},
         false,
         true,
         1,
         {{L"/general/enable-kolvex-preview_upon_restart", L"1"}}},
    };
    services.showKolvexPreviewToggle = true;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without a new store the second row's pending call-control value would still be there
        // when the third row expects <missing>.
        FreshStore();
        Provision({.userId = "alice",
                   .domain = "lab.test",
                   .features = test.features,
                   .kolvexUrl = "https://kolvex.lab.test/"});
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("Advanced");
        gui::AdvancedSettings* page = dialog->GetAdvancedPage();
        // The box pointers are null where the feature is not provisioned, so a row may ask for a
        // toggle only if its features bring that box.
        if (test.toggleCallControl) Toggle(page->GetCallControlBox());
        if (test.toggleKolvex) Toggle(page->GetKolvexPreviewBox());
        PressOk();
        EXPECT_EQ(Notices(kNoticeCaption), test.notices);
        for (const auto& [key, value] : test.stored) EXPECT_EQ(Stored(key), value) << key;
        // A notice outlives the dialog. It is removed here so that the next row counts from zero;
        // the main window stays as the parent for the next Open.
        for (wxWindow* window : wxTopLevelWindows)
            if (window != mainWindow) window->Destroy();
        PumpUntil([this] { return Notices(kNoticeCaption) == 0; });
    }
}

TEST_F(OptionsDialogTest, TheMailContactsSwitchActsAtOkAndSaysWhenItChanged) {
    struct Case {
        const char* name;
        bool available;
        bool enabled;
        bool toggle;
        bool enabledAfter;
        int notices;
    };
    // One notice is expected exactly where enabled and enabledAfter differ: the second row goes
    // from on to off, the third from off to on, and the others keep their state.
    const std::vector<Case> cases{
        {"unchanged", true, true, false, true, 0},
        {"switched off", true, true, true, false, 1},
        {"switched on", true, false, true, true, 1},
        // The mail client is not running: its integration stays on.
        {"no box while enabled", false, true, false, true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        contacts->available = test.available;
        contacts->enabled = test.enabled;
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("General");
        gui::ICheckBox* box = dialog->GetGeneralPage()->GetIntegrateBox();
        // ASSERT, so that Toggle below is not reached with a null box; the row without a box has
        // toggle false.
        ASSERT_EQ(box != nullptr, test.available);
        if (box != nullptr) {
            EXPECT_EQ(box->GetValue(), test.enabled);
            EXPECT_NE(wxString(box->GetChildren().front()->GetLabel()).Find("Integrate with Mail"),
                      wxNOT_FOUND);
        }
        if (test.toggle) Toggle(box);
        PressOk();
        EXPECT_EQ(contacts->enabled, test.enabledAfter);
        EXPECT_EQ(Notices(kNoticeCaption), test.notices);
        for (wxWindow* window : wxTopLevelWindows) {
            auto* top = dynamic_cast<wxTopLevelWindow*>(window);
            if (top != nullptr && top->GetTitle() == kNoticeCaption) {
                EXPECT_TRUE(
                    ShowsText(top, "The settings will take effect the next time you start Mail"));
                top->Destroy();
            }
        }
        PumpUntil([this] { return Notices(kNoticeCaption) == 0; });
    }
}

// The mail client's add-in published in an object table, as it is while the mail client runs;
// it refuses lookups, which the Options dialog never makes.
class RunningMailClient {
public:
    // Publishes the add-in under the lookup item name. The temporary ComPtr lets go at the end of
    // this statement, so the object then depends on the reference held by the table; Register
    // fills cookie_ for the later Revoke.
    explicit RunningMailClient(com::IObjectTable& table) : table_(table) {
        table_.Register(com::kOutlookLookupItemName, com::ComPtr<AddIn>(new AddIn).Get(), &cookie_);
    }
    // Ends the run as seen from the table. Copying is deleted because two copies would revoke the
    // same cookie.
    ~RunningMailClient() { table_.Revoke(cookie_); }
    RunningMailClient(const RunningMailClient&) = delete;
    RunningMailClient& operator=(const RunningMailClient&) = delete;

private:
    class AddIn final : public com::ComObject<com::IOutlookLookup> {
    public:
        com::HRESULT LookupContact(const wchar_t*, std::uint32_t, com::IOutlookLookupCallback*,
                                   wchar_t**) override {
            return com::E_FAIL;
        }
        com::HRESULT CancelLookup(const wchar_t*) override { return com::S_OK; }
    };

    com::IObjectTable& table_;
    std::uint32_t cookie_ = 0;
};

// The integration through the program's own contact store: its add-in registration follows the
// box while the mail client runs, and is left alone while it does not.
TEST_F(OptionsDialogTest, TheMailClientsRegistrationFollowsTheBoxOnlyWhileItRuns) {
    const std::filesystem::path registry = dir.Path() / "registry.json";
    const auto registered = [&registry] {
        return com::RegistryStore(registry).KeyExists(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Office\\Outlook\\Addins\\Lumbrix."
            "Connect.1");
    };
    const auto table = std::make_shared<com::InProcessObjectTable>();
    // Captures by value: services belongs to the fixture and outlives the locals of this test. The
    // shared table is how the store finds out whether the mail client runs.
    services.makeContactSearch = [registry, table] {
        return std::make_unique<mdl::ContactSearch>(std::make_unique<mdl::OutlookContactStore>(
            mdl::OutlookContactStore::Options{.applicationName = L"Dialcraft",
                                              .registryFile = registry,
                                              .objectTable = [table] { return table; }}));
    };
    // Like Notices, but returns the window, because the test reads its text and destroys it.
    // Windows queued for deletion are passed over.
    const auto notice = [this]() -> wxTopLevelWindow* {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* top = dynamic_cast<wxTopLevelWindow*>(window);
            if (top != nullptr && !top->IsBeingDeleted() && top->GetTitle() == kNoticeCaption)
                return top;
        }
        return nullptr;
    };
    {
        // The block is the mail client's running time; leaving it revokes the add-in, so the
        // dialog opened after it finds no mail client.
        RunningMailClient mailClient(*table);
        gui::PreferenceDialog* dialog = Open();
        dialog->SelectPageByLabel("General");
        gui::ICheckBox* box = dialog->GetGeneralPage()->GetIntegrateBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(ShowsText(box, "Integrate with Microsoft Outlook"));
        EXPECT_FALSE(box->GetValue());
        Toggle(box);
        PressOk();
        EXPECT_TRUE(registered());
        ASSERT_TRUE(PumpUntil([&] { return notice() != nullptr; }));
        EXPECT_TRUE(ShowsText(
            notice(), "The settings will take effect the next time you start Microsoft Outlook"));
        notice()->Destroy();
        PumpUntil([&] { return notice() == nullptr; });
    }

    // The mail client has ended: no box, and OK keeps the integration the user chose.
    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("General");
    EXPECT_EQ(dialog->GetGeneralPage()->GetIntegrateBox(), nullptr);
    PressOk();
    // The key is still the one written by the first OK: without a box there is no answer to apply,
    // and taking that for off would have removed it.
    EXPECT_TRUE(registered());
    EXPECT_EQ(notice(), nullptr);
}

TEST_F(OptionsDialogTest, TheGeneralPageShowsAndReturnsWhatIsStored) {
    // expected is compared with the page's pairs as a whole, so a pair too many fails a row just
    // like a wrong value.
    struct Case {
        const char* name;
        std::map<std::wstring, std::wstring> seeds;
        bool autoStarting;
        SettingsPairs expected;
    };
    // disabled-autostart follows the desktop, inverted: autoStarting true in the second row gives
    // 0. In that row a stored auto-answer of 1 turns answer-with-enter from 1 to 0. In the third,
    // chat-sound 0 disables the in-call box, yet its stored 1 comes back unchanged.
    const std::vector<Case> cases{
        {"empty store",
         {},
         false,
         {{L"/general/auto-answer", L"0"},
          {L"/general/disabled-autostart", L"1"},
          {L"/general/popup-incoming-call", L"1"},
          {L"/general/answer-with-enter", L"0"},
          {L"/general/compact-contact-list", L"0"},
          {L"/notifications/chat-sound", L"1"},
          {L"/notifications/chat-sound-while-in-call", L"1"},
          {L"/notifications/chat-visual", L"1"},
          {L"/notifications/remote-calls-sound", L"0"},
          {L"/notifications/remote-calls-sound-while-in-call", L"0"},
          {L"/notifications/remote-calls-visual", L"0"}}},
        {"auto-answer hides answer with Enter",
         {{L"/general/auto-answer", L"1"}, {L"/general/answer-with-enter", L"1"}},
         true,
         {{L"/general/auto-answer", L"1"},
          {L"/general/disabled-autostart", L"0"},
          {L"/general/popup-incoming-call", L"1"},
          {L"/general/answer-with-enter", L"0"},
          {L"/general/compact-contact-list", L"0"},
          {L"/notifications/chat-sound", L"1"},
          {L"/notifications/chat-sound-while-in-call", L"1"},
          {L"/notifications/chat-visual", L"1"},
          {L"/notifications/remote-calls-sound", L"0"},
          {L"/notifications/remote-calls-sound-while-in-call", L"0"},
          {L"/notifications/remote-calls-visual", L"0"}}},
        {"a disabled box keeps its stored value",
         {{L"/notifications/chat-sound", L"0"},
          {L"/notifications/chat-sound-while-in-call", L"1"},
          {L"/notifications/remote-calls-sound", L"1"},
          {L"/notifications/remote-calls-visual", L"1"},
          {L"/general/compact-contact-list", L"1"},
          {L"/general/popup-incoming-call", L"0"},
          {L"/general/answer-with-enter", L"1"}},
         false,
         {{L"/general/auto-answer", L"0"},
          {L"/general/disabled-autostart", L"1"},
          {L"/general/popup-incoming-call", L"0"},
          {L"/general/answer-with-enter", L"1"},
          {L"/general/compact-contact-list", L"1"},
          {L"/notifications/chat-sound", L"0"},
          {L"/notifications/chat-sound-while-in-call", L"1"},
          {L"/notifications/chat-visual", L"1"},
          {L"/notifications/remote-calls-sound", L"1"},
          {L"/notifications/remote-calls-sound-while-in-call", L"0"},
          {L"/notifications/remote-calls-visual", L"1"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FreshStore();
        Seed(test.seeds);
        desktop->autoStarting = test.autoStarting;
        gui::PreferenceDialog* dialog = Open();
        EXPECT_EQ(dialog->GetGeneralPage()->CollectSettings(), test.expected);
        PressCancel();
    }
}

TEST_F(OptionsDialogTest, TheGeneralPageFollowsItsBoxes) {
    // A combination that clicks would not produce, as switching the sound off clears the in-call
    // box; a stored one is still shown as it is.
    Seed(
        {{L"/notifications/chat-sound", L"0"}, {L"/notifications/chat-sound-while-in-call", L"1"}});
    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("General");
    gui::GeneralSettings* page = dialog->GetGeneralPage();
    // The boxes in page order: auto-start, compact, auto-answer, integrate, pop-up, Enter, then
    // the chat row and the remote-calls row.
    std::vector<gui::ICheckBox*> boxes;
    for (wxWindow* child : page->GetChildren())
        if (auto* box = dynamic_cast<gui::ICheckBox*>(child)) boxes.push_back(box);
    // Guards the indices below. Without the integrate box, fourth in the order, Enter would move
    // from 5 to 4 and the later boxes with it.
    ASSERT_EQ(boxes.size(), 12u);
    gui::ICheckBox* autoAnswer = boxes[2];
    gui::ICheckBox* enter = boxes[5];
    gui::ICheckBox* chatSound = boxes[6];
    gui::ICheckBox* chatInCall = boxes[7];
    gui::ICheckBox* remoteSound = boxes[9];
    gui::ICheckBox* remoteInCall = boxes[10];
    EXPECT_TRUE(chatInCall->GetValue());
    EXPECT_FALSE(chatInCall->IsEnabled());
    EXPECT_FALSE(remoteInCall->IsEnabled());
    Shoot("options-general.png");

    // Switching the sound on enables the in-call box; switching it off again both clears and
    // disables it, so the seeded 1 is lost by the second click.
    Toggle(chatSound);
    EXPECT_TRUE(chatInCall->GetValue());
    EXPECT_TRUE(chatInCall->IsEnabled());
    Toggle(chatSound);
    EXPECT_FALSE(chatInCall->GetValue());
    EXPECT_FALSE(chatInCall->IsEnabled());
    // The remote-calls in-call box starts empty, and switching its sound on ticks it too.
    Toggle(remoteSound);
    EXPECT_TRUE(remoteInCall->GetValue());
    EXPECT_TRUE(remoteInCall->IsEnabled());

    // Enter is ticked first so that auto-answer has something to clear. Switching auto-answer off
    // enables the box again but does not bring the tick back, hence the 0 stored at the end.
    Toggle(enter);
    Toggle(autoAnswer);
    EXPECT_FALSE(enter->GetValue());
    EXPECT_FALSE(enter->IsEnabled());
    Toggle(autoAnswer);
    EXPECT_FALSE(enter->GetValue());
    EXPECT_TRUE(enter->IsEnabled());
    PressOk();
    EXPECT_EQ(Stored(L"/notifications/chat-sound-while-in-call"), L"0");
    EXPECT_EQ(Stored(L"/notifications/remote-calls-sound-while-in-call"), L"1");
    EXPECT_EQ(Stored(L"/general/answer-with-enter"), L"0");
}

TEST_F(OptionsDialogTest, TheAdvancedPageFollowsTheProvisioning) {
    // In pairs, nullopt means that the page must not return the key; keys the row does not list
    // are not checked.
    struct Case {
        const char* name;
        Provisioning provisioning;
        bool showToggle;
        std::map<std::wstring, std::wstring> seeds;
        bool callControlBox;
        bool previewBox;
        std::map<std::wstring, std::optional<std::wstring>> pairs;
    };
    // The extended search values come back as 0 without attendant view, even if 1 is stored. A
    // stored e-mail client of other returns as Other, and Thunderbird as an empty value. The
    // preview box needs a collaboration feature, an address and showToggle together; one row lacks
    // the address, another the flag. Call control is returned when it was changed, the preview
    // value even when it was not.
    const std::vector<Case> cases{
        {"nothing provisioned",
         {},
         true,
         {{L"/general/show-ext-search", L"1"}, {L"/general/show-ext-target", L"1"}},
         false,
         false,
         {{L"/general/show-ext-search", L"0"},
          {L"/general/show-ext-target", L"0"},
          {L"/general/e-mail-client", L"Microsoft Outlook"},
          {L"/general/handle-callto", L"1"},
          {L"/general/automatic-mic-gain", L"1"},
          {L"/general/second-incoming-call-playsound", L"1"},
          {L"/general/use-F8-key-to-dial", L"0"},
          {L"/general/show-queue-in-standard", L"0"},
          {L"/general/enable-call-control_upon_restart", std::nullopt},
          {L"/general/enable-kolvex-preview_upon_restart", std::nullopt}}},
        {"attendant view, stored values",
         {.userId = "alice", .domain = "lab.test", .attendantView = true},
         false,
         {{L"/general/show-ext-search", L"1"},
          {L"/general/show-ext-target", L"0"},
          {L"/general/e-mail-client", L"other"},
          {L"/general/handle-callto", L"0"},
          {L"/general/use-F8-key-to-dial", L"1"}},
         false,
         false,
         {{L"/general/show-ext-search", L"1"},
          {L"/general/show-ext-target", L"0"},
          {L"/general/e-mail-client", L"Other"},
          // The desktop's state, not the stored wish.
          {L"/general/handle-callto", L"1"},
          {L"/general/use-F8-key-to-dial", L"1"}}},
        {"an unknown e-mail application",
         {},
         false,
         {{L"/general/e-mail-client", L"Thunderbird"}},
         false,
         false,
         {{L"/general/e-mail-client", L""}}},
        {"cti without a change",
         {.userId = "alice", .domain = "lab.test", .features = {"cti"}},
         false,
         {{L"/general/enable-call-control", L"1"}},
         true,
         false,
         {{L"/general/enable-call-control_upon_restart", std::nullopt}}},
        {"collaboration without an address",
         {.userId = "alice", .domain = "lab.test", .features = {"kolvexCollaboration"}},
         true,
         {},
         false,
         false,
         {{L"/general/enable-kolvex-preview_upon_restart", std::nullopt}}},
        {"collaboration not allowed by the application settings",
         {.userId = "alice",
          .domain = "lab.test",
          .features = {"collaboration"},
          .kolvexUrl = "https://kolvex.lab.test/"},
         false,
         {},
         false,
         false,
         {{L"/general/enable-kolvex-preview_upon_restart", std::nullopt}}},
        {"collaboration preview always returned",
         {.userId = "alice",
          .domain = "lab.test",
          .features = {"collaboration"},
          .kolvexUrl = "https://kolvex.lab.test/"},
         true,
         {{L"/general/enable-kolvex-preview", L"1"}},
         false,
         true,
         {{L"/general/enable-kolvex-preview_upon_restart", L"1"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FreshStore();
        Seed(test.seeds);
        // Even the row with nothing provisioned gets a document, with empty elements, so the
        // dialog sees a configuration object and not a null pointer.
        Provision(test.provisioning);
        services.showKolvexPreviewToggle = test.showToggle;
        gui::PreferenceDialog* dialog = Open();
        gui::AdvancedSettings* page = dialog->GetAdvancedPage();
        EXPECT_EQ(page->GetCallControlBox() != nullptr, test.callControlBox);
        EXPECT_EQ(page->GetKolvexPreviewBox() != nullptr, test.previewBox);
        EXPECT_EQ(page->GetExtendedSearchBox()->IsEnabled(), test.provisioning.attendantView);
        const SettingsPairs pairs = page->CollectSettings();
        for (const auto& [key, value] : test.pairs) EXPECT_EQ(ValueOf(pairs, key), value) << key;
        PressCancel();
    }
}

TEST_F(OptionsDialogTest, CallControlToggledBackGivesNoPendingValue) {
    Provision(
        {.userId = "alice", .domain = "lab.test", .features = {"cti"}, .attendantView = true});
    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("Advanced");
    gui::AdvancedSettings* page = dialog->GetAdvancedPage();
    Shoot("options-advanced.png");
    // The page compares the box with the setting it started from: one click gives a pending 1, the
    // second click returns to the initial state and the pair disappears.
    Toggle(page->GetCallControlBox());
    EXPECT_EQ(ValueOf(page->CollectSettings(), L"/general/enable-call-control_upon_restart"), L"1");
    Toggle(page->GetCallControlBox());
    EXPECT_EQ(ValueOf(page->CollectSettings(), L"/general/enable-call-control_upon_restart"),
              std::nullopt);
    // A feature withdrawn while the dialog is open gives no pair either.
    Toggle(page->GetCallControlBox());
    // Replaces the configuration behind the remoteSettings callback. The box is still there and
    // changed, so the pair can be missing only if the page asks for the features again when it
    // collects.
    Provision({.userId = "alice", .domain = "lab.test"});
    EXPECT_EQ(ValueOf(page->CollectSettings(), L"/general/enable-call-control_upon_restart"),
              std::nullopt);
    PressCancel();
}

// "Templates..." runs the call-information template editor modally over the dialog's store,
// which the editor's OK writes at once.
TEST_F(OptionsDialogTest, TheTemplatesButtonRunsTheTemplateEditorOverTheStore) {
    gui::PreferenceDialog* dialog = Open();
    dialog->SelectPageByLabel("Advanced");
    wxButton* templates = dialog->GetAdvancedPage()->GetTemplatesButton();
    bool edited = false;
    // The button's handler runs a modal loop and does not return until the editor closes, so the
    // editor has to be operated from an event. The timer is started before the press and fires
    // inside that loop.
    auto* poll = new wxTimer;
    poll->Bind(wxEVT_TIMER, [poll, &edited](wxTimerEvent&) {
        gui::InfoMessageTemplateFrame* editor = nullptr;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<gui::InfoMessageTemplateFrame*>(window)) editor = found;
        // Until the editor is found and its modal loop runs, an OK press would come too early; the
        // next tick, 50 ms later, looks again.
        if (editor == nullptr || !editor->IsModal()) return;
        // Stopped first, as waiting for the editor can run the event loop and a further tick would
        // enter this handler again.
        poll->Stop();
        guitest::WaitShown(editor);
        editor->GetPanel()->GetSmsMessage()->ChangeValue(L"Call $CALLINGNAME back");
        wxButton* ok = editor->GetPanel()->GetOkButton();
        wxCommandEvent press(wxEVT_BUTTON, ok->GetId());
        press.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(press);
        edited = true;
        // Not before: this handler belongs to the timer.
        wxTheApp->CallAfter([poll] { delete poll; });
    });
    poll->Start(50);
    wxCommandEvent press(wxEVT_BUTTON, templates->GetId());
    press.SetEventObject(templates);
    templates->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(edited);
    // Read while the Options dialog is still open, which shows that the editor's OK did not wait
    // for the dialog's. The notebook value was not touched here: the editor stores it along with
    // the message.
    EXPECT_EQ(Stored(L"/template/sms/message"), L"Call $CALLINGNAME back");
    EXPECT_EQ(Stored(L"/template/notebook"), L"Email");
    PressCancel();
}

TEST_F(OptionsDialogTest, TheAccountPageShowsTheAccountAndTheExchangeChoice) {
    struct Case {
        const char* name;
        Provisioning provisioning;
        std::map<std::wstring, std::wstring> seeds;
        std::string accountLine;
        bool exchange;
        SettingsPairs pairs;
    };
    const std::vector<Case> cases{
        {"no user address",
         {},
         {{L"/server/user-name", L"carol"}},
         "Account configured as carol",
         false,
         {{L"/server/exchange/enabled", L"0"}}},
        {"calendar integration on the server",
         {.displayName = "Alice Liddell",
          .userId = "alice",
          .domain = "lab.test",
          .features = {"calendarIntegration"}},
         {{L"/server/exchange/enabled", L"1"}},
         "Account configured as Alice Liddell (alice@lab.test)",
         false,
         {{L"/server/exchange/enabled", L"0"}}},
        {"integration off",
         {.displayName = "Alice", .userId = "alice", .domain = "lab.test"},
         {{L"/server/exchange/enabled", L"0"}, {L"/server/exchange/user-name", L"ali"}},
         "Account configured as Alice (alice@lab.test)",
         true,
         {{L"/server/exchange/enabled", L"0"}}},
        {"explicit credentials",
         {.userId = "alice", .domain = "lab.test"},
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/windows-login", L"0"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L"s3cret"}},
         " (alice@lab.test)",
         true,
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L"s3cret"},
          {L"/server/exchange/windows-login", L"0"}}},
        {"explicit credentials without a password",
         {.userId = "alice", .domain = "lab.test"},
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/windows-login", L"0"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L""}},
         " (alice@lab.test)",
         true,
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L""},
          {L"/server/exchange/windows-login", L"1"}}},
        {"system login erases the credentials",
         {.userId = "alice", .domain = "lab.test"},
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/windows-login", L"1"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L"s3cret"}},
         " (alice@lab.test)",
         true,
         {{L"/server/exchange/enabled", L"1"},
          {L"/server/exchange/user-name", L""},
          {L"/server/exchange/user-pwd", L""},
          {L"/server/exchange/windows-login", L"1"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FreshStore();
        Seed(test.seeds);
        Provision(test.provisioning);
        gui::PreferenceDialog* dialog = Open();
        gui::ServerSettings* page = dialog->GetServerPage();
        EXPECT_NE(page->GetAccountLabel()->GetLabel().Find(test.accountLine), wxNOT_FOUND)
            << page->GetAccountLabel()->GetLabel();
        EXPECT_EQ(page->GetExchangeBox() != nullptr, test.exchange);
        EXPECT_EQ(page->CollectSettings(), test.pairs);
        PressCancel();
    }
}

TEST_F(OptionsDialogTest, TheExchangeFieldsFollowTheBoxAndTheButtons) {
    Provision({.userId = "alice", .domain = "lab.test"});
    Seed({{L"/server/exchange/enabled", L"0"},
          {L"/server/exchange/windows-login", L"0"},
          {L"/server/exchange/user-name", L"LAB\\alice"},
          {L"/server/exchange/user-pwd", L"s3cret"}});
    gui::ServerSettings* page = Open()->GetServerPage();
    // A screen reader names each field by its label.
    EXPECT_EQ(guitest::LabelledBy(page->GetUserIdField()),
              std::vector<std::string>{"Exchange User ID:"});
    EXPECT_EQ(guitest::LabelledBy(page->GetPasswordField()),
              std::vector<std::string>{"Exchange Password:"});
    EXPECT_FALSE(page->GetCredentialsButton()->IsEnabled());
    EXPECT_FALSE(page->GetUserIdField()->IsEnabled());
    EXPECT_EQ(page->GetUserIdField()->GetValue(), "");

    // Ticking the box brings the stored credentials into the fields, and windows-login 0 selects
    // the explicit login, which keeps them enabled.
    Toggle(page->GetExchangeBox());
    EXPECT_TRUE(page->GetCredentialsButton()->IsEnabled());
    EXPECT_TRUE(page->GetUserIdField()->IsEnabled());
    EXPECT_EQ(page->GetUserIdField()->GetValue(), "LAB\\alice");
    EXPECT_EQ(page->GetPasswordField()->GetValue(), "s3cret");

    page->GetUserIdField()->ChangeValue("typed");
    ASSERT_TRUE(guitest::Click(page->GetSystemLoginButton(), wxPoint(9, 9)));
    ASSERT_TRUE(PumpUntil([page] { return page->GetSystemLoginButton()->GetValue(); }));
    // The fields are disabled by the button's event, which can come after its value has changed,
    // so this is a second wait; the checks below judge the outcome.
    PumpUntil([page] { return !page->GetUserIdField()->IsEnabled(); });
    EXPECT_EQ(page->GetUserIdField()->GetValue(), "");
    EXPECT_FALSE(page->GetPasswordField()->IsEnabled());

    // With the integration off again, OK stores the switch alone. Neither the typed text nor the
    // emptied field reaches the store, so the user name is the seeded one.
    Toggle(page->GetExchangeBox());
    EXPECT_FALSE(page->GetSystemLoginButton()->IsEnabled());
    PressOk();
    EXPECT_EQ(Stored(L"/server/exchange/enabled"), L"0");
    EXPECT_EQ(Stored(L"/server/exchange/user-name"), L"LAB\\alice");
}

TEST_F(OptionsDialogTest, LogoutAsksTheApplicationToSignOut) {
    int signOuts = 0;
    // Kept in a variable because Unbind finds a functor by its address; a second lambda with the
    // same text would not match.
    const auto count = [&signOuts](wxCommandEvent&) { ++signOuts; };
    wxTheApp->Bind(wxEVT_MENU, count, gui::menuid::kSignInAgain);
    gui::ServerSettings* page = Open()->GetServerPage();
    wxButton* logout = nullptr;
    // No break, so the last button directly on the page is taken as the logout button.
    for (wxWindow* child : page->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child)) logout = button;
    ASSERT_NE(logout, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, logout->GetId());
    press.SetEventObject(logout);
    logout->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(signOuts, 0);  // queued: the application handles it after the click
    EXPECT_TRUE(PumpUntil([&signOuts] { return signOuts == 1; }));
    // The application object outlives this test, while the handler refers to the local counter, so
    // it has to be unbound before the test ends.
    wxTheApp->Unbind(wxEVT_MENU, count, gui::menuid::kSignInAgain);
    PressCancel();
}

}  // namespace
