// Contact rows that act, under Xvfb over alice's account signed in to the lab through kamailio's
// presence, list and registrar server: the state menu, edit and delete change a colleague's
// standing on the lab in each of the three ways the provisioning picks, with their questions
// and result cards; the call and intercom buttons call baresip, the chat button opens the chat
// window, the SMS button the SMS window, the SMS about the current call the call-information
// SMS window; the calendar indicator follows an appointment the
// colleague's presence announces, on virtual time, and opens the colleague's calendar from the
// lab's schedule or its Exchange server; "Transfer to here" sends a call to the contact or, in
// the attendant view, to the contact's mailbox; "Place on queue" camps a caller on a contact on
// the phone by the lab list server's calls list; an expanded row shows the contact's record, a
// search hit its matched fields; Return calls the focused row's contact; a collaborating
// colleague's chat goes to the collaboration tab.
// Writes contacts-status-menu.png, contacts-delete-question.png, contacts-result-card.png,
// contacts-calendar.png, contacts-calendar-popup.png, contacts-transfer-menu.png,
// contacts-transfer-voicemail-menu.png, contacts-local-details.png,
// contacts-server-details.png, contacts-card-throbber.png, contacts-role-link.png,
// contacts-return-focus.png, contacts-search-hit.png, contacts-search-hit-expanded.png,
// contacts-expanded-in-view.png, contacts-place-on-queue.png, contacts-chat-offered.png,
// contacts-no-matches.png and contacts-added.png.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>

#include "appservices/inotificationmanager.h"
#include "baresipphone.h"
#include "calls/callmanager.h"
#include "calls/localcalllistitem.h"
#include "chat/imframe.h"
#include "chat/imframemanager.h"
#include "chat/infomessagemanager.h"
#include "chat/ismsframemanager.h"
#include "chat/smscontactlistitem.h"
#include "chat/smscontactlistwindow.h"
#include "chat/smsframe.h"
#include "chat/smsframemanager.h"
#include "contacts/calendarpopup.h"
#include "contacts/contactentry.h"
#include "contacts/contactinfocontrol.h"
#include "contacts/contactlistitem.h"
#include "contacts/contactlistwindow.h"
#include "contacts/contactpresencedialogs.h"
#include "contacts/contactstatusmenu.h"
#include "contacts/ipersonalcontactframemanager.h"
#include "contacts/personalcontactframe.h"
#include "contacts/personalcontactframemanager.h"
#include "contacts/separatorentry.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/contactmanager/contactlistmanager.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/contact.h"
#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/individualcontact.h"
#include "engine/core/settingschangeset.h"
#include "engine/messaging/immanager.h"
#include "engine/messaging/smsmanager.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "kit/draggesture.h"
#include "kit/frametest.h"
#include "kit/menudriver.h"
#include "kit/simplelist.h"
#include "mainview/viewkit.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/customactivitydialog.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/schedulepresencedialog.h"
#include "presence/schedulepresencedialogmanager.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedcontactstore.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/linkbutton.h"
#include "toolkit/messagedialog.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/statictextex.h"
#include "views/calloptions.h"
#include "views/viewownpresenceservices.h"

namespace gui {

void PrintTo(const ContactListWindow::TransferMenuItem& item, std::ostream* out) {
    *out << item.id << " \"" << orlisk::ToNarrowString(item.text) << "\"";
}

}  // namespace gui

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;

const char* const kDomain = "lab.dialcraft.test";

std::wstring Name(const std::string& user) {
    return orlisk::Utf8ToWideString(user + "@" + kDomain);
}

testsupport::KamailioPresenceServer::Options AliceContacts() {
    testsupport::KamailioPresenceServer::Options options;
    options.lists.push_back({"alice", "myContacts", {"m01", "m02", "m03", "bob", "carol"}});
    return options;
}

struct RecordingNotices final : mdl::INotificationManager {
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

// What the rows asked the SMS windows for.
struct RecordingSmsWindows final : gui::ISmsFrameManager {
    void OpenSmsFrame(std::shared_ptr<mdl::Contact> contact, const std::wstring& number,
                      const std::wstring& text) override {
        opened.push_back(contact->GetRemoteId().GetNameAddr().uri().toString() + " " +
                         orlisk::ToNarrowString(number) + " " + orlisk::ToNarrowString(text));
    }
    void OpenGroupSmsFrame(const std::vector<std::shared_ptr<mdl::Contact>>&) override {}
    void CloseAll() override {}
    std::vector<std::string> opened;
};

// The personal contact editor is another window's: whom the rows asked it to edit.
struct RecordingEditors final : gui::IPersonalContactFrameManager {
    void EditContact(std::shared_ptr<mdl::Contact> contact) override {
        edited.push_back(contact->GetDisplayName());
    }
    void AddContact(std::shared_ptr<mdl::Contact>) override {}
    boost::signals2::connection AddContactForAddress(const std::wstring&, int, SavedSlot) override {
        return {};
    }
    void AddSipContact(const std::wstring&) override {}
    std::vector<std::wstring> edited;
};

class ContactRowsTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
    }
    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows) {
            if (dynamic_cast<MessageDialog*>(window) != nullptr ||
                dynamic_cast<gui::PersonalContactFrame*>(window) != nullptr)
                window->Destroy();
        }
        if (chats) chats->CloseAll();
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        FrameTest::TearDown();
    }

    // Provisions alice (a configuration JSON without its user id), publishes her colleagues as
    // `colleagues` gives them, signs her in and shows her list.
    void SignIn(const std::string& configuration,
                const std::vector<std::pair<std::string, std::string>>& colleagues) {
        lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", )" + configuration + "}");
        for (const auto& [user, json] : colleagues) Publish(user, json);
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        manager = mailList ? mailList.get() : alice.Account().GetContactListManager();
        if (mailList) mailList->Start();
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const auto& [user, json] : colleagues)
                    if (!Listed(user) || !Listed(user)->IsOpen()) return false;
                return true;
            },
            30s))
            << presence.Process().LogTail();
        gui::ContactListWindow::Services services;
        services.contacts = manager;
        services.settings = settings.get();
        services.account = &alice.Account();
        services.cards = cards;
        services.notices = &notices;
        services.calls = calls.get();
        services.chats = chats.get();
        services.smsWindows = &smsWindows;
        services.sms = sms.get();
        services.personalContacts = personalContacts;
        services.openCollaboration = [this](const std::wstring& address) {
            collaborations.push_back(address);
        };
        services.presenceDialogs = presenceDialogs;
        services.openPage = [this](const std::wstring& title, const std::wstring& address) {
            pages.push_back(orlisk::ToNarrowString(title + L" " + address));
        };
        services.now = [this] { return now(); };
        services.callInformation = callInformation;
        services.attendantView = [this] { return attendantView; };
        strip = new gui::ZiruDerPanel(cards, panel);
        sizer->Add(strip, 0, wxEXPAND);
        list = new gui::ContactListWindow(panel, services, wxID_ANY, wxDefaultPosition,
                                          wxSize(600, 440));
        list->SetMinSize(wxSize(600, 440));
        sizer->Add(list, 1, wxEXPAND | wxALL, 4);
        ShowFrame();
        ASSERT_TRUE(PumpUntil([&] { return list->GetClientSize().y > 300; }));
    }
    // The program's call manager over alice's calls, with its call options.
    void UseCallManager() {
        calls = std::make_unique<mdl::CallManager>(mdl::CallManager::Services{
            .settings = settings.get(),
            .localCalls = [this] { return alice.Account().GetLocalCallManager(); },
            .myCalls = [] { return nullptr; },
            .callControl = [] { return nullptr; },
            .remoteSettings = [this]() -> std::shared_ptr<const mdl::IRemoteSettings> {
                return alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
            },
            .cards = cards,
            .notices = &notices,
        });
    }
    void SetPersonalContactApi(bool on) {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetBool(L"/configuration/personalcontactapi", on);
    }
    // The "more..." links of the cards the strip shows.
    std::vector<gui::LinkButton*> MoreLinks(wxWindow* window) const {
        std::vector<gui::LinkButton*> links;
        for (wxWindow* child : window->GetChildren()) {
            auto* link = dynamic_cast<gui::LinkButton*>(child);
            if (link != nullptr && link->GetLabel() == "more...") links.push_back(link);
            for (gui::LinkButton* found : MoreLinks(child)) links.push_back(found);
        }
        return links;
    }
    void Publish(const std::string& user, const std::string& json) {
        lab.Admin("POST", "/_admin/presence/" + user, json);
    }
    std::shared_ptr<mdl::Presentity> Listed(const std::string& user) const {
        for (const auto& contact : manager->GetRemoteContacts()) {
            auto presentity = contact->GetPresentity();
            if (presentity && presentity->GetUri().user() == user) return presentity;
        }
        return nullptr;
    }
    gui::ContactEntry* EntryOf(const std::string& user) const {
        for (gui::ListEntry* item : list->GetItems()) {
            auto* entry = dynamic_cast<gui::ContactEntry*>(item);
            if (entry != nullptr && entry->GetPresentity() &&
                entry->GetPresentity()->GetUri().user() == user)
                return entry;
        }
        return nullptr;
    }
    // The row window of `user`, in view and, when `expanded`, selected.
    gui::ContactListItem* RowOf(const std::string& user, bool expanded = false) {
        gui::ContactEntry* entry = EntryOf(user);
        if (entry == nullptr) return nullptr;
        list->EnsureVisible(entry);
        guitest::Settle();
        auto* row = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
        if (row != nullptr && expanded && !entry->IsSelected()) {
            ClickOn(row->GetNameLabel(false));
            PumpUntil([&] { return entry->IsSelected(); });
            row = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
        }
        return row;
    }
    // The labels and values the row's details show.
    static std::vector<std::string> DetailTexts(const gui::ContactListItem& row) {
        std::vector<std::string> texts;
        if (row.GetDetails() == nullptr || row.GetDetails()->GetPanel() == nullptr) return texts;
        for (wxWindow* child : row.GetDetails()->GetPanel()->GetChildren())
            texts.push_back(child->GetLabel().Trim(false).ToStdString());
        return texts;
    }
    // Whether alice's first call connects within the time a loaded machine needs.
    bool FirstCallConnects() {
        mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
        return PumpUntil(
            [&] {
                return !local.GetCalls().empty() &&
                       local.GetCalls().front()->GetState() == mdl::ILocalCallChannel::kConnected;
            },
            30s);
    }
    // Hangs alice's first call up; whether it is gone in time.
    bool HangUpFirstCall() {
        mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
        local.GetCalls().front()->Hangup();
        return PumpUntil([&] { return local.GetCalls().empty(); }, 15s);
    }
    void Press(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }
    // Opens the row's transfer menu, shoots it open into `screenshot` and lets the keys pick its
    // `entry`th item (the menu runs its own loop until they do); answers the menu's items.
    std::vector<guitest::MenuDriver::Item> PickFromTransferMenu(gui::ContactListItem* row,
                                                                int entry,
                                                                const std::string& screenshot) {
        guitest::MenuDriver driver(row, entry);
        wxTimer shot;
        shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / screenshot);
        });
        shot.StartOnce(300);
        Press(row->GetTransferButton());
        EXPECT_TRUE(PumpUntil([&] { return !driver.Items().empty(); }, 5s));
        return driver.Items();
    }
    std::vector<MessageDialog*> Questions() const {
        std::vector<MessageDialog*> boxes;
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* box = dynamic_cast<MessageDialog*>(window)) boxes.push_back(box);
        return boxes;
    }
    // The caption and message of the question asked last.
    std::string Question() {
        PumpUntil([&] { return !Questions().empty(); }, 5s);
        if (Questions().empty()) return "none";
        MessageDialog* box = Questions().back();
        std::string text = box->GetTitle().ToStdString();
        for (wxWindow* child : box->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child))
                text += " | " + label->GetLabel().ToStdString();
        return text;
    }
    void Answer(MessageDialog* box, int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(click);
        guitest::Settle();
    }
    // The cards shown, each its texts joined by "|", a failure starting with "!".
    std::vector<std::wstring> Cards() const {
        std::vector<std::wstring> shown;
        for (const mdl::IZiruDerItem* card : cards->GetItems()) {
            std::wstring text = card->GetIcon() == mdl::ZiruDerIcon::Exclamation ? L"!" : L"";
            bool first = true;
            for (const mdl::IZiruDerItemMember* member : card->GetMembers()) {
                text += (first ? L"" : L"|") + member->GetText();
                first = false;
            }
            shown.push_back(text);
        }
        return shown;
    }
    std::wstring AwaitCard(std::size_t count) {
        PumpUntil([&] { return cards->GetItems().size() >= count; }, 15s);
        const auto shown = Cards();
        return shown.size() >= count ? shown[count - 1] : L"no card";
    }
    // The requests alice's client made under `path` for `user`, as "METHOD path?query body".
    std::vector<std::string> Requests(const std::string& path, const std::string& user) const {
        std::vector<std::string> found;
        for (const auto& entry : lab.JournalEntriesUnder(path)) {
            const std::string line = entry.method + " " + entry.path + "?" + entry.query;
            if (line.find(user) == std::string::npos) continue;
            found.push_back(line + " " + entry.body);
        }
        return found;
    }
    // A lab user as baresip registered with the presence server, answering at once.
    std::unique_ptr<e2e::BaresipPhone> Baresip(const std::string& user) {
        return std::make_unique<e2e::BaresipPhone>(
            e2e::BaresipPhone::Registrar{
                .domain = presence.Domain(),
                .tcpPort = presence.TcpPort(),
                .bindings = [this](const std::string& id) { return presence.Bindings(id); }},
            e2e::BaresipPhone::Options{.user = user,
                                       .password = user + "-secret",
                                       .codecModule = "g711.so",
                                       .srtpMandatory = false,
                                       .dumpAudio = false});
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    orlisk::GlibEventLoop loop;
    // Virtual time for the tests that need it, made once signed in; it outlives what runs timers
    // on it.
    std::optional<testsupport::VirtualEventLoop> virtualTime;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence{AliceContacts()};
    e2e::HeadlessPhone alice{
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
                                    .gruu = false}};
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    RecordingNotices notices;
    RecordingSmsWindows smsWindows;
    RecordingEditors editors;
    // The editors the rows open: the recording ones unless a test puts the program's in.
    gui::IPersonalContactFrameManager* personalContacts = &editors;
    // The colleague's custom activity and future presences; none unless a test puts them in.
    gui::IPresenceDialogs* presenceDialogs = nullptr;
    std::unique_ptr<mdl::CallManager> calls;
    std::unique_ptr<gui::ImFrameManager> chats;
    std::unique_ptr<mdl::SmsManager> sms;
    std::vector<std::string> pages;
    // The colleagues whose conversation the rows opened in the collaboration tab (the tab's own
    // tests show it opening there).
    std::vector<std::wstring> collaborations;
    // The rows' e-mail and SMS about the current call; never offered unless a test sets it.
    gui::ContactListWindow::Services::CallInformation callInformation;
    // Whether the list shows in the attendant view.
    bool attendantView = false;
    // The rows' clock.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    // The local contacts a test's own list finds: the mail client's answers the test gives.
    std::shared_ptr<testsupport::ScriptedContactStore::State> mail =
        std::make_shared<testsupport::ScriptedContactStore::State>();
    // A list over alice's account with that mail client, when a test makes one; the account's
    // own otherwise.
    std::unique_ptr<mdl::ContactListManager> mailList;
    mdl::IContactListManager* manager = nullptr;
    gui::ContactListWindow* list = nullptr;
    gui::ZiruDerPanel* strip = nullptr;
};

