// The contacts list under Xvfb over alice's account signed in to the lab through kamailio's
// presence and resource list server: alice's "myContacts" lists her colleagues, whose presence the
// lab publishes through kamailio as a test describes it; the rows follow it, and presence set
// from a row goes to the lab's contact-information API. Writes contacts-favourites.png,
// contacts-compact.png, contacts-expanded.png, contacts-search.png and
// contacts-presence-menu.png; signed in to the lab as `make run` has it, contacts-lab-names.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <wx/eventfilter.h>
#include <wx/statbmp.h>
#include <boost/make_shared.hpp>

#include "contacts/contactentry.h"
#include "contacts/contactlistitem.h"
#include "contacts/contactlistwindow.h"
#include "contacts/contactsseparatoritem.h"
#include "contacts/separatorentry.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/contact.h"
#include "engine/core/settingschangeset.h"
#include "engine/settings/appsettings.h"
#include "headlessphone.h"
#include "kit/frametest.h"
#include "kit/menudriver.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sip_manager/bodies/pidffield.h"
#include "sip_manager/ua/presentity.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/readfile.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/linkbutton.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/statictextex.h"
#include "toolkit/texteditcontrol.h"

namespace {

using namespace std::chrono_literals;
using guitest::Pump;
using guitest::PumpUntil;

constexpr int kMembers = 45;

std::string MemberId(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "m%02d", i);
    return id;
}

testsupport::KamailioPresenceServer::Options AliceContacts() {
    testsupport::KamailioPresenceServer::ResourceList list{"alice", "myContacts", {}};
    // Given backwards: the list orders its rows itself.
    for (int i = kMembers; i >= 1; --i) list.members.push_back(MemberId(i));
    testsupport::KamailioPresenceServer::Options options;
    options.lists.push_back(list);
    return options;
}

// A contacts list in the test's frame over an account's contacts, and what its rows show.
class ContactListTest : public guitest::FrameTest {
protected:
    void TearDown() override {
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        FrameTest::TearDown();
    }

