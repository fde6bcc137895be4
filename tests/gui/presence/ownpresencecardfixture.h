// The own presence card in the standard view's card strip, signed in to the lab server through
// its presence server (kamailio), driven with the mouse and keyboard under Xvfb: the fixture
// the card's tests and its dialogs' tests share.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/textctrl.h>

#include "core/engine/signinfixture.h"
#include "engine/core/icallroutingmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/ishortcutmanager.h"
#include "engine/core/useraccountevent.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "engine/presence/shortcut.h"
#include "engine/rest/iuserticketmanager.h"
#include "kit/guienvironment.h"
#include "kit/menudriver.h"
#include "mainview/viewkit.h"
#include "presence/calldiversiondialog.h"
#include "presence/calldiversiondialogmanager.h"
#include "presence/calldiversionlistitem.h"
#include "presence/calldiversionlistwindow.h"
#include "presence/calleriddialog.h"
#include "presence/calleriddialogmanager.h"
#include "presence/calleridlistwindow.h"
#include "presence/customactivitydialog.h"
#include "presence/errorbar.h"
#include "presence/ipresenceshortcutdialogmanager.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "presence/ziruderwindow.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/linkbutton.h"
#include "toolkit/listitem.h"
#include "toolkit/messagedialog.h"
#include "toolkit/notificationwindow.h"
#include "toolkit/texteditcontrol.h"
#include "toolkit/timepickerctrlex.h"
#include "toolkit/timepickertextctrl.h"
#include "views/standardziruderhandler.h"
#include "views/viewownpresenceservices.h"

namespace presencetest {

using namespace std::chrono_literals;
using Entries = std::vector<testsupport::LabServerProcess::JournalEntry>;

// Records what the card asks of the shortcut dialogs and words durations its own way.
struct RecordingShortcutDialogs : gui::IPresenceShortcutDialogManager {
    void ShowDialog() override { ++shown; }
    void CloseDialog() override {}
    bool GetDurationText(mdl::presence::ShortcutDurationType type, long minutes, std::wstring& text,
                         bool) override {
        text = type == mdl::presence::MINUTES ? std::to_wstring(minutes) + L" min" : L"open";
        return true;
    }
    bool GetIconFileName(const std::wstring&, bool, std::wstring& fileName) override {
        fileName = L"green_stat_small.png";
        return true;
    }
    int shown = 0;
};

class OwnPresenceCardTest : public signin::SignInTest {
public:
    OwnPresenceCardTest() {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        forward = account->ConnectOnEvent([this](std::shared_ptr<mdl::UserAccountEvent> event) {
            mdl::IRemoteSettingsManager* remote = account->GetRemoteSettingsManager();
            if (auto current =
                    std::dynamic_pointer_cast<mdl::RemoteSettings>(remote->GetRemoteSettings()))
                services.remote = current;
            services.callsTicket = account->GetTicketManager().GetTicket(1);
            services.contactTicket = account->GetTicketManager().GetTicket(3);
            services.lastEvent = event;
            services.accountEvents(event);
        });
        services.ownPresence = account->GetPersonalPresenceManager();
        services.diversion = account->GetDiversionManager();
        services.mappings = account->GetDiversionMappingManager();
        services.callRouting = account->GetCallRoutingManager();
        services.shortcuts = account->GetShortcutManager();
        services.shortcutDialogs = &shortcutDialogs;
        services.settings->SetString(L"/server/address", lab.BaseUrlW(), false);
        view = new viewtest::TestView(false, false);
        services.mainView = view;
        view->BuildLayout();
        gui::AbstractPanel* content = view->GetContentPanel();
        // As the standard view makes it: the own photo comes from the account's own card.
        services.contactServices = account->GetContactServices();
        strip = new gui::ZiruDerPanel(registry, content, content->GetMainSizer(), wxHORIZONTAL,
                                      std::make_unique<gui::ViewOwnPresenceServices>(
                                          registry, services.GetSettingsManager()));
        view->SetSize(720, 420);
        view->Show();
        guitest::WaitShown(view);
        handler = std::make_unique<gui::StandardZiruDerHandler>(*view, registry);
    }
    ~OwnPresenceCardTest() override {
        handler.reset();
        view->CloseForExit();
        guitest::PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }

    // The lab provisions Available, Busy and Lunch and the features; then the account signs
    // in and watches its own presence.
    void SignIn(const std::string& features) {
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "displayName": "Alice Lab", "features": [)" + features +
                      R"(], "activities": [{"id": "available", "available": "1", "name":
                      "Available"}, {"id": "busy", "available": "0", "name": "Busy"},
                      {"id": "lunch", "available": "0", "name": "Lunch"}]})");
        ASSERT_TRUE(SignInAndAwait()) << Log();
        ASSERT_TRUE(WatchOwnPresenceWithoutGruu());
        // The card shows the own presence once the server has reported it.
        ASSERT_TRUE(Wait([&] { return Activity() != nullptr && Member(L"Available") != nullptr; }))
            << Describe() << "\n"
            << presence.Process().LogTail();
        onResult = services.ownPresence->ConnectSetPresenceResult(
            [this](long code) { results.push_back(code); });
        lab.ClearJournal();
    }

    // Serves the GUI, the account's loop and its virtual clock until `done`.
    bool Wait(const std::function<bool()>& done, int rounds = 1500) {
        for (int i = 0; i < rounds; ++i) {
            if (done()) return true;
            loop.RunUntil(done, 20ms);
            guitest::Pump(20ms);
            loop.AdvanceBy(10ms);
        }
        return done();
    }
    void Settle() {
        Wait([] { return false; }, 15);
    }

    const mdl::IZiruDerItem* Card(int type = 0) const {
        for (const mdl::IZiruDerItem* card : registry->GetItems())
            if (card->GetType() == type) return card;
        return nullptr;
    }
    std::vector<std::wstring> Texts(const mdl::IZiruDerItem* card) const {
        std::vector<std::wstring> texts;
        if (card == nullptr) return texts;
        for (const mdl::IZiruDerItemMember* m : card->GetMembers())
            texts.push_back(m->GetKind() == 1 ? L"<" + m->GetImage() + L">" : m->GetText());
        return texts;
    }
    // The card's texts with their tooltips, for failure messages.
    std::string Describe() const {
        std::string out;
        if (Card() == nullptr) return "no card";
        for (const mdl::IZiruDerItemMember* m : Card()->GetMembers())
            out += orlisk::ToNarrowString(m->GetText() + L" {" + m->GetToolTip() + L"} ");
        std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
            if (auto* link = dynamic_cast<gui::LinkButton*>(w))
                out += "\nlink " + link->GetLabel().ToStdString() + " [" +
                       link->GetToolTipText().ToStdString() + "] " +
                       (link->IsShownOnScreen() ? "shown" : "hidden");
            for (wxWindow* child : w->GetChildren()) walk(child);
        };
        walk(strip);
        return out;
    }
    const mdl::IZiruDerItemMember* Member(const std::wstring& text) const {
        if (Card() == nullptr) return nullptr;
        for (const mdl::IZiruDerItemMember* m : Card()->GetMembers())
            if (m->GetText() == text) return m;
        return nullptr;
    }
    // The strip's links, at any depth.
    std::vector<gui::LinkButton*> Links() const {
        std::vector<gui::LinkButton*> links;
        std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
            if (auto* link = dynamic_cast<gui::LinkButton*>(w); link && link->IsShownOnScreen())
                links.push_back(link);
            for (wxWindow* child : w->GetChildren()) walk(child);
        };
        walk(strip);
        return links;
    }
    // The link the strip shows whose label starts with `label`.
    gui::LinkButton* Link(const std::wstring& label) const {
        for (gui::LinkButton* link : Links())
            if (link->GetLabel().ToStdWstring().rfind(label, 0) == 0) return link;
        return nullptr;
    }
    // The link of the current activity.
    gui::LinkButton* Activity() const {
        if (Card() == nullptr) return nullptr;
        for (const mdl::IZiruDerItemMember* m : Card()->GetMembers()) {
            if (m->GetKind() != 0 || m->GetToolTip().rfind(L"Click here to change presence", 0))
                continue;
            for (gui::LinkButton* link : Links())
                if (link->GetLabel().ToStdWstring() == m->GetText()) return link;
        }
        return nullptr;
    }
    void Click(wxWindow* window) { guitest::Click(window); }
    // Opens the menu of the link `find` names and picks its entry at `index` (separators not
    // counted); returns the entries shown. `downs`: the keys to reach it when a disabled entry
    // lies before it (GTK skips those). A row rebuilt under the click is clicked again.
    // `whileOpen` runs once the menu is up, before the choice.
    std::vector<guitest::MenuDriver::Item> Choose(const std::function<gui::LinkButton*()>& find,
                                                  int index, int downs = -1,
                                                  const std::function<void()>& whileOpen = {}) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            Settle();
            gui::LinkButton* link = find();
            if (link == nullptr) continue;
            guitest::MenuDriver driver(link, downs < 0 ? index + 1 : downs);
            driver.WhileOpen(whileOpen);
            Click(link);
            if (!Wait([&] { return driver.Opened(); }, 60)) continue;
            Wait([&] { return !driver.Items().empty(); });
            Settle();
            return driver.Items();
        }
        ADD_FAILURE() << "no menu opened";
        return {};
    }
    std::vector<guitest::MenuDriver::Item> ChooseActivity(
        int index, int downs = -1, const std::function<void()>& whileOpen = {}) {
        return Choose([this] { return Activity(); }, index, downs, whileOpen);
    }
    Entries Journal(const std::string& prefix) { return lab.JournalEntriesUnder(prefix); }
    std::vector<std::string> Methods(const std::string& prefix) {
        std::vector<std::string> methods;
        for (const auto& e : Journal(prefix)) methods.push_back(e.method);
        return methods;
    }
    gui::CustomActivityDialog* CustomDialog() const {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<gui::CustomActivityDialog*>(w); d && !d->IsBeingDeleted())
                return d;
        return nullptr;
    }
    // The custom-activity dialog the card opened, once the window manager has mapped, placed and
    // focused it, as a user sees it before clicking in it; null, with a failure, when it does
    // not come.
    gui::CustomActivityDialog* AwaitCustomDialog() {
        if (!Wait([&] { return CustomDialog() != nullptr; })) {
            ADD_FAILURE() << "no custom-activity dialog";
            return nullptr;
        }
        gui::CustomActivityDialog* dialog = CustomDialog();
        return guitest::AwaitKeyboard(dialog) ? dialog : nullptr;
    }
    // How far a presence change got, for a failure message: whether the custom-activity dialog
    // is still open, the account's state, what the lab received and the presence server's log.
    std::string PublicationTrail() {
        std::string trail = std::string("custom-activity dialog ") +
                            (CustomDialog() != nullptr ? "open" : "closed") + ", account " +
                            account->GetStateName() + ", the lab received:";
        for (const auto& e : lab.JournalEntries()) trail += "\n  " + e.method + " " + e.path;
        return trail + "\n" + presence.Process().LogTail();
    }
    template <typename T>
    T* In(wxWindow* window, const char* name) {
        return dynamic_cast<T*>(wxWindow::FindWindowByName(name, window));
    }
    void Shot(const char* name) {
        view->Layout();
        guitest::AwaitPainted();
        const auto shot = guitest::ArtefactFolder() / name;
        ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
    }

    testsupport::KamailioPresenceServer presence;
    viewtest::TestViewServices services;
    viewtest::TestView* view = nullptr;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::ZiruDerPanel* strip = nullptr;
    std::unique_ptr<gui::StandardZiruDerHandler> handler;
    RecordingShortcutDialogs shortcutDialogs;
    mdl::UserAccount::Connection forward;
    boost::signals2::scoped_connection onResult;
    std::vector<long> results;
};

}  // namespace presencetest