// ---- The status menu ------------------------------------------------------------------------

TEST(ContactStatusTexts, ToAndFromTheServersText) {
    struct Case {
        int status;
        const wchar_t* text;
    };
    for (const Case& c :
         {Case{0, L"FAVORITE"}, Case{1, L"CONTACT"}, Case{2, L"VIP"}, Case{3, L"BLOCKED"}}) {
        EXPECT_EQ(gui::ContactStatusToString(c.status), c.text);
        EXPECT_EQ(gui::ContactStatusFromString(c.text), c.status);
    }
    for (int status : {-1, 4, 7, -2}) EXPECT_EQ(gui::ContactStatusToString(status), L"");
    for (const wchar_t* text : {L"favorite", L"", L"Vip", L" BLOCKED", L"CONTACTS"})
        EXPECT_EQ(gui::ContactStatusFromString(text), gui::ContactStatus::None) << text;
}

// The expanded row's state button pops up two standings, or four with "contactStatus"; the
// menu's choice reaches the row's entry.
TEST_F(ContactRowsTest, TheStateMenuOffersFourStandingsWithTheFeature) {
    SignIn(R"("features": ["contactStatus"])", {{"m01", R"({"activity": "available"})"}});
    gui::ContactListItem* row = RowOf("m01", true);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->GetStateButton(), nullptr);
    // Down three times: "VIP".
    guitest::MenuDriver driver(row, 3);
    // The standings' icons (a gold star, a red heart, a red sign) in the menu's icon column
    // below the button: warm pixels where the menu is otherwise white and grey.
    int warmPixels = 0;
    driver.WhileOpen([&] {
        // The menu is mapped and holds the keyboard; its first frame may still be to come.
        ASSERT_TRUE(guitest::AwaitPainted());
        const wxRect button = guitest::ScreenRect(row->GetStateButton());
        const wxImage column = guitest::ScreenImage(
            wxRect(button.GetLeft(), button.GetBottom() + 1, 32, 4 * button.GetHeight() + 40));
        for (int y = 0; y < column.GetHeight(); ++y) {
            for (int x = 0; x < column.GetWidth(); ++x)
                warmPixels += column.GetRed(x, y) > 150 && column.GetBlue(x, y) < 100 ? 1 : 0;
        }
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                  "contacts-status-menu.png");
    });
    ClickOn(row->GetStateButton());
    ASSERT_TRUE(PumpUntil([&] { return !driver.Items().empty(); }, 5s));
    EXPECT_GT(warmPixels, 40) << "the menu shows its icons";
    std::vector<std::pair<int, std::string>> items;
    for (const auto& item : driver.Items()) items.emplace_back(item.id, item.label.ToStdString());
    EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{
                         {1000, "Favorite"}, {1001, "Contact"}, {1002, "VIP"}, {1003, "Blocked"}}));
    EXPECT_EQ(AwaitCard(1), Name("m01") + L" is now VIP");
    EXPECT_EQ(Requests("/api/contacts/update/", "m01").size(), 1u);
}

// Without the feature the menu holds favourite and contact only, and its handler acts only on
// the ids of the items it holds.
TEST_F(ContactRowsTest, WithoutTheFeatureTheMenuHoldsTwoStandings) {
    SignIn(R"("features": [])", {{"m01", R"({"activity": "available"})"}});
    gui::ContactStatusMenu menu;
    menu.AppendStatusItems(alice.Account().GetRemoteSettingsManager()->GetRemoteSettings().get());
    std::vector<int> chosen;
    const auto connection = menu.ConnectStatusSelected(
        [&](gui::ContactStatus::ContactStatusID s) { chosen.push_back(s); });
    ASSERT_EQ(menu.GetMenuItemCount(), 2u);
    EXPECT_NE(menu.FindItem(1000), nullptr);
    EXPECT_NE(menu.FindItem(1001), nullptr);
    for (int id : {1001, 1003, 1050, 1000}) {
        wxCommandEvent event(wxEVT_MENU, id);
        menu.ProcessEvent(event);
    }
    EXPECT_EQ(chosen, (std::vector<int>{1, 0})) << "1003 and 1050 are no items";
}

// ---- Favourite, remove, VIP, block and delete in the three ways --------------------------------

struct WayCase {
    const char* name;
    const char* configuration;
    bool personalContactApi;
    // The request each operation makes ("" for none) and the card it shows.
    const char* addPath;
    const wchar_t* added;
    const char* removeCaption;
    const char* removePath;
    const wchar_t* removed;
    bool statuses;  // VIP and block offered
    const char* deletePath;
    const wchar_t* deleted;
};

class ContactRowWaysTest : public ContactRowsTest, public testing::WithParamInterface<WayCase> {};

const char* const kPage = "/dialcraft/edit-contacts";

TEST_P(ContactRowWaysTest, StandingChangesGoTheProvisionedWayAndReportACard) {
    const WayCase& c = GetParam();
    SetPersonalContactApi(c.personalContactApi);
    SignIn(
        std::string(c.configuration) + R"(, "editContactsUrl": ")" + lab.BaseUrl() + kPage + "\"",
        {{"m02", R"({"activity": "available"})"}});
    gui::ContactEntry* entry = EntryOf("m02");
    ASSERT_NE(entry, nullptr);
    const auto requests = [&](const char* path) { return Requests(path, "m02"); };
    const std::string path = c.addPath;

    entry->AddToFavorites();
    EXPECT_EQ(AwaitCard(1), orlisk::FillPlaceholders(c.added, {Name("m02")}));
    ASSERT_EQ(requests(c.addPath).size(), 1u);
    const std::string add = requests(c.addPath).front();
    if (path == kPage) {
        EXPECT_NE(add.find("operation=add&uri=sip%3Am02%40lab.dialcraft.test"), std::string::npos)
            << add;
    } else if (c.statuses) {
        EXPECT_NE(add.find("<contactStatus>FAVORITE</contactStatus>"), std::string::npos) << add;
    }
    // The lab publishes the new standing, as the server tells its watchers.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return c.statuses ? entry->GetPresentity()->GetContactStatus() == L"FAVORITE"
                              : entry->GetPresentity()->IsInList();
        },
        10s));

    entry->RemoveFromFavorites();
    EXPECT_EQ(Question().substr(0, std::string(c.removeCaption).size()), c.removeCaption);
    Answer(Questions().back(), wxID_YES);
    EXPECT_EQ(AwaitCard(2), orlisk::FillPlaceholders(c.removed, {Name("m02")}));
    EXPECT_EQ(requests(c.removePath).size(), path == c.removePath ? 2u : 1u);
    ASSERT_TRUE(PumpUntil(
        [&] {
            return c.statuses ? entry->GetPresentity()->GetContactStatus() == L"CONTACT"
                              : !entry->GetPresentity()->IsInList();
        },
        10s));
    entry->RemoveFromFavorites();
    Pump(300ms);
    EXPECT_TRUE(Questions().empty()) << "nothing left to remove";

    entry->MakeVip();
    if (c.statuses) {
        EXPECT_EQ(AwaitCard(3), Name("m02") + L" is now VIP");
        ASSERT_TRUE(
            PumpUntil([&] { return entry->GetPresentity()->GetContactStatus() == L"VIP"; }, 10s));
        entry->BlockContact();
        EXPECT_EQ(Question(), "Block " + orlisk::ToNarrowString(Name("m02")) +
                                  "? | All calls from this contact will be blocked.");
        Answer(Questions().back(), wxID_OK);
        EXPECT_EQ(AwaitCard(4), Name("m02") + L" is now blocked");
    }
    const std::size_t before = cards->GetItems().size();
    if (!c.statuses) {
        entry->BlockContact();
        Pump(300ms);
        EXPECT_TRUE(Questions().empty());
        EXPECT_EQ(cards->GetItems().size(), before) << "no VIP and no block without the feature";
    }

    entry->DeleteContact();
    EXPECT_EQ(Question(),
              "Delete Contact? | The contact for " + orlisk::ToNarrowString(Name("m02")) +
                  " will be permanently deleted and cannot be recovered. Are you sure?");
    if (c.statuses) {
        guitest::WaitShown(Questions().back());
        Shot("contacts-delete-question.png");
    }
    Answer(Questions().back(), wxID_YES);
    EXPECT_EQ(AwaitCard(before + 1), orlisk::FillPlaceholders(c.deleted, {Name("m02")}));
    const auto deletes = requests(c.deletePath);
    ASSERT_FALSE(deletes.empty());
    EXPECT_EQ(deletes.back().rfind(std::string(c.deletePath) == kPage ? "GET" : "DELETE", 0), 0u)
        << deletes.back();
}

const WayCase kWays[] = {
    {"ContactStatus", R"("features": ["contactStatus"])", false, "/api/contacts/update/",
     L"%1% was added to your favorite list", "Remove from favourites?", "/api/contacts/update/",
     L"%1% was removed from your favorite list", true, kPage,
     L"%1% was removed from the contact list"},
    {"BuddyList", R"("features": [])", true, "/api/buddy_list/",
     L"%1% was added to your favorite list", "Remove from list?", "/api/buddy_list/",
     L"%1% was removed from your favorite list", false, "/api/personal_contacts/",
     L"%1% was deleted"},
    {"Page", R"("features": [])", false, kPage, L"%1% was added to the contact list",
     "Remove from list?", kPage, L"%1% was removed from the contact list", false, kPage,
     L"%1% was removed from the contact list"},
};