    void SetCompact(bool on) {
        mdl::SettingsChangeSet change(*settings, 0);
        change.SetString(L"/general/compact-contact-list", on ? L"1" : L"0");
    }
    // The list over `account`'s contacts, with "/general/max-favourites-size" as `cap` says
    // (none: not set).
    gui::ContactListWindow* MakeListOver(mdl::IContactListManager* contacts,
                                         mdl::UserAccount& account, const std::string& cap) {
        std::ofstream(dir.Path() / "appsettings.dat")
            << (cap.empty() ? std::string() : "[general]\nmax-favourites-size=" + cap + "\n");
        appSettings = std::make_unique<AppSettings>(
            AppSettings::Options{dir.Path() / "appsettings.dat", dir.Path() / "user.dat"});
        gui::ContactListWindow::Services services;
        services.contacts = contacts;
        services.settings = settings.get();
        services.appSettings = appSettings.get();
        services.account = &account;
        services.cards = cards;
        services.openGroupSms = [this](const std::vector<std::shared_ptr<mdl::Contact>>& to) {
            std::vector<std::wstring> names;
            for (const auto& contact : to) names.push_back(contact->GetDisplayName());
            smsGroups.push_back(names);
        };
        if (list != nullptr) list->Destroy();
        list = new gui::ContactListWindow(panel, services, wxID_ANY, wxDefaultPosition,
                                          wxSize(520, 560));
        list->SetMinSize(wxSize(520, 560));
        sizer->Add(list, 1, wxEXPAND | wxALL, 4);
        ShowFrame();
        PumpUntil([&] { return list->GetClientSize().y > 400; });
        return list;
    }
    std::vector<gui::ContactEntry*> ServerRows() const {
        std::vector<gui::ContactEntry*> rows;
        for (gui::ListEntry* entry : list->GetItems()) {
            auto* row = dynamic_cast<gui::ContactEntry*>(entry);
            if (row != nullptr && row->GetSortGroup() == gui::ContactListEntry::kRemote)
                rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::wstring> ServerNames() const {
        std::vector<std::wstring> names;
        for (const auto* row : ServerRows()) names.push_back(row->GetSortText());
        return names;
    }
    gui::ContactEntry* RowOf(const std::string& user) const {
        for (gui::ContactEntry* row : ServerRows()) {
            if (row->GetPresentity() && row->GetPresentity()->GetUri().user() == user) return row;
        }
        return nullptr;
    }
    gui::ContactListItem* WindowOf(const gui::ListEntry* entry) const {
        return dynamic_cast<gui::ContactListItem*>(list->GetRowWindow(entry));
    }
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    testsupport::TempDir dir;
    std::shared_ptr<testsupport::MemorySettingsManager> settings =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::unique_ptr<AppSettings> appSettings;
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    gui::ContactListWindow* list = nullptr;
    std::vector<std::vector<std::wstring>> smsGroups;
};

class ContactListWindowTest : public ContactListTest {
protected:
    void SetUp() override {
        ContactListTest::SetUp();
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "features": ["presenceUntilNextWorkingDay"]})");
        for (int i = 1; i <= kMembers; ++i) Publish(MemberId(i), R"({"activity": "available"})");
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
        manager = alice.Account().GetContactListManager();
        ASSERT_NE(manager, nullptr);
        const auto all = [&] { return manager->GetRemoteContacts().size() == kMembers; };
        // kamailio's list server now and then drops some members' first states when all of them
        // arrive at once (their states reach it, its partial notifications leave them out); a
        // member's next publication brings it to the list.
        for (int round = 0; round < 3 && !PumpUntil(all, 20s); ++round) {
            for (int i = 1; i <= kMembers; ++i) {
                if (RowPresence(MemberId(i)) == nullptr)
                    Publish(MemberId(i), R"({"activity": "available"})");
            }
        }
        ASSERT_TRUE(all()) << manager->GetRemoteContacts().size() << "\n"
                           << presence.Process().LogTail();
    }
    void Publish(const std::string& user, const std::string& json) {
        lab.Admin("POST", "/_admin/presence/" + user, json);
    }
    // The list over alice's contacts.
    gui::ContactListWindow* MakeList(const std::string& cap = {}) {
        return MakeListOver(manager, alice.Account(), cap);
    }
    // The presence entity the account follows for `user`.
    std::shared_ptr<mdl::Presentity> RowPresence(const std::string& user) const {
        for (const auto& contact : manager->GetRemoteContacts()) {
            auto presentity = contact->GetPresentity();
            if (presentity && presentity->GetUri().user() == user) return presentity;
        }
        return nullptr;
    }
    // The bodies of the presence PUTs for `user` so far.
    std::vector<std::string> PresencePuts(const std::string& user) const {
        std::vector<std::string> bodies;
        for (const auto& entry : lab.JournalEntriesUnder("/api/contacts/info/")) {
            if (entry.method == "PUT" && entry.path.find("/" + user + "%40") != std::string::npos)
                bodies.push_back(entry.body);
        }
        return bodies;
    }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence{AliceContacts()};
    e2e::HeadlessPhone alice{
        loop, lab, registrar,
        e2e::HeadlessPhone::Options{.sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
                                    .gruu = false}};
    mdl::IContactListManager* manager = nullptr;
};

// The names of alice's first `count` colleagues in the list's order: the list names them by
// address.
std::vector<std::wstring> FirstByName(int count) {
    std::vector<std::wstring> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(orlisk::Utf8ToWideString(MemberId(i) + "@lab.dialcraft.test"));
    return names;
}

struct CapCase {
    std::string setting;
    int shown;
};

// The cap is the leading number of "/general/max-favourites-size" (40 without it or for
// letters; none at 0 or below); the rows shown are the first by name.
TEST_F(ContactListWindowTest, ShowsTheFirstServerContactsByNameUpToTheCap) {
    for (const CapCase& c : {CapCase{"", 40}, CapCase{"12", 12}, CapCase{"12 rows", 12},
                             CapCase{"letters", 40}, CapCase{"0", 45}, CapCase{"-4", 45}}) {
        SCOPED_TRACE(c.setting);
        MakeList(c.setting);
        EXPECT_EQ(ServerNames(), FirstByName(c.shown));
        ASSERT_NE(list->GetContactsSeparator(), nullptr);
        EXPECT_EQ(list->GetContactsSeparator()->GetLabel(), L"Favourites");
        EXPECT_EQ(list->IndexOf(list->GetContactsSeparator()), 0);
        EXPECT_TRUE(dynamic_cast<gui::SeparatorEntry*>(list->GetItem(list->GetItemCount() - 1))
                        ->IsBranding());
        // Only the rows in view and the margin have windows.
        EXPECT_LT(list->GetRowWindowCount(), 20u);
    }
    Shot("contacts-favourites.png");
}