INSTANTIATE_TEST_SUITE_P(Ways, ContactRowWaysTest, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<WayCase>& info) {
                             return std::string(info.param.name);
                         });

// A page request the server refuses, or that gets no answer at all, shows the failure card;
// its "more..." tells the status, and only the newest card's link still answers.
TEST_F(ContactRowsTest, AFailedPageRequestShowsWhyBehindMore) {
    SignIn(R"("features": [], "editContactsUrl": ")" + lab.BaseUrl() + kPage + "\"",
           {{"m03", R"({"activity": "available"})"}});
    gui::ContactEntry* entry = EntryOf("m03");
    ASSERT_NE(entry, nullptr);
    struct Case {
        const char* fault;
        const wchar_t* detail;
    };
    std::size_t shown = 0;
    for (const Case& c : {Case{R"("status": 404)", L"Received an http error message: 404"},
                          Case{R"("drop": true)", L"Received an http error message: 0"}}) {
        // Every try: the HTTP client tries a dropped request once more on a new connection.
        lab.Admin("POST", "/_admin/faults",
                  std::string(R"({"path": ")") + kPage + R"(", )" + c.fault + "}");
        entry->AddToFavorites();
        EXPECT_EQ(AwaitCard(++shown), L"!Failed to add contact|more...") << c.detail;
        lab.Admin("DELETE", "/_admin/faults");
        ASSERT_TRUE(PumpUntil([&] { return MoreLinks(strip).size() == shown; }));
        // Only the newest card's "more..." answers: clicking all of them tells one status.
        notices.shown.clear();
        for (gui::LinkButton* link : MoreLinks(strip)) ClickOn(link);
        ASSERT_TRUE(PumpUntil([&] { return !notices.shown.empty(); }, 5s));
        guitest::AwaitPainted();
        EXPECT_EQ(notices.shown, std::vector<std::wstring>{c.detail});
    }
    Shot("contacts-result-card.png");
}

// Two questions open for one row: only the one shown last acts on its affirmative answer.
TEST_F(ContactRowsTest, OnlyTheNewestQuestionActs) {
    SignIn(R"("features": ["contactStatus"], "editContactsUrl": ")" + lab.BaseUrl() + kPage + "\"",
           {{"m01", R"({"activity": "available"})"}});
    gui::ContactEntry* entry = EntryOf("m01");
    ASSERT_NE(entry, nullptr);
    entry->DeleteContact();
    ASSERT_EQ(Questions().size(), 1u);
    MessageDialog* deleting = Questions().back();
    entry->BlockContact();
    ASSERT_TRUE(PumpUntil([&] { return Questions().size() == 2u; }));
    MessageDialog* blocking =
        Questions().back() == deleting ? Questions().front() : Questions().back();
    Answer(deleting, wxID_YES);
    Pump(500ms);
    EXPECT_TRUE(lab.JournalEntriesUnder(kPage).empty()) << "the older question acts no more";
    Answer(blocking, wxID_OK);
    EXPECT_EQ(AwaitCard(1), Name("m01") + L" is now blocked");
    EXPECT_EQ(Requests("/api/contacts/update/", "m01").size(), 1u);
}

// "Edit" opens the personal contact editor with personal contacts on, else the provisioned page
// titled with the contact's name, the list URI escaped.
TEST_F(ContactRowsTest, EditOpensTheEditorOrThePage) {
    SetPersonalContactApi(true);
    SignIn(R"("features": [], "editContactsUrl": ")" + lab.BaseUrl() + kPage + "?a=1\"",
           {{"m01", R"({"activity": "available"})"}});
    EntryOf("m01")->EditContact();
    EXPECT_EQ(editors.edited, std::vector<std::wstring>{Name("m01")});
    SetPersonalContactApi(false);
    list->Destroy();
    list = nullptr;
    guitest::Settle();
    gui::ContactListWindow::Services services;
    services.contacts = manager;
    services.settings = settings.get();
    services.account = &alice.Account();
    services.openPage = [this](const std::wstring& title, const std::wstring& address) {
        pages.push_back(orlisk::ToNarrowString(title + L" " + address));
    };
    list = new gui::ContactListWindow(panel, services);
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("m01") != nullptr; }));
    EntryOf("m01")->EditContact();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages.front(), "Edit contact m01@lab.dialcraft.test " + lab.BaseUrl() + kPage +
                                 "?a=1&operation=edit&uri=sip%3Am01%40lab.dialcraft.test");
}

// With personal contacts on, "Edit" on a server row opens the program's personal contact editor
// for the row's colleague: nothing stored yet gives an empty form without a failure, which
// creates the contact; a second "Edit" while it is open raises it; once saved, the next "Edit"
// reads the stored contact back.
TEST_F(ContactRowsTest, EditOnAServerRowOpensThePersonalContactEditor) {
    SetPersonalContactApi(true);
    gui::PersonalContactFrameManager program({.account = [this] { return &alice.Account(); }});
    personalContacts = &program;
    SignIn(R"("features": [])", {{"m01", R"({"activity": "available"})"}});
    const auto editorsOpen = [] {
        std::vector<gui::PersonalContactFrame*> open;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* editor = dynamic_cast<gui::PersonalContactFrame*>(window);
            if (editor != nullptr && !editor->IsBeingDeleted()) open.push_back(editor);
        }
        return open;
    };
    const auto journal = [&] { return lab.JournalEntriesUnder("/api/personal_contacts/user/"); };
    const auto firstName = [](gui::PersonalContactFrame* editor) {
        return editor->GetField(gui::PersonalContactFrame::kFirstNameId)->GetValue();
    };

    EntryOf("m01")->EditContact();
    ASSERT_EQ(editorsOpen().size(), 1u);
    gui::PersonalContactFrame* editor = editorsOpen().front();
    EXPECT_EQ(editor->GetAddress(), Name("m01"));
    EXPECT_EQ(editor->GetTitle(), "Edit contact");
    ASSERT_TRUE(PumpUntil([&] { return !journal().empty(); }, 10s));
    Pump(500ms);
    EXPECT_EQ(editor->GetMessage(), wxString()) << "not stored yet is no failure";
    EXPECT_TRUE(editor->GetOkButton()->IsEnabled());
    EntryOf("m01")->EditContact();
    EXPECT_EQ(editorsOpen(), std::vector<gui::PersonalContactFrame*>{editor});

    editor->GetField(gui::PersonalContactFrame::kFirstNameId)->SetValue("Mona");
    Press(editor->GetOkButton());
    ASSERT_TRUE(PumpUntil([&] { return editorsOpen().empty(); }, 15s));
    EntryOf("m01")->EditContact();
    ASSERT_EQ(editorsOpen().size(), 1u);
    editor = editorsOpen().front();
    ASSERT_TRUE(PumpUntil([&] { return firstName(editor) == "Mona"; }, 15s));
    guitest::WaitShown(editor);
    Shot("contacts-row-editor.png");
    std::vector<std::string> methods;
    for (const auto& entry : journal()) {
        methods.push_back(entry.method);
        if (entry.method == "GET") {
            EXPECT_NE(entry.path.find("/m01%40"), std::string::npos) << entry.path;
        } else {
            EXPECT_NE(entry.body.find("Mona"), std::string::npos) << entry.body;
        }
    }
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "POST"), 1)
        << testing::PrintToString(methods);
    EXPECT_EQ(methods.back(), "GET");
}

// ---- The colleague's presence dialogs -------------------------------------------------------

// The program's presence dialogs over alice's account, reached as the main view reaches them.
class ContactRowPresenceDialogsTest : public ContactRowsTest {
protected:
    void SetUp() override {
        ContactRowsTest::SetUp();
        view.scheduleDialogs = &schedules;
        presenceDialogs = &dialogs;
    }
    void TearDown() override {
        schedules.CloseDialogs();
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<gui::CustomActivityDialog*>(window) != nullptr) window->Destroy();
        guitest::Settle();
        ContactRowsTest::TearDown();
    }
    // The account's services and provisioning, once signed in.
    void Provisioned() {
        view.ownPresence = alice.Account().GetPersonalPresenceManager();
        view.presenceSchedule = alice.Account().GetPresenceManager();
        view.timeZones = alice.Account().GetTimeZoneManager();
        view.remote = std::const_pointer_cast<mdl::RemoteSettings>(
            std::dynamic_pointer_cast<const mdl::RemoteSettings>(
                alice.Account().GetRemoteSettingsManager()->GetRemoteSettings()));
        ASSERT_NE(view.remote, nullptr);
    }
    // Picks the entry `text` of the row's presence drop-down; false when it offers none.
    bool Choose(const std::string& user, const std::wstring& text) {
        gui::ContactListItem* row = RowOf(user);
        if (row == nullptr) return false;
        int index = 0;
        for (const auto& item : row->GetPresenceMenuContent()) {
            if (item.separator) continue;
            if (item.text == text) {
                row->OnPresenceMenuItemSelected(index);
                guitest::Settle();
                return true;
            }
            ++index;
        }
        return false;
    }

    viewtest::TestViewServices view;
    gui::ViewOwnPresenceServices own{cards, *view.settings};
    gui::SchedulePresenceDialogManager schedules{own};
    gui::ContactPresenceDialogs dialogs{own};
};

// The future-presence access a colleague's presence document grants decides whether the row
// offers "Future presence..." and with which rights the colleague's schedule opens: READ
// read-only, WRITE with the updates the document allows; the schedule is the colleague's on the
// lab.
TEST_F(ContactRowPresenceDialogsTest,
       FuturePresenceOpensTheScheduleWithTheRightsThePresenceGrants) {
    struct Case {
        std::string user;
        std::string presence;
        bool offered;
        gui::SchedulePresenceAccess access;
    };
    const Case cases[] = {
        {"bob",
         R"({"activity": "available", "futurePresenceAccess": "READ"})",
         true,
         {false, false, false, false}},
        {"carol",
         R"({"activity": "available", "futurePresenceAccess": "WRITE",
             "updates": ["activity", "note"]})",
         true,
         {true, true, false, true}},
        {"m01", R"({"activity": "available", "futurePresenceAccess": "NONE"})", false, {}},
    };
    std::vector<std::pair<std::string, std::string>> colleagues;
    for (const Case& c : cases) colleagues.emplace_back(c.user, c.presence);
    SignIn(R"("features": [])", colleagues);
    ASSERT_NO_FATAL_FAILURE(Provisioned());
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob")->GetFuturePresenceAccess() == L"READ"; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        lab.ClearJournal();
        ASSERT_EQ(Choose(c.user, L"Future presence..."), c.offered);
        gui::SchedulePresenceDialog* dialog = schedules.GetContactDialog();
        if (!c.offered) continue;
        ASSERT_NE(dialog, nullptr);
        guitest::WaitShown(dialog);
        EXPECT_EQ(dialog->GetUserAddress(), Name(c.user));
        const gui::SchedulePresenceAccess& access = dialog->GetAccess();
        EXPECT_EQ(access.mayWrite, c.access.mayWrite);
        EXPECT_EQ(access.mayChangeActivity, c.access.mayChangeActivity);
        EXPECT_EQ(access.mayChangeRole, c.access.mayChangeRole);
        EXPECT_EQ(access.mayChangeNote, c.access.mayChangeNote);
        EXPECT_EQ(dialog->FindWindow(gui::SchedulePresenceDialog::kAddId)->IsEnabled(),
                  c.access.mayWrite);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return dialog->GetCalendarState() != gui::SchedulePresenceDialog::CALENDAR_LOADING;
            },
            15s));
        EXPECT_FALSE(Requests("/api/presence/", c.user + "%40").empty());
    }
    // One window, the colleague's last chosen.
    EXPECT_EQ(std::count_if(wxTopLevelWindows.begin(), wxTopLevelWindows.end(),
                            [](wxWindow* w) {
                                return dynamic_cast<gui::SchedulePresenceDialog*>(w) != nullptr &&
                                       !w->IsBeingDeleted();
                            }),
              1);
    Shot("contacts-future-presence.png");
}

// "Custom activity..." opens the custom-activity dialog on the colleague's presence, without
// the diversion; OK sets the activity chosen for the colleague.
TEST_F(ContactRowPresenceDialogsTest, CustomActivitySetsTheColleaguesActivity) {
    SignIn(R"("features": ["presenceUntilNextWorkingDay"], "activities": [{"id": "available",
             "available": "1", "name": "Available"}, {"id": "busy", "available": "0",
             "name": "Busy"}])",
           {{"carol", R"({"activity": "available", "updates": ["activity"]})"}});
    ASSERT_NO_FATAL_FAILURE(Provisioned());
    ASSERT_TRUE(PumpUntil([&] { return Listed("carol")->SupportsActivityUpdate(); }));
    lab.ClearJournal();
    ASSERT_TRUE(Choose("carol", L"Custom activity..."));
    gui::CustomActivityDialog* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* found = dynamic_cast<gui::CustomActivityDialog*>(window)) dialog = found;
        return dialog != nullptr;
    }));
    guitest::WaitShown(dialog);
    EXPECT_EQ(dialog->GetTitle(), "Custom activity");
    EXPECT_EQ(dialog->FindWindow(gui::CustomActivityDialog::kDiversionId), nullptr);
    auto* activity =
        dynamic_cast<wxChoice*>(dialog->FindWindow(gui::CustomActivityDialog::kActivityId));
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->GetStringSelection(), "Available") << "the colleague's activity";
    activity->SetStringSelection("Busy");
    Shot("contacts-custom-activity.png");
    Press(dialog->FindWindow(wxID_OK));
    ASSERT_TRUE(
        PumpUntil([&] { return !Requests("/api/contacts/info/", "carol%40").empty(); }, 10s));
    const std::string request = Requests("/api/contacts/info/", "carol%40").back();
    EXPECT_EQ(request.rfind("PUT ", 0), 0u) << request;
    EXPECT_NE(request.find("<activity><id>busy</id>"), std::string::npos) << request;
}

// ---- Calls, chat and SMS ----------------------------------------------------------------------

// The call button calls the contact's preferred address, answered by baresip; the intercom
// button calls the contact's intercom device; the chat button opens the chat window; the SMS
// button the SMS window with the preferred number. A contact without those shows placeholders.
TEST_F(ContactRowsTest, TheRowButtonsCallChatAndMessage) {
    UseCallManager();
    chats = std::make_unique<gui::ImFrameManager>(
        *std::dynamic_pointer_cast<mdl::ImManager>(alice.Account().GetImManager()),
        gui::ImFrame::Services{nullptr, nullptr}, [this] { return frame; });
    sms = std::make_unique<mdl::SmsManager>(alice.Account(), alice.Account());
    const std::string bobAor = std::string("sip:bob@") + kDomain;
    SignIn(R"("features": [])",
           {{"bob", R"({"activity": "available", "preferredUri": ")" + bobAor +
                        R"(", "messaging": true, "sms": true})"},
            {"m01", R"({"activity": "available", "intercom": ")" + bobAor + R"("})"},
            {"m02", R"({"activity": "available", "collaboration": "FULL_COLLABORATION"})"}});
    // The SMS buttons follow the service: it starts once alice's list shows.
    sms->Start();
    const auto bob = Baresip("bob");
    gui::ContactListItem* row = RowOf("m02");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->GetCallButton()->IsShown()) << "no preferred address";
    EXPECT_FALSE(row->GetChatButton()->IsShown()) << "collaboration is not provisioned";
    EXPECT_FALSE(row->GetIntercomButton()->IsShown());

    row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return row->GetCallButton()->IsShown(); }, 10s));
    ASSERT_TRUE(row->GetChatButton()->IsShown());
    mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
    std::wstring states;
    const auto watched =
        local.ConnectCallStateChanged([&](const mdl::ILocalCallManager::ChannelPtr& call) {
            states += call->GetStateText() + L" ";
        });
    Press(row->GetCallButton());
    ASSERT_TRUE(FirstCallConnects()) << orlisk::ToNarrowString(states) << "\n" << bob->LogTail();
    ASSERT_TRUE(HangUpFirstCall());

    Press(row->GetChatButton());
    ASSERT_TRUE(PumpUntil([&] {
        return chats->FindWindow(gui::ImFrameManager::KeyOf(*EntryOf("bob")->GetContact())) !=
               nullptr;
    }));
    chats->CloseAll();

    ASSERT_TRUE(sms->IsRunning()) << "the lab provisions the send-SMS address";
    row = RowOf("bob");
    ASSERT_TRUE(PumpUntil([&] { return row->GetSmsButton()->IsShown(); }));
    EXPECT_FALSE(RowOf("m02")->GetSmsButton()->IsShown()) << "m02 takes no SMS";
    row = RowOf("bob");
    Press(row->GetSmsButton());
    EXPECT_EQ(smsWindows.opened, std::vector<std::string>{bobAor + " bob "});

    // The typed number's row: SMS to the number while the service runs, and no chat.
    manager->Search(L"+46 70 1234567");
    ASSERT_TRUE(PumpUntil([&] { return list->GetItem(0) != list->GetContactsSeparator(); }));
    auto* direct = dynamic_cast<gui::ContactEntry*>(list->GetItem(0));
    ASSERT_NE(direct, nullptr);
    list->EnsureVisible(direct);
    guitest::Settle();
    auto* directRow = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(direct));
    ASSERT_NE(directRow, nullptr);
    EXPECT_TRUE(directRow->GetSmsButton()->IsShown());
    EXPECT_FALSE(directRow->IsChatAreaShown());
    sms->Stop();
    EXPECT_TRUE(PumpUntil([&] { return !directRow->GetSmsButton()->IsShown(); }));
    manager->Search(L"");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob") != nullptr; }, 10s));
    EXPECT_FALSE(RowOf("bob")->GetSmsButton()->IsShown());

    row = RowOf("m01");
    ASSERT_TRUE(PumpUntil([&] { return row->GetIntercomButton()->IsShown(); }, 10s));
    Press(row->GetIntercomButton());
    ASSERT_TRUE(FirstCallConnects()) << bob->LogTail();
    EXPECT_NE(local.GetCalls().front()->GetRemoteNameAddr().uri().toString().find("intercom=true"),
              std::string::npos);
    EXPECT_TRUE(HangUpFirstCall());
}

// bob as the lab seeds him (his presence as the seed publishes it, naming the address calls go
// to) is callable from his row: Return on his focused row places the call, which his phone
// answers.
TEST_F(ContactRowsTest, ReturnOnAFocusedRowCallsTheSeededColleague) {
    UseCallManager();
    std::string server = presence.LabServerSettings();
    server.insert(server.rfind('}'), R"(, "publishSeed": true)");
    lab.Admin("PUT", "/_admin/presence-server", server);
    SignIn(R"("features": [])", {});
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob") && Listed("bob")->IsOpen(); }, 30s));
    const auto bob = Baresip("bob");
    gui::ContactListItem* row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return RowOf("bob")->GetCallButton()->IsShown(); }, 10s))
        << "the seeded presence names no address to call";
    list->SetCurrentItem(EntryOf("bob"));
    ASSERT_TRUE(PumpUntil([&] {
        row = RowOf("bob");
        return row != nullptr && wxWindow::FindFocus() == row;
    }));
    Shot("contacts-return-focus.png");
    Key(WXK_RETURN);
    mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
    ASSERT_TRUE(FirstCallConnects()) << bob->LogTail();
    EXPECT_EQ(local.GetCalls().front()->GetRemoteNameAddr().uri().user(), "bob");
    EXPECT_TRUE(HangUpFirstCall());
}

// The colleagues as the lab seeds them publish what their clients take, chat messages too: bob's
// row offers a chat, which opens his chat window under his name. m01's client takes none: his
// grey chat area says why.
TEST_F(ContactRowsTest, SeededColleaguesTakeChatsAndAGreyChatAreaSaysWhy) {
    chats = std::make_unique<gui::ImFrameManager>(
        *std::dynamic_pointer_cast<mdl::ImManager>(alice.Account().GetImManager()),
        gui::ImFrame::Services{nullptr, nullptr}, [this] { return frame; });
    std::string server = presence.LabServerSettings();
    server.insert(server.rfind('}'), R"(, "publishSeed": true)");
    lab.Admin("PUT", "/_admin/presence-server", server);
    SignIn(R"("features": [])", {{"m01", R"({"activity": "available"})"}});
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob") && Listed("bob")->IsOpen(); }, 30s));
    gui::ContactListItem* row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return RowOf("bob")->GetChatButton()->IsShown(); }, 10s))
        << "the seeded presence takes no chat messages";
    row = RowOf("bob");
    EXPECT_EQ(row->GetChatButton()->GetToolTipText(), L"Start chat");

    row = RowOf("m01");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->GetChatButton()->IsShown());
    EXPECT_TRUE(row->GetChatPlaceholder()->IsShown());
    EXPECT_EQ(row->GetChatPlaceholder()->GetToolTipText(),
              L"No chat: " + EntryOf("m01")->GetContact()->GetDisplayName() +
                  L" is signed in on no device that takes chat messages");
    Shot("contacts-chat-offered.png");

    Press(RowOf("bob")->GetChatButton());
    gui::ImFrame* chat = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        chat = chats->FindWindow(gui::ImFrameManager::KeyOf(*EntryOf("bob")->GetContact()));
        return chat != nullptr;
    }));
    EXPECT_EQ(chat->GetTitle().BeforeFirst('[').Trim(), "Bob Baker");
}

// The seeded colleagues are in alice's list, and the lab's presence says so: their stars are full.
// Taking one out of the list through the buddy list asks, is answered by the lab and empties its
// star as the lab publishes the colleague again.
TEST_F(ContactRowsTest, SeededColleaguesAreInTheListUntilTakenOut) {
    SetPersonalContactApi(true);
    std::string server = presence.LabServerSettings();
    server.insert(server.rfind('}'), R"(, "publishSeed": true)");
    lab.Admin("PUT", "/_admin/presence-server", server);
    SignIn(R"("features": [])", {});
    for (const char* user : {"bob", "carol"}) {
        SCOPED_TRACE(user);
        ASSERT_TRUE(PumpUntil([&] { return Listed(user) && Listed(user)->IsOpen(); }, 30s));
        ASSERT_TRUE(PumpUntil([&] { return EntryOf(user)->GetPresentity()->IsInList(); }, 10s))
            << "the seed's colleague is not in the list";
    }
    // The ink of the star on bob's expanded row: a full star is filled, a hollow one only its
    // outline.
    const auto ink = [&] {
        gui::ContactListItem* row = RowOf("bob", true);
        const wxImage star = guitest::ScreenImage(guitest::ScreenRect(row->GetStateButton()));
        int pixels = 0;
        for (int y = 0; y < star.GetHeight(); ++y) {
            for (int x = 0; x < star.GetWidth(); ++x)
                pixels += star.GetRed(x, y) + star.GetGreen(x, y) + star.GetBlue(x, y) < 450;
        }
        return pixels;
    };
    int full = 0;
    ASSERT_TRUE(PumpUntil([&] { return (full = ink()) > 0; }, 10s)) << "no star on bob's row";
    Shot("contacts-seeded-favourites.png");

    gui::ContactEntry* bob = EntryOf("bob");
    bob->RemoveFromFavorites();
    EXPECT_EQ(Question().rfind("Remove from list?", 0), 0u) << Question();
    Answer(Questions().back(), wxID_YES);
    EXPECT_EQ(AwaitCard(1), L"Bob Baker was removed from your favorite list");
    ASSERT_EQ(Requests("/api/buddy_list/", "bob").size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return !EntryOf("bob")->GetPresentity()->IsInList(); }, 10s))
        << "the lab did not publish bob again";
    EXPECT_TRUE(EntryOf("carol")->GetPresentity()->IsInList());
    int hollow = 0;
    EXPECT_TRUE(PumpUntil([&] { return (hollow = ink()) < full * 2 / 3; }, 10s))
        << "the star keeps " << hollow << " of its " << full << " inked pixels";
    Shot("contacts-seeded-favourite-removed.png");
}