// A typed number becomes the first row, above the favourites; typing a name drops it.
TEST_F(ContactListWindowTest, ATypedNumberLeadsTheListUntilANameIsTyped) {
    MakeList();
    manager->Search(L"+46 70 1234567");
    ASSERT_TRUE(PumpUntil([&] { return list->GetItem(0) != list->GetContactsSeparator(); }));
    auto* direct = dynamic_cast<gui::ContactEntry*>(list->GetItem(0));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->GetSortGroup(), gui::ContactListEntry::kDirectEntry);
    EXPECT_EQ(list->IndexOf(list->GetContactsSeparator()), 1);
    Shot("contacts-search.png");
    manager->Search(L"");
    EXPECT_TRUE(PumpUntil([&] { return list->GetItem(0) == list->GetContactsSeparator(); }));
}

// When the account's contact list stops, its rows and their separator go; the branding bar
// stays.
TEST_F(ContactListWindowTest, SigningOutEmptiesTheList) {
    MakeList();
    ASSERT_EQ(ServerRows().size(), 40u);
    ASSERT_TRUE(alice.SignOut());
    ASSERT_TRUE(PumpUntil([&] { return ServerRows().empty(); }, 10s));
    EXPECT_EQ(list->GetContactsSeparator(), nullptr);
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_TRUE(dynamic_cast<gui::SeparatorEntry*>(list->GetItem(0))->IsBranding());
}

// Full rows show the photo and the full text column; the compact setting puts every row on
// one line without photo, except the selected row, which stays expanded with its state button;
// the chevron shows while the pointer is over a row.
TEST_F(ContactListWindowTest, FullCompactAndExpandedRows) {
    Publish("m05", R"({"activity": "busy", "note": "In the lab", "contactStatus": "VIP"})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m05");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetNote() == L"In the lab"; }));
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->IsCompactShown());
    EXPECT_TRUE(row->GetPhoto()->IsShown());
    EXPECT_EQ(row->GetNoteField(false)->GetValue(), "In the lab");
    EXPECT_EQ(row->GetDotImage(), L"red_stat.png");
    EXPECT_EQ(row->GetPresenceLink(false)->GetDisplayText(), "Busy");

    MoveTo(row->GetNameLabel(false));
    EXPECT_TRUE(PumpUntil([&] { return row->GetChevron()->GetBitmap().IsOk(); }));
    const int collapsed = list->GetItemHeight(list->IndexOf(entry));
    ClickOn(row->GetNameLabel(false));
    ASSERT_TRUE(PumpUntil([&] { return entry->IsSelected(); }));
    row = WindowOf(entry);
    ASSERT_NE(row->GetStateButton(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return list->GetItemHeight(list->IndexOf(entry)) > collapsed; }))
        << "the expanded row is taller";
    EXPECT_TRUE(row->GetStateButton()->IsShown());
    Shot("contacts-expanded.png");

    SetCompact(true);
    guitest::Settle();
    for (gui::ContactEntry* other : ServerRows()) {
        gui::ContactListItem* window = WindowOf(other);
        if (window == nullptr || other->IsSelected()) continue;
        EXPECT_TRUE(window->IsCompactShown()) << other->GetSortText();
        EXPECT_FALSE(window->GetPhoto()->IsShown());
    }
    Shot("contacts-compact.png");
    SetCompact(false);

    // The entries' connections end with the list: later changes of the contacts reach nothing.
    std::weak_ptr<mdl::Contact> contact = RowOf("m05")->GetContact();
    list->Destroy();
    list = nullptr;
    guitest::Settle();
    Publish("m05", R"({"activity": "available", "note": "Back"})");
    ASSERT_TRUE(PumpUntil([&] { return RowPresence("m05")->GetNote() == L"Back"; }, 10s));
    EXPECT_FALSE(contact.expired()) << "the manager still holds the contact";
}