// With the feature "collaboration" provisioned, the chat of a colleague who uses the service
// opens the conversation in the collaboration tab, also without messaging; a colleague who only
// takes messages chats in the chat window; one with neither has no chat.
TEST_F(ContactRowsTest, AColleagueWhoCollaboratesIsChattedWithInTheCollaborationTab) {
    chats = std::make_unique<gui::ImFrameManager>(
        *std::dynamic_pointer_cast<mdl::ImManager>(alice.Account().GetImManager()),
        gui::ImFrame::Services{nullptr, nullptr}, [this] { return frame; });
    SignIn(R"("features": ["collaboration"])",
           {{"bob", R"({"activity": "available", "collaboration": "PARTIAL_COLLABORATION"})"},
            {"carol", R"({"activity": "available", "messaging": true})"},
            {"m02", R"({"activity": "available"})"}});
    const auto chatShown = [&](const std::string& user) {
        return PumpUntil([&] { return RowOf(user)->GetChatButton()->IsShown(); }, 10s);
    };
    EXPECT_FALSE(chatShown("m02"));
    ASSERT_TRUE(chatShown("bob"));
    Press(RowOf("bob")->GetChatButton());
    EXPECT_EQ(collaborations, std::vector<std::wstring>{Name("bob")});
    EXPECT_EQ(chats->FindWindow(gui::ImFrameManager::KeyOf(*EntryOf("bob")->GetContact())),
              nullptr);

    ASSERT_TRUE(chatShown("carol"));
    Press(RowOf("carol")->GetChatButton());
    EXPECT_TRUE(PumpUntil([&] {
        return chats->FindWindow(gui::ImFrameManager::KeyOf(*EntryOf("carol")->GetContact())) !=
               nullptr;
    }));
    EXPECT_EQ(collaborations.size(), 1u);
}

// While call information is offered and alice is in a call, a row shows its e-mail and SMS
// about the call: the e-mail's placeholder for a colleague without an address, the SMS button
// for one who takes SMS, which opens the call-information SMS to that colleague. Neither area
// shows before the call or once it is over: the rows follow the calls.
TEST_F(ContactRowsTest, TheSmsAboutTheCurrentCallGoesToTheRowsContact) {
    UseCallManager();
    sms = std::make_unique<mdl::SmsManager>(alice.Account(), alice.Account());
    mdl::UserAccount& account = alice.Account();
    gui::InfoMessageManager information({
        .account = &account,
        .http = &account,
        .settings = account.GetSettingsManager(),
        .remoteSettings = account.GetRemoteSettingsManager(),
        .phoneLabels = [&account] { return account.GetPhoneLabelManager(); },
        .sms = sms.get(),
        .contactTicket = [&account] { return account.GetTicketManager().GetTicket(3); },
    });
    mdl::ILocalCallManager& local = *account.GetLocalCallManager();
    callInformation = {
        .offered = [&] { return information.IsAvailable() && !local.GetCalls().empty(); },
        .currentCall = [&]() -> std::shared_ptr<mdl::ILocalCallChannel> {
            const auto all = local.GetCalls();
            return all.empty() ? nullptr : all.front();
        },
        .compose =
            [&](bool email, std::shared_ptr<mdl::Contact> contact,
                std::shared_ptr<mdl::ILocalCallChannel> call) {
                if (email)
                    information.ComposeEmailForContact(std::move(contact), std::move(call));
                else
                    information.ComposeSmsForContact(std::move(contact), std::move(call));
            }};
    const std::string bobAor = std::string("sip:bob@") + kDomain;
    SignIn(R"("features": [])", {{"bob", R"({"activity": "available", "preferredUri": ")" + bobAor +
                                             R"(", "sms": true})"},
                                 {"m02", R"({"activity": "available"})"}});
    sms->Start();
    ASSERT_TRUE(PumpUntil([&] { return information.IsAvailable(); }, 20s)) << lab.Journal();
    const auto bob = Baresip("bob");
    gui::ContactListItem* row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return row->GetCallButton()->IsShown(); }, 10s));
    EXPECT_FALSE(row->IsCallInformationShown()) << "no call";
    Press(row->GetCallButton());
    ASSERT_TRUE(FirstCallConnects()) << bob->LogTail();
    row = RowOf("bob");
    ASSERT_TRUE(PumpUntil([&] { return row->GetSmsAboutCallButton()->IsShown(); }, 10s));
    EXPECT_TRUE(row->IsCallInformationShown());
    EXPECT_FALSE(row->GetEmailAboutCallButton()->IsShown()) << "bob's card has no address";
    EXPECT_EQ(row->GetSmsAboutCallButton()->GetToolTipText().ToStdWstring(),
              L"SMS " + EntryOf("bob")->GetContact()->GetDisplayName() + L" about this call");
    EXPECT_FALSE(RowOf("m02")->GetSmsAboutCallButton()->IsShown()) << "m02 takes no SMS";
    EXPECT_TRUE(RowOf("m02")->IsCallInformationShown());
    Shot("contacts-call-information.png");

    row = RowOf("bob");
    Press(row->GetSmsAboutCallButton());
    const mdl::RemoteId bobId = EntryOf("bob")->GetContact()->GetRemoteId();
    ASSERT_TRUE(PumpUntil(
        [&] { return information.GetSmsFrameManager()->FindWindow(bobId) != nullptr; }, 20s))
        << lab.Journal();
    gui::SmsFrame* window = information.GetSmsFrameManager()->FindWindow(bobId);
    EXPECT_NE(window->GetTextField()->GetValue().Find("tried to call you at"), wxNOT_FOUND)
        << window->GetTextField()->GetValue();
    window->Destroy();

    ASSERT_TRUE(HangUpFirstCall());
    EXPECT_TRUE(PumpUntil([&] { return !RowOf("bob")->IsCallInformationShown(); }, 10s));
}

// Selecting a local contact's row shows the contact's record under the row, whose further
// numbers the transfer menu offers too; clicking the label of one of its numbers calls that
// number for the contact: 1002, bob's extension, reaches bob's phone.
TEST_F(ContactRowsTest, ALocalRowShowsItsRecordWhoseNumbersCall) {
    UseCallManager();
    mailList = std::make_unique<mdl::ContactListManager>(alice.Account(), [this] {
        return std::make_unique<testsupport::ScriptedContactStore>(mail);
    });
    SignIn(R"("features": [])", {{"carol", R"({"activity": "available"})"}});
    const auto bob = Baresip("bob");
    manager->Search(L"Anna");
    mdl::store::Contact anna;
    anna.id = L"e1";
    anna.fullName = L"Anna Berg";
    anna.company = L"Berg Consulting";
    anna.preferredNumber = L"+4930123456";
    anna.workNumbers.Add(L"1002", L"Office");
    anna.email = L"anna@berg.example";
    mail->answer({anna}, L"Anna");
    gui::ContactEntry* entry = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        for (gui::ListEntry* item : list->GetItems()) {
            auto* found = dynamic_cast<gui::ContactEntry*>(item);
            if (found != nullptr && found->GetSortGroup() == gui::ContactListEntry::kLocal)
                entry = found;
        }
        return entry != nullptr;
    }));
    list->EnsureVisible(entry);
    guitest::Settle();
    auto* row = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsDetailsShown()) << "collapsed";
    const int collapsed = row->GetSize().y;
    ClickOn(row->GetNameLabel(false));
    ASSERT_TRUE(PumpUntil([&] { return entry->IsSelected(); }));
    row = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
    ASSERT_TRUE(PumpUntil([&] { return row->IsDetailsShown(); }));
    EXPECT_TRUE(PumpUntil([&] { return row->GetSize().y > collapsed + 60; }))
        << row->GetSize().y << " against " << collapsed;
    const std::vector<std::string> texts = DetailTexts(*row);
    wxPairedTextCtrlHeader* office = nullptr;
    for (wxWindow* child : row->GetDetails()->GetPanel()->GetChildren()) {
        auto* header = dynamic_cast<wxPairedTextCtrlHeader*>(child);
        if (header != nullptr && office == nullptr) office = header;
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "1002"), texts.end())
        << testing::PrintToString(texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Berg Consulting"), texts.end())
        << testing::PrintToString(texts);
    Shot("contacts-local-details.png");
    // "Transfer to here" offers the record's further number after the contact's own.
    using Item = gui::ContactListWindow::TransferMenuItem;
    EXPECT_EQ(list->GetTransferMenu(*entry),
              (std::vector<Item>{{1001, L"+4930123456"}, {1002, L"1002"}}));

    ASSERT_NE(office, nullptr);
    // The numbers are dialled in the account's domain, as the program's services give it.
    auto& guiServices = guitest::GuiEnvironment::Get().Services();
    guiServices.remoteSettings = alice.Account().GetRemoteSettingsManager()->GetRemoteSettings();
    mdl::ILocalCallManager& local = *alice.Account().GetLocalCallManager();
    ClickOn(office);
    guiServices.remoteSettings.reset();
    ASSERT_TRUE(FirstCallConnects()) << bob->LogTail();
    EXPECT_EQ(local.GetCalls().front()->GetRemoteNameAddr().uri().user(), "1002");
    EXPECT_TRUE(HangUpFirstCall());
}

// Expanding bob's server row fetches his card from the lab and shows it under the row; once
// carol's row is expanded instead, bob's shows it no more, and carol's, without a card, shows
// none.
TEST_F(ContactRowsTest, AnExpandedServerRowShowsTheColleaguesCard) {
    SignIn(R"("features": [])", {{"bob", R"({"activity": "available"})"},
                                 {"carol", R"({"activity": "available", "card": ""})"}});
    gui::ContactListItem* row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsDetailsShown());
    row = RowOf("bob", true);
    ASSERT_TRUE(PumpUntil([&] { return row->IsDetailsShown(); }, 15s)) << lab.Journal();
    const std::vector<std::string> texts = DetailTexts(*row);
    for (const char* text : {"+4681002", "Dialcraft Lab"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end())
            << text << " in " << testing::PrintToString(texts);
    Shot("contacts-server-details.png");

    gui::ContactListItem* carol = RowOf("carol", true);
    ASSERT_NE(carol, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !EntryOf("bob")->IsSelected(); }));
    row = RowOf("bob");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !row->IsDetailsShown(); }));
    carol = RowOf("carol");
    EXPECT_FALSE(carol->IsDetailsShown()) << testing::PrintToString(DetailTexts(*carol));
}

// While m03's card is on its way (the lab answers it late), his expanded row's image runs
// through its frames in turn; the card arriving takes its place and stops it. The card is one
// no other test here fetches: the program keeps fetched cards for the whole process.
TEST_F(ContactRowsTest, AnExpandedServerRowAnimatesWhileItsCardIsFetched) {
    // The list asks for the card (for the photo) as soon as m03 is listed; its answer comes
    // well after the sign-in, however loaded the machine.
    lab.Admin("POST", "/_admin/faults", R"({"path": "/dialcraft/card/alice", "delayMs": 20000})");
    SignIn(R"("features": [])", {{"m03", R"({"activity": "available", "card": ")" + lab.BaseUrl() +
                                             R"(/dialcraft/card/alice"})"}});
    gui::ContactEntry* entry = EntryOf("m03");
    ASSERT_NE(entry, nullptr);
    gui::ContactListItem* row = RowOf("m03", true);
    ASSERT_NE(row, nullptr);
    const auto shown = [&] {
        return dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
    };
    std::set<int> frames;
    EXPECT_TRUE(PumpUntil(
        [&] {
            if (gui::ContactListItem* now = shown(); now != nullptr && !now->IsDetailsShown())
                frames.insert(now->GetThrobberFrame());
            return frames.size() > 3;
        },
        10s))
        << testing::PrintToString(frames);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.count(0), 0u) << "no image while the card is fetched";
    EXPECT_LE(*frames.rbegin(), 12);
    Shot("contacts-card-throbber.png");
    ASSERT_TRUE(PumpUntil([&] { return shown() != nullptr && shown()->IsDetailsShown(); }, 40s));
    EXPECT_EQ(shown()->GetThrobberFrame(), 0);
}

// The card under bob's expanded row starts with his role by its provisioned name. Where his
// presence lets others change it, the role is a link whose drop-down offers the provisioned
// roles, and the one chosen goes to the server as his new role, which the row then shows;
// without that right it is plain text; a role the provisioning does not know shows no role row.
TEST_F(ContactRowsTest, TheCardsRoleLinkChangesTheColleaguesRole) {
    // The feature sends colleagues' presence changes over the REST path.
    SignIn(R"("features": ["presenceUntilNextWorkingDay"])",
           {{"bob", R"({"activity": "available", "role": "sales", "updates": ["role"]})"}});
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob")->SupportsRoleUpdate(); }));
    gui::ContactListItem* row = RowOf("bob", true);
    ASSERT_NE(row, nullptr);
    const auto roleLink = [&]() -> gui::LinkButton* {
        row = RowOf("bob");
        if (row == nullptr || !row->IsDetailsShown()) return nullptr;
        for (wxWindow* child : row->GetDetails()->GetPanel()->GetChildren())
            if (auto* link = dynamic_cast<gui::LinkButton*>(child)) return link;
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return roleLink() != nullptr; }, 15s)) << lab.Journal();
    EXPECT_EQ(roleLink()->GetLabel(), "Sales");
    EXPECT_FALSE(roleLink()->IsPlain());
    Shot("contacts-role-link.png");

    lab.ClearJournal();
    guitest::MenuDriver driver(roleLink(), 2);
    ClickOn(roleLink());
    ASSERT_TRUE(PumpUntil([&] { return !driver.Items().empty(); }, 5s));
    ASSERT_EQ(driver.Items().size(), 2u);
    EXPECT_EQ(driver.Items()[1].label, "Support");
    ASSERT_TRUE(PumpUntil([&] { return !Requests("/api/contacts/info/", "bob%40").empty(); }, 10s));
    const std::string request = Requests("/api/contacts/info/", "bob%40").back();
    EXPECT_EQ(request.rfind("PUT ", 0), 0u) << request;
    EXPECT_NE(request.find("support"), std::string::npos) << request;
    EXPECT_TRUE(PumpUntil(
        [&] { return roleLink() != nullptr && roleLink()->GetLabel() == "Support"; }, 15s));

    Publish("bob", R"({"activity": "available", "role": "sales"})");
    EXPECT_TRUE(PumpUntil([&] { return roleLink() != nullptr && roleLink()->IsPlain(); }, 15s));
    Publish("bob", R"({"activity": "available", "role": "night-shift", "updates": ["role"]})");
    EXPECT_TRUE(PumpUntil([&] { return Listed("bob")->GetRole() == L"night-shift"; }, 15s));
    EXPECT_TRUE(PumpUntil([&] { return row->IsDetailsShown() && roleLink() == nullptr; }));
}

// A search hit shows under its row what the search matched: collapsed, only the matched
// organisation, its matched part marked; expanded, the card's numbers and e-mail as well, the
// mark kept, but no faxes; once the search ends, the expanded row shows the whole card.
TEST_F(ContactRowsTest, ASearchHitShowsTheFieldsTheSearchMatched) {
    SignIn(R"("features": [])",
           {{"bob", R"({"activity": "available", "fields": [{"id": "vCard:Orgname", )"
                    R"("value": "Dialcraft Lab", "ranges": "0-7"}]})"},
            {"carol", R"({"activity": "available"})"}});
    mdl::PidfField matched;
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob")->GetField(L"vCard:Orgname", matched); }, 15s));
    manager->SetHighlight(true);
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob")->HighlightsMatches(); }));
    using Ranges = std::vector<std::pair<int, int>>;
    // The mode the details show in, the texts they show and the marks on the organisation.
    struct Shown {
        int mode = -1;
        std::vector<std::string> texts;
        Ranges marks;
    };
    const auto shown = [&] {
        Shown now;
        gui::ContactListItem* row = RowOf("bob");
        if (row == nullptr || !row->IsDetailsShown()) return now;
        now.mode = row->GetDetails()->GetMode();
        now.texts = DetailTexts(*row);
        for (wxWindow* child : row->GetDetails()->GetPanel()->GetChildren()) {
            auto* value = dynamic_cast<wxStaticTextEx*>(child);
            if (value != nullptr && value->GetLabel() == "Dialcraft Lab")
                now.marks = value->GetHighlights();
        }
        return now;
    };
    const auto has = [](const Shown& now, const char* text) {
        return std::find(now.texts.begin(), now.texts.end(), text) != now.texts.end();
    };
    ASSERT_TRUE(PumpUntil([&] { return shown().mode == gui::ContactInfoControl::MatchedFields; }))
        << "a collapsed hit shows its matches";
    EXPECT_EQ(shown().texts, (std::vector<std::string>{"company", "Dialcraft Lab"}));
    EXPECT_EQ(shown().marks, (Ranges{{0, 7}}));
    for (wxWindow* child : RowOf("bob")->GetDetails()->GetPanel()->GetChildren()) {
        if (child->GetLabel() == "company") {
            EXPECT_GE(child->GetSize().x, child->GetTextExtent("company").x) << "cut";
        }
    }
    EXPECT_FALSE(RowOf("carol")->IsDetailsShown()) << "carol's presence names no matches";
    Shot("contacts-search-hit.png");

    ASSERT_NE(RowOf("bob", true), nullptr);
    ASSERT_TRUE(PumpUntil(
        [&] {
            const Shown now = shown();
            return now.mode == gui::ContactInfoControl::Summary && has(now, "+4681002");
        },
        15s))
        << testing::PrintToString(shown().texts) << lab.Journal();
    EXPECT_EQ(shown().marks, (Ranges{{0, 7}}));
    EXPECT_FALSE(has(shown(), "+4611002")) << "no faxes in the summary";
    Shot("contacts-search-hit-expanded.png");

    manager->SetHighlight(false);
    EXPECT_TRUE(PumpUntil([&] { return shown().mode == gui::ContactInfoControl::Full; }));
    EXPECT_TRUE(has(shown(), "+4611002")) << testing::PrintToString(shown().texts);
    EXPECT_EQ(shown().marks, Ranges{});
}

// The row acted on is shown whole: m03's row, expanded at the foot of a short list, comes wholly
// into view (from its top, when taller than the list) once his card, answered late, fills it. His
// role, which others may not change, is plain text that acts as the row: clicking it gives the row
// back the keyboard focus.
TEST_F(ContactRowsTest, TheExpandedRowComesWhollyIntoViewAndItsPlainRoleActsAsTheRow) {
    // The card (asked for at once, for the photo) arrives after the row was expanded.
    lab.Admin("POST", "/_admin/faults",
              R"({"path": "/dialcraft/card/bob", "delayMs": 8000, "times": 1})");
    // Two rows named by alice's card sort before m03, named by bob's.
    const auto carded = [&](const std::string& user, const std::string& role) {
        return R"({"activity": "available", "role": ")" + role + R"(", "card": ")" + lab.BaseUrl() +
               "/dialcraft/card/" + user + R"("})";
    };
    SignIn(R"("features": [])", {{"m01", carded("alice", "")},
                                 {"m02", carded("alice", "")},
                                 {"m03", carded("bob", "sales")}});
    auto* field = new wxTextCtrl(panel, wxID_ANY);
    sizer->Insert(0, field, 0, wxEXPAND | wxALL, 4);
    sizer->GetItem(list)->SetProportion(0);
    list->SetMinSize(wxSize(600, 250));
    panel->Layout();
    ASSERT_TRUE(PumpUntil([&] { return list->GetClientSize().y < 300; }));
    // m03 sorts last: the least scroll that shows his row puts it at the list's foot.
    gui::ContactListItem* row = RowOf("m03");
    ASSERT_NE(row, nullptr);
    ASSERT_GT(row->GetPosition().y, 0) << "his row is not the only one in view";
    ClickOn(row->GetNameLabel(false));
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("m03")->IsSelected(); }));
    gui::ContactEntry* entry = EntryOf("m03");
    // Whole, or from its top when it is taller than the list.
    const auto inView = [&] {
        auto* now = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
        if (now == nullptr || !now->IsDetailsShown()) return false;
        const int top = now->GetPosition().y;
        return top == 0 || (top > 0 && top + now->GetSize().y <= list->GetClientSize().y);
    };
    EXPECT_TRUE(PumpUntil(inView, 30s)) << lab.Journal();
    Shot("contacts-expanded-in-view.png");

    const auto roleLink = [&]() -> gui::LinkButton* {
        auto* now = dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
        if (now == nullptr || !now->IsDetailsShown()) return nullptr;
        for (wxWindow* child : now->GetDetails()->GetPanel()->GetChildren())
            if (auto* link = dynamic_cast<gui::LinkButton*>(child)) return link;
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] { return roleLink() != nullptr; }, 15s));
    EXPECT_TRUE(roleLink()->IsPlain());
    for (wxWindow* child : roleLink()->GetParent()->GetChildren()) {
        if (child->GetLabel() == "role") {
            EXPECT_GE(child->GetSize().x, child->GetTextExtent("role").x) << "cut";
        }
    }
    Focus(field);
    ASSERT_EQ(wxWindow::FindFocus(), field);
    ClickOn(roleLink());
    EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == list->GetRowWindow(entry); }, 5s));
}

// While alice transfers her call with bob, carol's row offers "Transfer to here"; its menu's
// number sends the call to carol, who answers it; the rows drop the offer when the call ends.
TEST_F(ContactRowsTest, TransferToHereSendsTheCallToTheContact) {
    const std::string carolAor = std::string("sip:carol@") + kDomain;
    SignIn(R"("features": [])",
           {{"carol", R"({"activity": "available", "preferredUri": ")" + carolAor + R"("})"}});
    const auto bob = Baresip("bob");
    const auto carol = Baresip("carol");
    gui::ContactListItem* row = RowOf("carol");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->GetTransferButton()->IsShown());

    auto call = alice.Call(sip::NameAddr(std::string("sip:bob@") + kDomain));
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob->LogTail();
    ASSERT_TRUE(alice.Account().GetAppStateManager().SetTransferCall(call.get()));
    row = RowOf("carol");
    ASSERT_TRUE(PumpUntil([&] { return row->GetTransferButton()->IsShown(); }));
    EXPECT_FALSE(row->GetParkButton()->IsShown()) << "carol is not on the phone";

    const auto items = PickFromTransferMenu(row, 1, "contacts-transfer-menu.png");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().id, 1001);
    ASSERT_TRUE(PumpUntil([&] { return carol->LogHas("Call established"); }, 30s))
        << carol->LogTail() << "\n"
        << bob->LogTail();
    EXPECT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 15s));
    EXPECT_TRUE(PumpUntil([&] { return !RowOf("carol")->GetTransferButton()->IsShown(); }, 15s));
}

// alice's contact list at the lab's list server, whose list of its members' calls holds carol's
// call (and whose colleagues are callable): a call the server handed over to camp on, being
// transferred, offers "Place on queue" on carol's row (bob's, off the phone, offers "Transfer to
// here"), which sends the caller to camp on carol: its REFER names her and asks for camp-on.
TEST_F(ContactRowsTest, ACampOnCallIsPlacedOnQueueAtAContactOnThePhone) {
    UseCallManager();
    lab.Admin("PUT", "/_admin/calls/carol",
              R"({"calls": [{"callId": "carol-1", "remote": {"identity": "sip:dave@)" +
                  std::string(kDomain) + R"("}}]})");
    SignIn(R"("features": [], "contactListUri": "sip:myContacts@127.0.0.1:)" +
               std::to_string(lab.SearchListPort()) + R"(;transport=tcp")",
           {});
    const auto onThePhone = [&](const std::string& user) {
        gui::ContactEntry* entry = EntryOf(user);
        const auto dialogs = entry != nullptr ? entry->GetContact()->GetDialogs().lock() : nullptr;
        return dialogs != nullptr && !dialogs->GetDialogs().empty();
    };
    ASSERT_TRUE(PumpUntil([&] { return onThePhone("carol"); }, 30s)) << lab.Journal();
    EXPECT_FALSE(onThePhone("bob"));
    // The directory's colleagues are called at the address it knows them by.
    EXPECT_TRUE(PumpUntil([&] { return RowOf("bob")->GetCallButton()->IsShown(); }, 10s));

    testsupport::TempDir sippDir;
    const auto scenario = sippDir.Path() / "camp-on-caller.xml";
    testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR) + "/camp_on_caller_uac.xml",
                                     {{"TARGET", "carol@"}}, scenario);
    testsupport::ChildProcess caller(
        {.argv = testsupport::SippClientArguments(scenario, presence.TcpPort(), "alice",
                                                  presence.Domain(), 90s),
         .workingDirectory = sippDir.Path(),
         .logFile = sippDir.Path() / "camp-on-caller.log"});
    ASSERT_TRUE(PumpUntil([&] { return alice.Incoming() != nullptr; }, 30s)) << caller.LogTail();
    const auto call = alice.Incoming();
    call->Answer();
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << caller.LogTail();
    ASSERT_TRUE(call->IsCampOnCall());
    ASSERT_TRUE(alice.Account().GetAppStateManager().SetTransferCall(call.get()));
    ASSERT_TRUE(PumpUntil([&] { return RowOf("carol")->GetParkButton()->IsShown(); }, 10s));
    EXPECT_FALSE(RowOf("carol")->GetTransferButton()->IsShown());
    EXPECT_TRUE(RowOf("bob")->GetTransferButton()->IsShown());
    EXPECT_FALSE(RowOf("bob")->GetParkButton()->IsShown());
    Shot("contacts-place-on-queue.png");
    Press(RowOf("carol")->GetParkButton());
    // The caller ends once the REFER it expects came.
    EXPECT_TRUE(PumpUntil([&] { return !caller.IsRunning(); }, 60s)) << caller.LogTail();
    EXPECT_EQ(caller.Wait(5s), std::optional<int>(0)) << caller.LogTail();
}