// A presence change shows its activity, dot and note on the row in view and leaves what it did
// not change as it was: the photo keeps its picture, not decoded and framed again, and no part
// of the row is shown or hidden (the action areas it does not offer stay hidden throughout).
TEST_F(ContactListWindowTest, APresenceChangeRedrawsWhatItChangedAndKeepsThePhoto) {
    MakeList();
    gui::ContactEntry* entry = RowOf("m02");
    ASSERT_NE(entry, nullptr);
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    const wxBitmap photo = row->GetPhoto()->GetBitmap();
    ASSERT_TRUE(photo.IsOk());
    // Shared with the handlers, which live as long as the row.
    auto shownOrHidden = std::make_shared<std::vector<std::string>>();
    for (wxWindow* part : row->GetChildren()) {
        part->Bind(wxEVT_SHOW, [shownOrHidden, part](wxShowEvent& event) {
            shownOrHidden->push_back(part->GetName().ToStdString());
            event.Skip();
        });
    }
    struct Change {
        const char* json;
        const wchar_t* note;
        const char* activity;
    };
    std::vector<std::wstring> dots;
    for (const Change& change :
         {Change{R"({"activity": "busy", "note": "Away a while"})", L"Away a while", "Busy"},
          Change{R"({"activity": "available", "note": "Back"})", L"Back", "Available"},
          Change{R"({"activity": "available", "note": ""})", L"", "Available"}}) {
        Publish("m02", change.json);
        ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetNote() == change.note; }))
            << change.json;
        guitest::Settle();
        ASSERT_EQ(WindowOf(entry), row);
        EXPECT_EQ(row->GetPresenceLink(false)->GetDisplayText(), change.activity) << change.json;
        EXPECT_EQ(row->GetNoteField(false)->GetValue(), change.note) << change.json;
        EXPECT_TRUE(row->GetPhoto()->GetBitmap().IsSameAs(photo)) << change.json;
        EXPECT_EQ(*shownOrHidden, std::vector<std::string>{}) << change.json;
        shownOrHidden->clear();
        dots.push_back(row->GetDotImage());
    }
    EXPECT_EQ(dots[0], L"red_stat.png");
    EXPECT_NE(dots[1], dots[0]);
    EXPECT_EQ(dots[2], dots[1]);
}

// A presence change repaints the parts of the row it changed and leaves the others as they are
// painted: a new note repaints the note alone, a new activity its link and dot too; the chevron
// is never drawn again.
TEST_F(ContactListWindowTest, APresenceChangeRepaintsOnlyThePartsItChanged) {
    Publish("m04", R"({"activity": "available", "note": "In"})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m04");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetNote() == L"In"; }));
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    // The chevron is the toolkit's own image, which draws without a paint event.
    wxWindow* chevron = row->GetChevron();
    // The row's own parts that paint themselves, by what they show.
    const std::vector<std::pair<std::string, wxWindow*>> parts = {
        {"name", row->GetNameLabel(false)},
        {"presence", row->GetPresenceLink(false)},
        {"note", row->GetNoteField(false)},
        {"dot", row->GetPresenceDot()},
        {"chevron", chevron}};
    struct PaintLog : wxEventFilter {
        std::vector<const wxObject*> painted;
        wxWindow* image;
        gulong drawn = 0;
        explicit PaintLog(wxWindow* chevron) : image(chevron) {
            wxEvtHandler::AddFilter(this);
            drawn = g_signal_connect(image->GetHandle(), "draw",
                                     G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) {
                                         auto* log = static_cast<PaintLog*>(self);
                                         log->painted.push_back(log->image);
                                         return FALSE;
                                     }),
                                     this);
        }
        ~PaintLog() override {
            g_signal_handler_disconnect(image->GetHandle(), drawn);
            wxEvtHandler::RemoveFilter(this);
        }
        int FilterEvent(wxEvent& event) override {
            if (event.GetEventType() == wxEVT_PAINT) painted.push_back(event.GetEventObject());
            return Event_Skip;
        }
    };
    struct Change {
        const char* json;
        const wchar_t* note;
        std::vector<std::string> repainted;
    };
    for (const Change& change :
         {Change{R"({"activity": "available", "note": "Out"})", L"Out", {"note"}},
          Change{R"({"activity": "busy", "note": "Out"})", L"Out", {"presence", "dot"}},
          Change{R"({"activity": "available", "note": ""})", L"", {"presence", "note", "dot"}}}) {
        PaintLog log(chevron);
        Publish("m04", change.json);
        ASSERT_TRUE(PumpUntil([&] {
            return entry->GetPresentity()->GetNote() == change.note &&
                   std::count(log.painted.begin(), log.painted.end(), row) > 0;
        })) << change.json;
        guitest::Settle();
        ASSERT_EQ(WindowOf(entry), row);
        std::vector<std::string> repainted;
        for (const auto& [name, part] : parts)
            if (std::count(log.painted.begin(), log.painted.end(), part) > 0)
                repainted.push_back(name);
        std::sort(repainted.begin(), repainted.end());
        std::vector<std::string> expected = change.repainted;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(repainted, expected) << change.json;
    }
}

// The presence link is a drop-down, underlined, while the colleague's activity may be set, and
// plain text otherwise; a new activity keeps the look and shows its name.
TEST_F(ContactListWindowTest, ThePresenceLinkIsPlainUnlessTheActivityMayBeSet) {
    Publish("m06", R"({"activity": "available"})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m06");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity() != nullptr; }));
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    struct Change {
        const char* json;
        const char* shown;
        bool underlined;
    };
    for (const Change& change :
         {Change{R"({"activity": "busy"})", "Busy", false},
          Change{R"({"activity": "busy", "updates": ["activity"]})", "Busy", true},
          Change{R"({"activity": "available", "updates": ["activity"]})", "Available", true},
          Change{R"({"activity": "available"})", "Available", false}}) {
        gui::LinkButton* link = row->GetPresenceLink(false);
        Publish("m06", change.json);
        ASSERT_TRUE(PumpUntil([&] {
            return link->GetDisplayText() == change.shown &&
                   link->GetFont().GetUnderlined() == change.underlined;
        })) << change.json;
        guitest::Settle();
        ASSERT_EQ(WindowOf(entry), row);
        EXPECT_EQ(link->IsPlain(), !change.underlined) << change.json;
        EXPECT_EQ(link->AcceptsFocus(), change.underlined) << change.json;
    }
}

// While the server marks the matches of a search, a row's full name marks the ranges its
// presence names for "vCard:FN" (a range ending before it starts is passed over); the compact
// name is never marked, and the marks go with the search.
TEST_F(ContactListWindowTest, TheNameMarksTheRangesTheSearchMatched) {
    Publish("m03", R"({"activity": "available", "fn": {"value": "m03", "ranges": "0-2,5-8,7-4"}})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m03");
    ASSERT_NE(entry, nullptr);
    mdl::PidfField field;
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetField(L"vCard:FN", field); }));
    manager->SetHighlight(true);
    ASSERT_TRUE(PumpUntil([&] { return RowOf("m03") && RowOf("m03")->HighlightsMatches(); }));
    entry = RowOf("m03");
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    using Ranges = std::vector<std::pair<int, int>>;
    EXPECT_EQ(row->GetNameLabel(false)->GetHighlights(), (Ranges{{0, 2}, {5, 8}}));
    EXPECT_EQ(row->GetNameLabel(true)->GetHighlights(), Ranges{});
    manager->SetHighlight(false);
    ASSERT_TRUE(PumpUntil([&] { return RowOf("m03") && !RowOf("m03")->HighlightsMatches(); }));
    row = WindowOf(RowOf("m03"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetNameLabel(false)->GetHighlights(), Ranges{});
}