// alice's contact list at the lab's list server, as the demo provisions it: her colleagues come
// named and with the presence the lab publishes for them; a search finds bob by his name, and a
// search the directory answers with nobody says so where the contacts were.
TEST_F(ContactRowsTest, TheDirectoryListFindsByNameAndSaysWhenNobodyMatches) {
    std::string server = presence.LabServerSettings();
    server.insert(server.rfind('}'), R"(, "publishSeed": true)");
    lab.Admin("PUT", "/_admin/presence-server", server);
    SignIn(R"("features": [], "contactListUri": "sip:myContacts@127.0.0.1:)" +
               std::to_string(lab.SearchListPort()) + R"(;transport=tcp")",
           {});
    ASSERT_TRUE(PumpUntil([&] { return Listed("bob") && Listed("bob")->IsOpen(); }, 30s))
        << "the directory's members come with the presence the lab published";
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob") && EntryOf("carol"); }, 10s));
    EXPECT_EQ(EntryOf("bob")->GetContact()->GetDisplayName(), L"Bob Baker");
    ASSERT_NE(list->GetContactsSeparator(), nullptr);
    EXPECT_EQ(list->GetContactsSeparator()->GetLabel(), L"Favourites");

    manager->Search(L"Bob");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("carol") == nullptr; }, 15s));
    ASSERT_NE(EntryOf("bob"), nullptr);
    EXPECT_EQ(list->GetContactsSeparator()->GetLabel(), L"Contacts");

    manager->Search(L"Zz");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob") == nullptr; }, 15s));
    ASSERT_NE(list->GetContactsSeparator(), nullptr) << "nothing says the search found nobody";
    EXPECT_EQ(list->GetContactsSeparator()->GetLabel(), L"No contacts match the search");
    Shot("contacts-no-matches.png");
    manager->Search(L"");
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob") && EntryOf("carol"); }, 15s));
    EXPECT_EQ(list->GetContactsSeparator()->GetLabel(), L"Favourites");
}

// A contact added in the editor (as the main window's Add contact opens it) joins alice's list at
// once, as the server adds it there: its row shows under its name.
TEST_F(ContactRowsTest, AContactAddedInTheEditorJoinsTheList) {
    SignIn(R"("features": [], "contactListUri": "sip:myContacts@127.0.0.1:)" +
               std::to_string(lab.SearchListPort()) + R"(;transport=tcp")",
           {});
    ASSERT_TRUE(PumpUntil([&] { return EntryOf("bob") && EntryOf("carol"); }, 30s));
    auto* editor = new gui::PersonalContactFrame(
        {alice.Account().GetContactManager(), &alice.Account().GetTicketManager(), {}}, nullptr, -1,
        nullptr, wxID_ANY, "Add contact");
    editor->Show();
    guitest::WaitShown(editor);
    editor->GetField(gui::PersonalContactFrame::kFirstNameId)->SetValue("Dana");
    editor->GetField(gui::PersonalContactFrame::kLastNameId)->SetValue("Dunn");
    Press(editor->GetOkButton());
    const auto listed = [&] {
        for (gui::ListEntry* item : list->GetItems()) {
            auto* entry = dynamic_cast<gui::ContactEntry*>(item);
            if (entry != nullptr && entry->GetContact() &&
                entry->GetContact()->GetDisplayName() == L"Dana Dunn")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil(listed, 15s)) << lab.Journal();
    EXPECT_NE(EntryOf("bob"), nullptr);
    Shot("contacts-added.png");
}

// "Transfer to voicemail" follows the numbers of the transfer menu only in the attendant view
// with "/configuration/transferToVoicemail" on (off until set), and only on a row whose
// presence entity names a user: the typed number's row has none.
TEST_F(ContactRowsTest, TheTransferMenuOffersVoicemailOnlyInTheAttendantViewWithTheSetting) {
    SignIn(R"("features": [])", {{"carol", R"({"activity": "available"})"}});
    gui::ContactEntry* carol = EntryOf("carol");
    ASSERT_NE(carol, nullptr);
    using Item = gui::ContactListWindow::TransferMenuItem;
    const Item number{1001, carol->GetContact()->GetRemoteId().GetNumberOrAddress()};
    const Item voicemail{1000, L"Transfer to voicemail"};
    const struct {
        const char* label;
        std::optional<bool> setting;  // none: never set
        bool attendant;
        std::vector<Item> menu;
    } cases[] = {
        {"attendant view, setting unset", std::nullopt, true, {number}},
        {"attendant view, setting off", false, true, {number}},
        {"standard view, setting on", true, false, {number}},
        {"attendant view, setting on", true, true, {number, voicemail}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.setting) {
            mdl::SettingsChangeSet change(*settings, 0);
            change.SetBool(L"/configuration/transferToVoicemail", *c.setting);
        }
        attendantView = c.attendant;
        EXPECT_EQ(list->GetTransferMenu(*carol), c.menu);
    }

    manager->Search(L"+46 70 1234567");
    ASSERT_TRUE(PumpUntil([&] { return list->GetItem(0) != list->GetContactsSeparator(); }));
    auto* direct = dynamic_cast<gui::ContactEntry*>(list->GetItem(0));
    ASSERT_NE(direct, nullptr);
    const Item typed{1001, direct->GetContact()->GetRemoteId().GetNumberOrAddress()};
    EXPECT_EQ(list->GetTransferMenu(*direct), std::vector<Item>{typed});
}

// In the attendant view with "/configuration/transferToVoicemail" on, "Transfer to voicemail"
// in carol's transfer menu sends alice's call with bob to carol's mailbox: bob's phone takes a
// REFER marked for voicemail, the server routes it to the mailbox, which answers, and carol's
// phone never rings.
TEST_F(ContactRowsTest, TransferToVoicemailSendsTheCallToTheContactsMailbox) {
    UseCallManager();
    attendantView = true;
    const std::string carolAor = std::string("sip:carol@") + kDomain;
    SignIn(R"("features": [])",
           {{"carol", R"({"activity": "available", "preferredUri": ")" + carolAor + R"("})"}});
    {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetBool(L"/configuration/transferToVoicemail", true);
    }
    const auto bob = Baresip("bob");
    const auto carol = Baresip("carol");
    const auto mailbox = Baresip("carol-voicemail");
    auto call = alice.Call(sip::NameAddr(std::string("sip:bob@") + kDomain));
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob->LogTail();
    ASSERT_TRUE(alice.Account().GetAppStateManager().SetTransferCall(call.get()));
    gui::ContactListItem* row = RowOf("carol");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return row->GetTransferButton()->IsShown(); }));

    const auto items = PickFromTransferMenu(row, 2, "contacts-transfer-voicemail-menu.png");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 1001);
    EXPECT_EQ(items[1].id, 1000);
    EXPECT_EQ(items[1].label, "Transfer to voicemail");
    EXPECT_TRUE(PumpUntil(
        [&] { return bob->LogHas(" to '<" + carolAor + ";transfer-to-voicemail=true>'"); }, 15s))
        << bob->LogTail();
    EXPECT_TRUE(PumpUntil([&] { return mailbox->LogHas("Call established"); }, 30s))
        << mailbox->LogTail() << "\n"
        << bob->LogTail();
    EXPECT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 15s));
    EXPECT_TRUE(calls->GetCallOptions()->transferToVoicemail);
    EXPECT_FALSE(carol->LogHas("Call established")) << carol->LogTail();
}

// A call of the calls list dropped onto carol's row goes to carol blindly, with a card saying
// so; an id that names no call of this program is refused.
TEST_F(ContactRowsTest, ADroppedCallGoesToTheContact) {
    const std::string carolAor = std::string("sip:carol@") + kDomain;
    SignIn(R"("features": [])",
           {{"carol", R"({"activity": "available", "preferredUri": ")" + carolAor + R"("})"}});
    const auto bob = Baresip("bob");
    const auto carol = Baresip("carol");
    gui::ContactEntry* entry = EntryOf("carol");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(list->DropCall(*entry, L"call-from-another-program"));
    EXPECT_TRUE(cards->GetItems().empty());

    auto call = alice.Call(sip::NameAddr(std::string("sip:bob@") + kDomain));
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob->LogTail();
    EXPECT_TRUE(list->DropCall(*entry, call->GetName()));
    EXPECT_EQ(AwaitCard(1).rfind(L"Blind transfer: ", 0), 0u);
    EXPECT_NE(AwaitCard(1).find(L" to carol@lab.dialcraft.test"), std::wstring::npos);
    EXPECT_TRUE(PumpUntil([&] { return carol->LogHas("Call established"); }, 30s))
        << carol->LogTail() << "\n"
        << bob->LogTail();
    EXPECT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 15s));
}

// alice's call with bob dragged with the mouse from its calls row onto carol's contact row goes
// to carol blindly: bob's phone gets the REFER, calls carol, and she answers.
TEST_F(ContactRowsTest, ACallDraggedFromItsRowOntoAContactRowGoesToTheContact) {
    const std::string carolAor = std::string("sip:carol@") + kDomain;
    SignIn(R"("features": [])",
           {{"carol", R"({"activity": "available", "preferredUri": ")" + carolAor + R"("})"}});
    const auto bob = Baresip("bob");
    const auto carol = Baresip("carol");
    auto call = alice.Call(sip::NameAddr(std::string("sip:bob@") + kDomain));
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << bob->LogTail();

    // The calls list above the contacts, as the main window stacks them.
    auto* calls = new guitest::SimpleList(panel, wxID_ANY, wxDefaultPosition, wxSize(600, 90));
    calls->SetMinSize(wxSize(600, 90));
    sizer->Insert(0, calls, 0, wxEXPAND | wxALL, 4);
    auto* callRow = new gui::LocalCallListItem(
        calls, calls, call, false,
        gui::LocalCallListItem::Services{.appState = &alice.Account().GetAppStateManager(),
                                         .settings = settings.get(),
                                         .cards = cards,
                                         .notices = &notices});
    calls->AddItem(callRow);
    frame->SetSize(wxSize(900, 740));
    // The rows are where the drag goes once the window manager has given the frame its size.
    guitest::WaitShown(frame);
    ASSERT_TRUE(PumpUntil([&] { return frame->GetSize() == wxSize(900, 740); }));
    panel->Layout();
    guitest::AwaitPainted();

    gui::ContactListItem* row = RowOf("carol");
    ASSERT_NE(row, nullptr);
    wxWindow* name = row->GetNameLabel(false);
    guitest::DragGesture gesture(
        callRow->ClientToScreen(wxPoint(3, callRow->GetSize().y / 2)),
        name->ClientToScreen(wxPoint(name->GetSize().x / 2, name->GetSize().y / 2)));
    ASSERT_TRUE(gesture.Press(callRow));
    // The pressed pointer's first move starts the call row's drag, whose own loop runs until
    // the drop: the gesture carries the pointer onto carol's row within it and lets go.
    gesture.Start();
    sim.MouseMove(gesture.From() + wxPoint(6, 0));
    ASSERT_TRUE(PumpUntil([&] { return gesture.Released(); }, 10s));
    EXPECT_EQ(AwaitCard(1).rfind(L"Blind transfer: ", 0), 0u);
    EXPECT_NE(AwaitCard(1).find(L" to carol@lab.dialcraft.test"), std::wstring::npos);
    Shot("contacts-call-drop.png");
    // bob's phone takes the REFER to carol and calls her.
    EXPECT_TRUE(PumpUntil([&] { return bob->LogHas(" to '<" + carolAor + ">'"); }, 15s))
        << bob->LogTail();
    EXPECT_TRUE(PumpUntil([&] { return carol->LogHas("Call established"); }, 30s))
        << carol->LogTail() << "\n"
        << bob->LogTail();
    EXPECT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 15s));
}