// The drop-down offers the provisioned activities when the colleague's presence allows activity
// changes; a choice PUTs the activity for the colleague (one escaped path segment, no scheme)
// and leaves the note out when the note may not be changed.
TEST_F(ContactListWindowTest, PresenceFromTheDropDownPutsWhatThePresenceAllows) {
    Publish("m07", R"({"activity": "busy", "until": "2031-05-01T10:00:00Z",
                       "updates": ["activity"]})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m07");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->SupportsActivityUpdate(); }));
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    const auto content = row->GetPresenceMenuContent();
    std::vector<std::wstring> texts;
    for (const auto& item : content) texts.push_back(item.separator ? L"-" : item.text);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Available", L"Busy", L"-", L"Custom activity...",
                                                L"No end time"}));
    EXPECT_TRUE(content.back().enabled) << "the presence has an end time";

    // Down, Down, Enter picks "Busy" (the second entry), after the screenshot of the open menu.
    guitest::MenuDriver driver(row->GetPresenceLink(false), 2);
    driver.WhileOpen([] {
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                  "contacts-presence-menu.png");
    });
    ClickOn(row->GetPresenceLink(false));
    ASSERT_TRUE(PumpUntil([&] { return !PresencePuts("m07").empty(); }, 10s));
    const std::string body = PresencePuts("m07").back();
    EXPECT_NE(body.find("<activity><id>busy</id>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<note>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<role>"), std::string::npos) << body;

    // A choice made after the list has handed the window another entry acts on nothing.
    const size_t puts = PresencePuts("m07").size();
    row->GetPresenceMenuContent();
    row->OnPresenceMenuItemSelected(99);
    row->OnPresenceMenuItemSelected(-1);
    Pump(300ms);
    EXPECT_EQ(PresencePuts("m07").size(), puts);
}

// A note typed in place is sent alone when only the note may be changed; a refused request
// shows the failure card.
TEST_F(ContactListWindowTest, ANoteTypedInPlaceIsSentAndARefusalShowsACard) {
    Publish("m09", R"({"activity": "available", "note": "old", "updates": ["note"]})");
    MakeList();
    gui::ContactEntry* entry = RowOf("m09");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->SupportsNoteUpdate(); }));
    list->EnsureVisible(entry);
    guitest::Settle();
    gui::ContactListItem* row = WindowOf(entry);
    ASSERT_NE(row, nullptr);
    gui::TextEditControl* note = row->GetNoteField(false);
    ClickOn(note);
    ASSERT_TRUE(PumpUntil([&] { return note->IsEditing(); }));
    Type("At lunch");
    Key(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !PresencePuts("m09").empty(); }, 10s));
    const std::string body = PresencePuts("m09").back();
    EXPECT_NE(body.find("<note>At lunch</note>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<activity>"), std::string::npos) << body;

    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetNote() == L"At lunch"; }, 10s))
        << "the lab publishes the note it was given";
    EXPECT_TRUE(cards->GetItems().empty());

    Publish("m09", R"({"activity": "available", "note": "mine", "updates": ["note"],
                       "locked": true})");
    ASSERT_TRUE(PumpUntil([&] { return entry->GetPresentity()->GetNote() == L"mine"; }, 10s));
    list->SetPresenceForContact(*entry, L"available", 0, L"", L"", L"again");
    ASSERT_TRUE(PumpUntil([&] { return !cards->GetItems().empty(); }, 10s));
    const auto members = cards->GetItems().front()->GetMembers();
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(members.front()->GetText(), L"You are not allowed to set presence");
    EXPECT_EQ(members.size(), 1u) << "no details for 401";
}

// The SMS button of the "Favourites" bar opens one SMS window for the colleagues that take SMS.
TEST_F(ContactListWindowTest, TheSeparatorsSmsButtonMessagesItsSection) {
    Publish("m01", R"({"activity": "available", "sms": true})");
    Publish("m02", R"({"activity": "available", "sms": true})");
    MakeList("12");
    ASSERT_TRUE(PumpUntil([&] {
        return RowOf("m01")->GetPresentity()->SupportsSms() &&
               RowOf("m02")->GetPresentity()->SupportsSms();
    }));
    gui::ContactListItem* bar = WindowOf(list->GetContactsSeparator());
    ASSERT_NE(bar, nullptr);
    ClickOn(bar->GetSeparator()->GetSmsButton());
    ASSERT_TRUE(PumpUntil([&] { return !smsGroups.empty(); }));
    EXPECT_EQ(smsGroups.back(), FirstByName(2));
}

// "Email" opens one draft through the desktop's opener (here one that records what it was
// given) to the listed contacts whose cards give an address; asking starts the card fetches.
TEST_F(ContactListWindowTest, EmailGoesToTheListedContactsWithAnAddress) {
    const std::filesystem::path opened = dir.Path() / "opened";
    const std::filesystem::path bin = dir.Path() / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    testsupport::ScopedEnv env;
    env.Set("PATH", bin.string() + ":" + std::getenv("PATH"));
    Publish("m01", R"({"activity": "available", "card": ")" + lab.BaseUrl() +
                       R"(/dialcraft/card/alice"})");
    Publish("m02",
            R"({"activity": "available", "card": ")" + lab.BaseUrl() + R"(/dialcraft/card/bob"})");
    MakeList();
    ASSERT_TRUE(PumpUntil([&] {
        return RowOf("m01")->GetContact()->GetVcardUrl().find(L"alice") != std::wstring::npos;
    }));
    list->EmailListedContacts();
    // The opener's shell makes the file before it writes the line: the first draft's line is
    // written before the file goes.
    const auto lineWritten = [&] { return testsupport::ReadFile(opened).ends_with('\n'); };
    ASSERT_TRUE(PumpUntil(lineWritten, 5s));
    ASSERT_TRUE(PumpUntil(
        [&] { return RowOf("m01")->GetContact()->GetContactInfo(mdl::Contact::kFullInfo); }, 10s));
    std::filesystem::remove(opened);
    ASSERT_TRUE(list->EmailListedContacts());
    EXPECT_TRUE(PumpUntil(lineWritten, 5s));
    EXPECT_EQ(testsupport::ReadFile(opened), "mailto:alice@lab.dialcraft.test\n")
        << "bob's card has no address";
}

// alice signed in to the lab as `make run` has it: the lab's registrar is also its presence and
// list server, her "myContacts" holds the seed's colleagues, and the lab publishes their
// presence as the seed gives it.
class SeededColleaguesTest : public ContactListTest {
protected:
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab{{.registrar = true}};
    e2e::HeadlessPhone alice{loop,
                             e2e::HeadlessPhone::Lab{.serverUrl = lab.BaseUrlW(),
                                                     .serverCa = lab.CaFile(),
                                                     .registrarTlsPort = lab.RegistrarTlsPort(),
                                                     .registrarCa = lab.CaFile()},
                             e2e::HeadlessPhone::Options{}};
};

// The list server sends no names: a colleague's row is named by the card the server's presence
// names, fetched from the server.
TEST_F(SeededColleaguesTest, AColleaguesRowShowsTheNameOnTheCardTheServerNames) {
    std::string why;
    ASSERT_TRUE(alice.SignIn(why)) << why;
    MakeListOver(alice.Account().GetContactListManager(), alice.Account(), "");
    const auto named = [&] {
        const gui::ContactEntry* bob = RowOf("bob");
        return bob != nullptr && bob->GetSortText() == L"Bob Baker";
    };
    // kamailio's list server now and then leaves a member's first state out; the member's next
    // publication brings it.
    for (int round = 0; round < 2 && !PumpUntil(named, 20s); ++round)
        lab.Admin("POST", "/_admin/presence/bob", R"({"activity": "available"})");
    ASSERT_TRUE(named()) << orlisk::ToNarrowString(RowOf("bob") ? RowOf("bob")->GetSortText()
                                                                : L"no row for bob");
    EXPECT_FALSE(lab.JournalEntriesUnder("/dialcraft/card/bob").empty());
    gui::ContactEntry* bob = RowOf("bob");
    list->EnsureVisible(bob);
    ASSERT_TRUE(PumpUntil([&] { return WindowOf(bob) != nullptr; }));
    EXPECT_EQ(WindowOf(bob)->GetNameLabel(false)->GetLabel(), "Bob Baker");
    Shot("contacts-lab-names.png");
}

}  // namespace