// carol's row dragged with the mouse onto bob's SMS window adds carol there as a recipient of
// her own, so the window becomes a group; a click whose pointer shakes a little stays a click
// and starts no drag.
TEST_F(ContactRowsTest, DraggingARowOntoAnSmsWindowAddsItsContact) {
    sms = std::make_unique<mdl::SmsManager>(alice.Account(), alice.Account());
    SignIn(R"("features": [])",
           {{"bob", R"({"activity": "available"})"}, {"carol", R"({"activity": "available"})"}});
    sms->Start();
    gui::SmsFrameManager windows(*sms, settings.get());
    const std::shared_ptr<mdl::Contact> bob = EntryOf("bob")->GetContact();
    windows.OpenSmsFrame(bob, L"", L"");
    gui::SmsFrame* window = windows.FindWindow(bob->GetRemoteId());
    ASSERT_NE(window, nullptr);
    guitest::WaitShown(window);
    // Beside the list, so that the pointer passes from the row straight onto the window.
    frame->SetSize(wxSize(660, 600));
    window->Move(frame->GetScreenRect().GetRight() + 10, frame->GetScreenRect().GetTop() + 100);
    ASSERT_TRUE(
        PumpUntil([&] { return !window->GetScreenRect().Intersects(frame->GetScreenRect()); }, 5s))
        << "window " << window->GetScreenRect().x << "," << window->GetScreenRect().y << " list "
        << frame->GetScreenRect().GetRight();
    guitest::WaitShown(window);
    guitest::AwaitPainted();
    ASSERT_EQ(window->GetRows().size(), 1u);

    gui::ContactListItem* row = RowOf("carol");
    ASSERT_NE(row, nullptr);
    wxWindow* name = row->GetNameLabel(false);
    const wxPoint from = name->ClientToScreen(wxPoint(4, name->GetSize().y / 2));
    wxWindow* recipients = window->GetRecipientList();
    guitest::DragGesture gesture(
        from, recipients->ClientToScreen(
                  wxPoint(recipients->GetSize().x / 2, recipients->GetSize().y * 3 / 4)));
    ASSERT_TRUE(gesture.Press(name));
    // Past the drag threshold: the row's drag runs a loop of its own until the drop, inside
    // which the gesture carries the pointer over and lets go.
    gesture.Start();
    sim.MouseMove(from + wxPoint(12, 0));
    ASSERT_TRUE(PumpUntil([&] { return gesture.Released(); }, 10s));
    ASSERT_TRUE(PumpUntil([&] { return window->GetRows().size() == 2; }, 5s));
    const mdl::RemoteId carol = EntryOf("carol")->GetContact()->GetRemoteId();
    EXPECT_EQ(window->GetRows()[1]->GetContact()->GetRemoteId(), carol);
    EXPECT_NE(window->GetRows()[1]->GetContact(), EntryOf("carol")->GetContact())
        << "a copy of the list's contact";
    EXPECT_EQ(window->GetTitle(), "SMS group");
    EXPECT_EQ(window->GetMode(), gui::SmsFrame::Compose);
    Shot("sms-contact-drop.png");

    row = RowOf("carol");
    name = row->GetNameLabel(false);
    const wxPoint at = name->ClientToScreen(wxPoint(4, name->GetSize().y / 2));
    guitest::DragGesture shake(at, at + wxPoint(2, 1));
    ASSERT_TRUE(shake.Press(name));
    // Released by the gesture's timer even if a drag's loop held the test.
    shake.Start();
    ASSERT_TRUE(PumpUntil([&] { return shake.Released(); }, 10s));
    EXPECT_TRUE(PumpUntil([&] { return EntryOf("carol")->IsSelected(); }, 5s));
    EXPECT_EQ(window->GetRows().size(), 2u);
    window->Destroy();
}

// ---- The calendar indicator and the calendar ---------------------------------------------

std::string IsoUtc(std::chrono::system_clock::time_point time) {
    return boost::posix_time::to_iso_extended_string(
               boost::posix_time::from_time_t(std::chrono::system_clock::to_time_t(time))) +
           "Z";
}

// With the server's calendars, bob's presence names his next appointment, half an hour away;
// the busy threshold is ten minutes. Virtual time moves the row from nothing to "soon busy" at
// the threshold and to "busy" at the start, by the row's own timer; a free appointment that has
// begun shows "soon busy", a start that does not read nothing.
TEST_F(ContactRowsTest, TheCalendarIndicatorFollowsAnApproachingAppointmentOnVirtualTime) {
    SignIn(R"("features": ["calendarIntegration"], "exchange": {"busyThreshold": 600})",
           {{"m01", R"({"activity": "available"})"}, {"bob", R"({"activity": "available"})"}});
    ASSERT_TRUE(PumpUntil([&] { return RowOf("bob") != nullptr; }, 10s));
    ASSERT_EQ(RowOf("bob")->GetCalendarLook(), L"");
    EXPECT_FALSE(RowOf("bob")->GetCalendarButton()->IsShown());

    testsupport::VirtualEventLoop& time = virtualTime.emplace();
    const auto base = std::chrono::system_clock::from_time_t(
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    now = [&time, base] { return base + time.Now(); };
    const auto look = [&] {
        time.RunPending();
        gui::ContactListItem* row = RowOf("bob");
        return row == nullptr ? std::wstring(L"no row") : row->GetCalendarLook();
    };
    const auto announced = [&](const std::string& start) {
        mdl::PidfData::CalendarEvent event;
        return Listed("bob") && Listed("bob")->GetCalendarEvent(event) &&
               event.first == orlisk::Utf8ToWideString(start);
    };

    const std::string meeting = IsoUtc(base + std::chrono::minutes(30));
    Publish("bob", R"({"activity": "available", "calendarEvent": {"start": ")" + meeting +
                       R"(", "busyType": "Busy"}})");
    ASSERT_TRUE(PumpUntil(
        [&] {
            time.RunPending();
            return announced(meeting);
        },
        20s));
    EXPECT_EQ(look(), L"");
    time.AdvanceBy(std::chrono::minutes(20) - std::chrono::seconds(1));
    EXPECT_EQ(look(), L"");
    time.AdvanceBy(std::chrono::seconds(1));
    EXPECT_EQ(look(), L"calendar_soon_busy");
    EXPECT_TRUE(RowOf("bob")->GetCalendarButton()->IsShown());
    EXPECT_EQ(RowOf("bob")->GetCalendarButton()->GetToolTipText().ToStdString(),
              "Exchange: The user will be busy within 10 minutes.\nClick to open today's "
              "calendar.");
    time.AdvanceBy(std::chrono::minutes(10) - std::chrono::seconds(1));
    EXPECT_EQ(look(), L"calendar_soon_busy");
    time.AdvanceBy(std::chrono::seconds(1));
    EXPECT_EQ(look(), L"calendar_busy");
    EXPECT_EQ(RowOf("bob")->GetCalendarButton()->GetToolTipText().ToStdString(),
              "Exchange: The user is busy.\nClick to open today's calendar.");
    EXPECT_EQ(RowOf("m01")->GetCalendarLook(), L"");
    Shot("contacts-calendar.png");

    struct Case {
        const char* name;
        std::string start;
        const char* busyType;
        const wchar_t* look;
    };
    for (const Case& c :
         {Case{"a free appointment that has begun",
               IsoUtc(base + time.Now() - std::chrono::minutes(5)), "Free", L"calendar_soon_busy"},
          Case{"a start that does not read", "tomorrow morning", "Busy", L""},
          Case{"a tentative one within the threshold",
               IsoUtc(base + time.Now() + std::chrono::minutes(3)), "Tentative",
               L"calendar_soon_busy"}}) {
        Publish("bob", R"({"activity": "available", "calendarEvent": {"start": ")" + c.start +
                           R"(", "busyType": ")" + c.busyType + R"("}})");
        ASSERT_TRUE(PumpUntil(
            [&] {
                time.RunPending();
                return announced(c.start);
            },
            20s))
            << c.name;
        EXPECT_EQ(look(), c.look) << c.name;
    }
}

// The indicator's button opens bob's calendar: from the lab's presence schedule with the
// server's calendars, else from the Exchange mailbox and folder his presence names (the
// indicator then follows what the free/busy queries found for the contact). A second click
// replaces the open calendar.
class ContactRowCalendarTest : public ContactRowsTest {
protected:
    // bob's row's calendar, opened with its button once the indicator shows; the subjects it
    // lists.
    std::vector<std::wstring> OpenBobsCalendar(const std::string& shot) {
        EXPECT_TRUE(PumpUntil(
            [&] { return RowOf("bob") != nullptr && RowOf("bob")->GetCalendarButton()->IsShown(); },
            20s));
        gui::ContactListItem* row = RowOf("bob");
        if (row == nullptr) return {};
        Press(row->GetCalendarButton());
        gui::CalendarPopup* first = row->GetCalendarPopup();
        Press(row->GetCalendarButton());
        gui::CalendarPopup* popup = row->GetCalendarPopup();
        EXPECT_NE(first, nullptr);
        EXPECT_NE(popup, first);
        if (popup == nullptr) return {};
        guitest::WaitShown(popup);
        EXPECT_TRUE(PumpUntil(
            [&] { return row->GetCalendarPopup() == nullptr || !popup->IsFetching(); }, 20s));
        if (row->GetCalendarPopup() != popup) {
            ADD_FAILURE() << "the calendar closed before it was read";
            return {};
        }
        // Named as his row is, by the card the lab's presence names.
        EXPECT_EQ(popup->GetStatusText().ToStdString(), "Calendar of Bob Baker:");
        std::vector<std::wstring> subjects;
        for (const auto& record : popup->GetRecords()) subjects.push_back(record.subject);
        if (!shot.empty()) Shot(shot);
        popup->Destroy();
        EXPECT_EQ(row->GetCalendarPopup(), nullptr);
        return subjects;
    }
    std::chrono::system_clock::time_point InAnHour() const {
        const auto at = std::chrono::system_clock::now() + std::chrono::hours(1);
        return std::chrono::system_clock::from_time_t(std::chrono::system_clock::to_time_t(at));
    }
};

TEST_F(ContactRowCalendarTest, TheButtonOpensTheServersCalendar) {
    const auto review = InAnHour();
    SignIn(R"("features": ["calendarIntegration"])",
           {{"bob", R"({"activity": "available", "calendarEvent": {"start": ")" +
                        IsoUtc(review - std::chrono::hours(2)) + R"("}})"}});
    lab.Admin("POST", "/_admin/calendar/bob",
              R"({"name": "Budget review", "start": ")" + IsoUtc(review) + R"(", "end": ")" +
                  IsoUtc(review + std::chrono::minutes(30)) + R"("})");
    EXPECT_EQ(OpenBobsCalendar("contacts-calendar-popup.png"),
              std::vector<std::wstring>{L"Budget review"});
}

// The account's contact lists poll the members' free/busy: bob's review under way shows him busy,
// and the button reads his mailbox.
TEST_F(ContactRowCalendarTest, WithoutTheServersCalendarsTheButtonReadsTheExchangeMailbox) {
    const auto review = InAnHour() - std::chrono::minutes(65);
    const auto naive = [](std::chrono::system_clock::time_point time) {
        const std::string iso = IsoUtc(time);
        return iso.substr(0, iso.size() - 1);
    };
    lab.Admin("PUT", "/_admin/freebusy",
              std::string(R"({"email": "bob@)") + kDomain +
                  R"(", "events": [{"subject": "Budget review", "status": "BUSY", "start": ")" +
                  naive(review) + R"(", "end": ")" + naive(review + std::chrono::minutes(30)) +
                  R"("}]})");
    // The first query follows the list at once: the credentials are there before it.
    {
        mdl::SettingsChangeSet change(*alice.Account().GetSettingsManager(), 0);
        change.SetString(L"/server/exchange/user-name", Name("alice"));
        change.SetString(L"/server/exchange/user-pwd", L"alice-secret");
    }
    SignIn(R"("features": [], "exchange": {"url": ")" + lab.BaseUrl() + R"("})",
           {{"bob", std::string(R"({"activity": "available", "exchange": "bob@)") + kDomain +
                        R"({Calendar}"})"}});
    ASSERT_TRUE(PumpUntil([&] { return RowOf("bob") != nullptr; }, 10s));
    ASSERT_TRUE(
        PumpUntil([&] { return EntryOf("bob")->GetContact()->GetCalendarState() == 1; }, 15s));
    EXPECT_EQ(OpenBobsCalendar(""), std::vector<std::wstring>{L"Budget review"});
    EntryOf("bob")->GetContact()->SetCalendarState(0);
    EXPECT_TRUE(PumpUntil([&] { return !RowOf("bob")->GetCalendarButton()->IsShown(); }, 5s));
}

}  // namespace
