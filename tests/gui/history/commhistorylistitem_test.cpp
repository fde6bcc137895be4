// The history rows under Xvfb over alice's account signed in through the lab's presence server:
// what a row shows per kind, its expansion, the presence image following the party's PUBLISH,
// the contact-state button per state, and the row's actions (dial, copy, delete, the contact
// state through the contact services with and without the "contactStatus" feature, their cards
// and "more..." details). Writes history-all.png, history-row-states.png,
// history-row-titles.png and history-row-hovered.png.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/image.h>
#include <boost/make_shared.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appservices/inotificationmanager.h"
#include "calls/icallmanager.h"
#include "engine/account/iappstatemanager.h"
#include "engine/account/useraccount.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingschangeset.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/commhistoryentry.h"
#include "history/commhistorylistitem.h"
#include "history/commhistorylistwindow.h"
#include "history/mediaplaybutton.h"
#include "history/mediaplayer.h"
#include "kit/frametest.h"
#include "kit/recordingcallmanager.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "presence/iziruderitem.h"
#include "presence/iziruderitemmember.h"
#include "presence/zirudermanager.h"
#include "sipstack/message/nameaddr.h"
#include "support/freeport.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/linkbutton.h"
#include "toolkit/messagedialog.h"

namespace {

using namespace std::chrono_literals;
using gui::CommHistoryEntry;
using gui::CommHistoryListItem;
using gui::CommHistoryListWindow;
using guitest::Pump;
using guitest::PumpUntil;
using guitest::RecordingCallManager;
using mdl::ICommHistoryManager;
using mdl::commhist::HistoryItem;

// Stands in for the application's notices and keeps their texts in the order they came, so a test
// can compare the whole vector and notice a missing text as well as one too many.
class RecordingNotices final : public mdl::INotificationManager {
public:
    void ShowNotification(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};

// Sends alice's SIP traffic through the presence server's proxy. The designated initializers must
// follow the order in which Options declares its fields, so a field added here has to take its
// place in that order.
e2e::HeadlessPhone::Options Through(const testsupport::KamailioPresenceServer& presence) {
    return {.user = "alice",
            .password = "alice-secret",
            .sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
            .gruu = false};
}

// Signs alice in against the lab and fills the services a history list needs, but makes no list. A
// test first adds its own items and publications and then calls StartList with the number of rows
// it expects. Derived fixtures change the provisioned configuration through Features() or prepare
// the environment before this SetUp runs.
class HistoryRowTest : public guitest::FrameTest {
protected:
    // The presence server's settings and alice's configuration go to the lab before SignIn, so
    // they are in place when the account signs in. A failed assertion here makes GoogleTest skip
    // the test body but still run TearDown, which therefore uses nothing that StartList creates.
    void SetUp() override {
        FrameTest::SetUp();
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        // The text of Features() is pasted unchanged behind "features": and closed with a brace.
        // An override may therefore return more than the array: [], "editContactsUrl": "..." adds
        // a second key to the same object. Whatever it returns must leave the whole text valid
        // JSON.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "callLogRefresh": 500, "features": )" + Features() + "}");
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << presence.Process().LogTail();
        history = alice.Account().GetCommHistoryManager();
        // Counts the answers of the history service; StartList works with the difference from an
        // earlier reading, not with the total. The connection is declared after alice and so is
        // cut before she is destroyed.
        answers = history->ConnectItemsChanged(
            [this](const auto&, const auto&, const auto&) { ++answered; });
        player = std::make_shared<gui::MediaPlayer>(*history, *alice.Account().GetVcardCache(),
                                                    &alice.CallManager());
        services.history = history;
        services.cache = alice.Account().GetVcardCache();
        services.cards = cards;
        services.account = &alice.Account();
        // The rows dial into a recorder, so Dial() only adds an entry to calls.named and sends no
        // SIP. The player above gets alice's real call manager, and the transfer test makes its
        // real call through alice as well.
        services.calls = &calls;
        services.notices = &notices;
        // Keeps title and address as one narrow string with a space between, the form in which the
        // contact page test compares them.
        services.openPage = [this](const std::wstring& title, const std::wstring& address) {
            pages.push_back(orlisk::ToNarrowString(title + L" " + address));
        };
    }
    // Clears what a test, perhaps one that stopped at a failed assertion, left open: first the
    // cards, then the message boxes. wxWidgets deletes top-level windows later, at idle time, so
    // Destroy does not disturb the walk over wxTopLevelWindows.
    void TearDown() override {
        for (mdl::IZiruDerItem* card : cards->GetItems()) card->RequestClose();
        for (wxWindow* window : wxTopLevelWindows)
            if (dynamic_cast<MessageDialog*>(window) != nullptr) window->Destroy();
        FrameTest::TearDown();
    }
    // The JSON text put behind "features": in SetUp; the base fixture provisions no feature.
    virtual std::string Features() const { return "[]"; }

    // The list over alice's history, started, once it shows `rows` rows.
    void StartList(int rows) {
        // The size is fixed so that the widths and pages the tests rely on do not depend on the
        // frame alone. The factory makes the real row class, and the list calls it whenever it
        // needs another row window.
        list = new CommHistoryListWindow(
            panel, player, services,
            [](CommHistoryListWindow& owner) { return new CommHistoryListItem(owner); }, wxID_ANY,
            wxDefaultPosition, wxSize(600, 560));
        sizer->Add(list, 1, wxEXPAND);
        ShowFrame();
        // Read before Start(), so that only answers arriving after the start count. A test calls
        // StartList once, on a store still empty, and then two answers come: that of the full
        // fetch and that of a second one. Waiting for the row count alone would let the second
        // answer arrive in the middle of the test and bring updates with it.
        const int before = answered;
        list->Start();
        ASSERT_TRUE(
            PumpUntil([&] { return list->GetItemCount() == rows && answered - before >= 2; }, 20s))
            << list->GetItemCount() << " rows: " << ShownIds();
        guitest::Settle();
    }
    std::string ShownIds() const {
        std::string ids;
        for (gui::ListEntry* entry : list->GetItems())
            ids += std::to_string(dynamic_cast<CommHistoryEntry*>(entry)->GetItem()->itemId) + " ";
        return ids;
    }
    std::int64_t Add(const std::string& query) {
        return std::stoll(lab.Admin("POST", "/_admin/history/alice/add?" + query));
    }
    CommHistoryEntry* EntryOf(std::int64_t itemId) const { return list->FindEntry(itemId); }
    // The row window showing the item, scrolled into view first.
    CommHistoryListItem* RowOf(std::int64_t itemId) {
        CommHistoryEntry* entry = EntryOf(itemId);
        if (entry == nullptr) return nullptr;
        // The list is virtual and has windows only for rows in or near the view, so the row must
        // be scrolled there before its window is asked for. The pointer returned holds only while
        // the row keeps its window: scrolling may hand the window to another item, which is why
        // tests call RowOf again instead of keeping it.
        list->EnsureVisible(entry);
        guitest::Settle();
        return dynamic_cast<CommHistoryListItem*>(list->GetRowWindow(entry));
    }
    // Makes the entry both current and selected, as a click on a folded row does. The item must be
    // in the list, since the entry is used without a check for null. The window is looked up after
    // the change because the taller row may have to be scrolled into view again.
    CommHistoryListItem* Expand(std::int64_t itemId) {
        CommHistoryEntry* entry = EntryOf(itemId);
        list->SetCurrentItem(entry);
        list->SelectItem(entry, true);
        guitest::Settle();
        return RowOf(itemId);
    }
    // Gives one text per card, its members joined by single spaces. A card with the members
    // "Failed to make contact a VIP" and "more..." reads "Failed to make contact a VIP more...",
    // so a link on the card is part of what AwaitCard compares.
    std::vector<std::wstring> CardTexts() const {
        std::vector<std::wstring> texts;
        for (mdl::IZiruDerItem* card : cards->GetItems()) {
            std::wstring text;
            for (mdl::IZiruDerItemMember* member : card->GetMembers())
                text += (text.empty() ? L"" : L" ") + member->GetText();
            texts.push_back(text);
        }
        return texts;
    }
    // Waits up to ten seconds for a card whose whole text equals the one given; a part of it is
    // not enough. It returns false on timeout, so callers have to assert the result.
    bool AwaitCard(const std::wstring& text) {
        return PumpUntil(
            [&] {
                for (const auto& shown : CardTexts())
                    if (shown == text) return true;
                return false;
            },
            10s);
    }
    // Counts over the journal of the whole test, which is not cleared in between. Checks that
    // something was not sent again therefore compare with the earlier total: 1 after the first
    // request and still 1 later.
    std::size_t Requests(const std::string& method, const std::string& path) const {
        std::size_t count = 0;
        for (const auto& entry : lab.JournalEntriesUnder(path)) count += entry.method == method;
        return count;
    }
    static std::string FocusName() {
        const wxWindow* focus = wxWindow::FindFocus();
        return focus == nullptr ? "none" : focus->GetName().ToStdString();
    }
    // Returns the first message box among the top-level windows, or null. Tests have one box open
    // at a time, so which one comes first does not matter.
    MessageDialog* OpenDialog() const {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<MessageDialog*>(window)) return dialog;
        return nullptr;
    }
    // Answers the box as its button would, by sending the button event with the given id to the
    // box itself, then waits for it to go. The rows put up their question and return without
    // waiting for the answer, which is why a test can call AskToDelete() first and Answer()
    // afterwards on the same thread. A failed assertion leaves only this function, not the test.
    void Answer(int id) {
        MessageDialog* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = OpenDialog()) != nullptr; }, 5s));
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(box);
        box->GetEventHandler()->ProcessEvent(click);
        PumpUntil([this] { return OpenDialog() == nullptr; }, 5s);
    }
    // Through the button's own event: a click would race the row's layout.
    void Press(wxWindow* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
        guitest::Settle();
    }
    void Publish(const std::string& user, const std::string& json) {
        lab.Admin("POST", "/_admin/presence/" + user, json);
    }
    // Waits for painting to finish first, otherwise the picture could show rows half drawn. A
    // screenshot that fails is reported but does not end the test.
    void Shot(const std::string& name) {
        guitest::AwaitPainted();
        EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / name));
    }

    // The order of these members matters. alice is built from the loop, the lab, the registrar and
    // the presence server, so all four must be declared before her; destruction runs the other
    // way, and she goes before the servers she talks to.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence;
    e2e::HeadlessPhone alice{loop, lab, registrar, Through(presence)};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    RecordingCallManager calls;
    RecordingNotices notices;
    std::vector<std::string> pages;
    ICommHistoryManager* history = nullptr;
    boost::signals2::scoped_connection answers;
    int answered = 0;
    std::shared_ptr<gui::MediaPlayer> player;
    gui::HistoryServices services;
    // Created by StartList as a child of panel, which deletes it as wxWidgets parents do; null
    // until then.
    CommHistoryListWindow* list = nullptr;
};

// The same fixture with the contactStatus feature provisioned. With it a chosen state is posted to
// /api/contacts/update/; in the base fixture VIP and blocked post nothing there and a favourite
// goes to the buddy list.
class HistoryRowWithStatusTest : public HistoryRowTest {
protected:
    std::string Features() const override { return R"(["contactStatus"])"; }
};

// The seeded history: 101 incoming, 102 outgoing, 103 and 104 missed, 105 the voicemail left on
// 104, 106 a fax, 107 incoming, 108 its recording; the calls 104 and 107 are shown through their
// media items. Each test adds what else it needs (the history is never asked for IM items).
TEST_F(HistoryRowTest, EachKindShowsItsIconColourAndWeight) {
    // A voicemail long enough to be still playing when the picture is taken, heard on a null
    // sink.
    testsupport::PulseAudioServer pulse;
    const std::int64_t playing = Add("type=VOICEMAIL&media=long");
    // The eight seeded items give six rows, because the calls 104 and 107 are hidden behind their
    // media; the voicemail added above makes seven.
    StartList(7);
    const wxColour red(169, 0, 0);
    // The server names its users' numbers (1002, 1003) as it knows the users.
    struct Case {
        std::int64_t id;
        std::wstring icon;
        bool red;
        bool media;
        std::wstring title;
    };
    // A media item shows the icon of its call: the voicemail 105 the missed one, in red, and the
    // recording 108 the incoming one. The fax has its own icon and, not coming from a user the
    // server knows, a title made from its number.
    const Case cases[] = {
        {101, L"incoming_call_small.png", false, false, L"Bob Baker"},
        {102, L"outgoing_call_small.png", false, false, L"Carol Cooper"},
        {103, L"missed_call_small.png", true, false, L"Bob Baker"},
        {105, L"missed_call_small.png", true, true, L"Carol Cooper"},
        {106, L"fax_small.png", false, true, L"Party +4420700001"},
        {108, L"incoming_call_small.png", false, true, L"Bob Baker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CommHistoryListItem* row = RowOf(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetKindIconName(), c.icon);
        // Compared as two truth values, so a row that is red without reason fails just as one that
        // should be red and is not.
        EXPECT_EQ(row->GetTitleColour() == red, c.red);
        EXPECT_EQ(row->GetMediaButton() != nullptr, c.media);
        EXPECT_TRUE(row->IsTitleBold()) << "nothing was seen yet";
        EXPECT_EQ(row->GetTitle(), c.title);
        EXPECT_NE(row->GetDialButton(), nullptr);
        EXPECT_EQ(row->GetTransferButton(), nullptr) << "no call waited for a target yet";
        EXPECT_FALSE(row->IsExpanded());
        EXPECT_EQ(row->GetDeleteButton(), nullptr) << "its actions come when it first opens";
    }
    CommHistoryListItem* voicemail = RowOf(playing);
    ASSERT_NE(voicemail, nullptr);
    ASSERT_NE(voicemail->GetMediaButton(), nullptr);
    Press(voicemail->GetMediaButton());
    const auto item = history->GetItem(playing);
    ASSERT_TRUE(PumpUntil(
        [&] { return player->GetState(item) == gui::IMediaPlayer::PLAYER_PLAYING; }, 20s));
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The row is looked up anew at each turn, because the list may refresh or hand on its
            // windows while events are pumped; a pointer kept from before could show another item
            // by then.
            return RowOf(playing)->GetMediaButton()->GetState() ==
                   gui::MediaPlayButton::MEDIA_BUTTON_PLAYING;
        },
        5s))
        << "the row's own button shows the playing item";
    list->ScrollTo(0);
    Shot("history-all.png");
    EXPECT_EQ(player->GetState(item), gui::IMediaPlayer::PLAYER_PLAYING)
        << "the picture shows it playing";
    player->Stop(item);

    // Seen: the calls go plain, the media stay bold until played.
    history->MarkAllSeen();
    // The server's flags come with the next full fetch.
    history->Refresh(0);
    ASSERT_TRUE(PumpUntil([&] { return !RowOf(102)->IsTitleBold(); }, 10s));
    // Checked without waiting: the answer that turned 102 plain is taken to have brought the flag
    // of 103 too. 105 is a voicemail, so being seen does not change its weight; only
    // MarkItemPlayed below does.
    EXPECT_FALSE(RowOf(103)->IsTitleBold());
    EXPECT_TRUE(RowOf(105)->IsTitleBold());
    history->MarkItemPlayed(105);
    history->Refresh(0);
    ASSERT_TRUE(PumpUntil([&] { return !RowOf(105)->IsTitleBold(); }, 10s));
    EXPECT_EQ(RowOf(105)->GetTitleColour(), red) << "a played voicemail stays red";
    // Only 105 was marked played, so the fax, seen but not opened, has to stay bold.
    EXPECT_TRUE(RowOf(106)->IsTitleBold());
}

// A click on a row's title makes the row current with the keyboard focus; a click on another
// row's title moves both there.
TEST_F(HistoryRowTest, AClickOnTheTitleMakesItsRowCurrentWithTheFocus) {
    StartList(6);
    // 102 comes first and 101 second, so after the loop the check on 102 proves that the second
    // click took the current state away from it and did not just add another current row.
    for (const std::int64_t id : {102, 101}) {
        SCOPED_TRACE(id);
        CommHistoryListItem* row = RowOf(id);
        ASSERT_NE(row, nullptr);
        const wxRect title = row->GetTitleRect();
        // Five pixels in from the left edge and at half height the click lands on the title
        // itself, clear of the media and dial buttons, which have an action of their own.
        ClickOn(row, wxPoint(title.x + 5, title.y + title.height / 2));
        ASSERT_TRUE(PumpUntil([&] { return EntryOf(id)->IsCurrent(); }, 3s));
        EXPECT_EQ(list->GetCurrentItem(), EntryOf(id));
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == RowOf(id); }, 3s));
    }
    EXPECT_FALSE(EntryOf(102)->IsCurrent());
}

// The row draws its title: a name longer than its place is cut with "..." and shows whole as the
// tooltip over it; a name that fits shows as it stands, without a tooltip.
TEST_F(HistoryRowTest, ATitleTooLongForItsPlaceIsCutAndShowsWholeAsTheTooltipOverIt) {
    struct Case {
        std::string query;
        std::wstring name;
        bool cut;
    };
    // Given only a number, the lab names the party "Party " plus that number, so 120 digits make a
    // name too long for any row here. The second name decodes to "Smith & Sons": a label control
    // would take the ampersand as a mnemonic mark, while the drawn title has to keep it.
    const Case cases[] = {
        {"number=" + std::string(120, '7'), L"Party " + std::wstring(120, L'7'), true},
        {"name=Smith%20%26%20Sons", L"Smith & Sons", false},
    };
    std::vector<std::int64_t> ids;
    for (const Case& c : cases) ids.push_back(Add("type=INCOMING_CALL&" + c.query));
    StartList(6 + static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(orlisk::ToNarrowString(c.name));
        CommHistoryListItem* row = RowOf(ids[i]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetTitle(), c.name);
        // The shown title is empty until the row has been painted and has laid its text out, so
        // the checks below wait for that.
        ASSERT_TRUE(PumpUntil([&] { return !row->GetShownTitle().empty(); }, 3s));
        const wxString shown = row->GetShownTitle();
        if (c.cut) {
            ASSERT_TRUE(shown.EndsWith("...")) << shown;
            // Without its three dots the shown text has to be a beginning of the name, such as
            // "Party 777" for "Party 7777777". This holds for whatever number of characters the
            // font lets fit.
            EXPECT_TRUE(c.name.starts_with(shown.Left(shown.length() - 3).ToStdWstring()));
        } else {
            EXPECT_EQ(shown, c.name);
        }
        const wxRect title = row->GetTitleRect();
        MoveTo(row, wxPoint(title.x + title.width / 2, title.y + title.height / 2));
        EXPECT_TRUE(PumpUntil(
            [&] { return row->GetToolTipText() == (c.cut ? c.name : std::wstring()); }, 3s))
            << row->GetToolTipText();
    }
    list->ScrollTo(0);
    Shot("history-row-titles.png");
}

// A party's name from the server shows as it is stored in the row, its tooltip and its card:
// its direction controls turn nothing round.
TEST_F(HistoryRowTest, APartysNameCannotTurnItsTitleOrTooltipRound) {
    // The encoded bytes are U+202E, the right-to-left override, at the start of both name and
    // number. The expected texts have U+200B, a character without width, in its place: one
    // character for one, with the rest in its order.
    const std::int64_t id = Add("type=INCOMING_CALL&name=%E2%80%AEexe.live%20" +
                                std::string(120, '7') + "&number=%E2%80%AE5550100");
    StartList(7);
    CommHistoryListItem* row = RowOf(id);
    ASSERT_NE(row, nullptr);
    const std::wstring shown = L"\u200Bexe.live " + std::wstring(120, L'7');
    EXPECT_EQ(row->GetTitle(), shown);
    const wxRect title = row->GetTitleRect();
    MoveTo(row, wxPoint(title.x + title.width / 2, title.y + title.height / 2));
    EXPECT_TRUE(PumpUntil([&] { return row->GetToolTipText() == shown; }, 3s))
        << row->GetToolTipText();
    Shot("history-row-bidi-title.png");
    // The number a selected row shows is the server's too.
    row = Expand(id);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->IsNumberShown());
    EXPECT_TRUE(row->GetDateLine().EndsWith(L"| \u200B5550100")) << row->GetDateLine();
}

// The title is laid out once per entry and kept with it; what it must follow lays it out again:
// a party renamed while its row shows, a list too narrow for the name (cut, with the whole name
// as the tooltip), the list wide again.
TEST_F(HistoryRowTest, AKeptTitleFollowsARenamedPartyAndTheWidthOfTheList) {
    // Added before the list starts, so it is the seventh row and its title is laid out at the full
    // width first.
    const std::int64_t id = Add("type=INCOMING_CALL&name=Bo%20Smith");
    StartList(7);
    CommHistoryEntry* entry = EntryOf(id);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(id)->GetShownTitle() == "Bo Smith"; }, 3s))
        << RowOf(id)->GetShownTitle();
    const std::wstring renamed = L"Robert Smith-Jones & Partners Incorporated";
    struct Step {
        const char* what;
        std::function<void()> change;
        bool cut;
    };
    // The steps build on each other: the rename happens at 600 pixels, the narrowing cuts the new
    // name, and the widening must bring it back whole. Each one checks a different reason for
    // throwing away the kept layout, so their order should stay.
    const Step steps[] = {
        {"renamed",
         [&] {
             // The name is written straight into the item, which tells nobody. ItemChanged is what
             // makes the list drop the kept title; without it the row would have no reason to lay
             // out the new name.
             entry->GetItem()->remoteParty.displayName = renamed;
             list->ItemChanged(entry);
         },
         false},
        {"narrow", [&] { list->SetSize(wxSize(260, list->GetSize().y)); }, true},
        {"wide again", [&] { list->SetSize(wxSize(600, list->GetSize().y)); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        CommHistoryListItem* row = RowOf(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetTitle(), renamed);
        // The row lays its title out again on its next paint.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const wxString shown = row->GetShownTitle();
                return step.cut ? shown.EndsWith("...") : shown == renamed;
            },
            3s))
            << row->GetShownTitle();
        const wxString shown = row->GetShownTitle();
        if (step.cut) {
            EXPECT_TRUE(renamed.starts_with(shown.Left(shown.length() - 3).ToStdWstring()));
            // The laid-out text lives in the entry and not in the row window, so its width is read
            // there. It must fit the title's place including the dots, or the text would run into
            // what stands beside it.
            EXPECT_LE(entry->titleText.GetSize().x, row->GetTitleRect().width);
            Shot("history-row-narrow.png");
        } else {
            EXPECT_EQ(shown, renamed);
        }
        const wxRect title = row->GetTitleRect();
        MoveTo(row, wxPoint(title.x + title.width / 2, title.y + title.height / 2));
        EXPECT_TRUE(PumpUntil(
            [&] { return row->GetToolTipText() == (step.cut ? renamed : std::wstring()); }, 3s))
            << row->GetToolTipText();
        // Takes the pointer off the row between two steps. If it stayed, the next MoveTo could end
        // where the pointer already is, bring no motion event and leave the tooltip of the step
        // before.
        MoveTo(panel, wxPoint(2, 2));
    }
}

// Scrolling through many items page by page hands the row windows made as the list filled on
// (a window made while scrolling doubled that page down's time) and keeps the texts of the last
// entries shown only; an entry whose texts went shows its title and date again when it comes
// back into view.
TEST_F(HistoryRowTest, ScrollingThroughManyItemsMakesNoWindowAndKeepsTheTextsOfTheLastShown) {
    lab.Admin("POST", "/_admin/history/alice/generate?count=400");
    // One generated item in five is a voicemail that hides its missed call, so 400 items add 400 -
    // 80 = 320 rows; with the six seeded ones that makes 326.
    StartList(6 + 400 - 400 / 5);
    // Counts the entries that hold a laid-out title or date. One of the two is enough, so an entry
    // that dropped only one of its texts still counts against the limit.
    const auto laidOut = [&] {
        std::size_t count = 0;
        for (gui::ListEntry* shown : list->GetItems()) {
            const auto* entry = dynamic_cast<CommHistoryEntry*>(shown);
            count += entry->titleText.IsLaidOut() || entry->dateText.IsLaidOut();
        }
        return count;
    };
    auto* first = dynamic_cast<CommHistoryEntry*>(list->GetItem(0));
    ASSERT_TRUE(PumpUntil([&] { return first->titleText.IsLaidOut(); }, 3s));
    // Copied as text, because the window that shows it now will be showing other entries by the
    // time the title is compared again.
    const std::wstring title = RowOf(first->GetItem()->itemId)->GetTitle().ToStdWstring();
    // Taken once the list has settled, when the windows for a full view exist already. From here
    // on scrolling must only hand them round, so the loop compares for equality and not with an
    // upper bound.
    const std::size_t made = list->GetRowWindowCount();
    const int bottom = list->GetItemCount() * list->GetItemHeight(0);
    // Moves one client height at a time, so each page shows entries the last one did not. All rows
    // are folded and equally high, which makes the count times the height of the first row the
    // full length. Update() paints each page at once; otherwise a page could pass without laying
    // out its texts and the limit would not be tested.
    for (int top = 0; top < bottom; top += list->GetClientSize().y) {
        list->ScrollTo(top);
        list->Update();
        guitest::Settle();
        ASSERT_EQ(list->GetRowWindowCount(), made) << "a window made at " << top;
    }
    EXPECT_GT(laidOut(), 0u);
    EXPECT_LE(laidOut(), CommHistoryListWindow::kLaidOutEntries);
    // Hundreds of entries have been shown since the first one, so its texts must be among those
    // dropped. The end of the test relies on this: only then does its title have to be made
    // afresh.
    EXPECT_FALSE(first->titleText.IsLaidOut());
    EXPECT_FALSE(first->dateText.IsLaidOut());

    list->ScrollTo(0);
    CommHistoryListItem* row = RowOf(first->GetItem()->itemId);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return row->GetShownTitle() == title; }, 3s))
        << row->GetShownTitle();
    EXPECT_FALSE(first->dateText.GetShownText().empty());
    EXPECT_EQ(first->dateText.GetShownText(), row->GetDateLine());
}

TEST_F(HistoryRowTest, ASelectedRowShowsTheCallsDurationTheNumberAndItsActions) {
    StartList(6);
    CommHistoryListItem* row = RowOf(105);
    // A folded row shows the date alone. The bars come with the duration and the number, so
    // finding none proves that both are missing.
    const wxString folded = row->GetDateLine();
    EXPECT_EQ(folded.Find("|"), wxNOT_FOUND) << folded;
    EXPECT_FALSE(row->IsNumberShown());

    row = Expand(105);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->IsExpanded());
    EXPECT_NE(row->GetMediaPanel(), nullptr);
    // The voicemail shows its call's length (104 s), then the number.
    EXPECT_TRUE(
        row->GetDateLine().EndsWith(L"  |  1m 44s  | " + history->GetItem(105)->remoteParty.number))
        << row->GetDateLine();
    EXPECT_TRUE(row->IsNumberShown());
    EXPECT_TRUE(row->GetDeleteButton()->IsShown());
    // A party without a contact id can be made a contact.
    EXPECT_TRUE(row->GetAddContactButton()->IsShown());
    // The two contact buttons exclude each other: a party without a contact id is offered to be
    // added and has no state that could be chosen.
    EXPECT_FALSE(row->GetStateButton()->IsShown());

    // Only the selection is taken back; the entry stays current. The row must fold all the same,
    // so it is the selection that opens a row.
    list->SelectItem(EntryOf(105), false);
    guitest::Settle();
    row = RowOf(105);
    EXPECT_FALSE(row->IsExpanded());
    EXPECT_FALSE(row->IsNumberShown());
}

TEST(HistoryRowDuration, HoursAndMinutesOnlyWhenNotZero) {
    // Hours and minutes are left out when zero, seconds never are. 3725 is 3600 + 2 * 60 + 5 and
    // gives "1h 2m 5s"; 3600 skips its empty minutes and gives "1h 0s"; 0 gives "0s" and not an
    // empty text.
    const std::pair<int, std::wstring> cases[] = {
        {3725, L"1h 2m 5s"}, {3600, L"1h 0s"}, {59, L"59s"}, {61, L"1m 1s"}, {0, L"0s"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(CommHistoryListItem::FormatDuration(seconds), text) << seconds;
}

TEST(HistoryRowStateImages, EachStateHasItsImagesAndNotAvailableNone) {
    // An empty name means there is no image to show, and a row in that state hides its state
    // button. A state the row does not know ends the same way as NOT_AVAILABLE, so a new value
    // from the server shows no wrong image.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"FAVORITE", L"favorite"}, {L"CONTACT", L"favorite_hollow"}, {L"VIP", L"heart"},
        {L"BLOCKED", L"block"},     {L"NOT_AVAILABLE", L""},          {L"SOMETHING", L""}};
    for (const auto& [state, images] : cases)
        EXPECT_EQ(CommHistoryListItem::StateImages(state), images) << state;
}

TEST_F(HistoryRowTest, APartyIsCalledAtItsDestinationOrNumberOrContactIdAndWithoutNoneIsNoButton) {
    // These three leave out one source of the address after another: nothing at all, a number
    // only, a contact id only. The seeded 101, which has a destination, covers the first choice.
    const std::int64_t nothing = Add("type=MISSED_CALL&number=none&destination=none");
    const std::int64_t byNumber = Add("type=MISSED_CALL&number=5550100&destination=none");
    const std::int64_t byId = Add("type=INCOMING_CALL&number=none&destination=none&contactId=pc-7");
    StartList(9);
    EXPECT_EQ(RowOf(nothing)->GetDialButton(), nullptr);
    ASSERT_NE(RowOf(byNumber)->GetDialButton(), nullptr)
        << orlisk::ToNarrowString(history->GetItem(byNumber)->remoteParty.destination);
    ASSERT_NE(RowOf(byId)->GetDialButton(), nullptr);
    EXPECT_EQ(history->GetItem(byId)->remoteParty.destination, L"sip:pc-7");
    // rfind with position 0 can only match at the very start, so this checks the beginning of the
    // address and leaves the domain behind the "@" open.
    EXPECT_EQ(history->GetItem(byNumber)->remoteParty.destination.rfind(L"sip:5550100@", 0), 0u)
        << history->GetItem(byNumber)->remoteParty.destination;

    RowOf(101)->Dial();
    RowOf(byId)->Dial();
    RowOf(nothing)->Dial();
    const auto& first = history->GetItem(101)->remoteParty;
    // Three rows were dialled but only two calls are expected: Dial() on a party without an
    // address does nothing. Each record reads name, then destination in angle brackets, and the
    // last party got its name from the word "none" sent as its number.
    EXPECT_EQ(calls.named,
              (std::vector<std::string>{
                  orlisk::ToNarrowString(first.displayName + L" <" + first.destination + L">"),
                  "Party none <sip:pc-7>"}));

    // A changed answer place gives the reachable rows a new dial button, and none to the other.
    EXPECT_EQ(RowOf(101)->GetDialButton()->GetToolTipText(), "Call Using All Phones");
    {
        // The change set lives in a block of its own, so it has ended before the rows are looked
        // at.
        mdl::SettingsChangeSet change(*alice.Account().GetSettingsManager(), 0);
        change.SetString(L"/advanced-call-options/answer-place-type", L"desktop");
    }
    guitest::Settle();
    ASSERT_NE(RowOf(101)->GetDialButton(), nullptr);
    EXPECT_EQ(RowOf(101)->GetDialButton()->GetToolTipText(), "Call Using Desktop phone");
    EXPECT_EQ(RowOf(nothing)->GetDialButton(), nullptr);
}

// "Transfer to here" shows while a call waits for a target and refers that call to the row's
// party: the callee, a SIPp peer, is held, accepts only a REFER naming the row's party and
// reports the target's answer, and the call ends as transferred.
TEST_F(HistoryRowTest, TransferToHereRefersTheWaitingCallToTheRowsParty) {
    StartList(6);
    const auto& party = history->GetItem(102)->remoteParty;
    // The scenario below has this address written into it. Should the seed change, the test stops
    // here with a clear message instead of failing later inside SIPp.
    ASSERT_EQ(party.destination, L"sip:1003@lab");
    testsupport::TempDir dir;
    const auto scenario = dir.Path() / "refer_after_hold_uas.xml";
    // The party's name and address go into an XML file, so quotes and angle brackets are written
    // as entities; bare ones would break the scenario. It has to be filled before the callee
    // starts with it.
    testsupport::WriteFilledScenario(
        SIPP_SCENARIO_DIR "/refer_after_hold_uas.xml",
        {{"REFERTO",
          "&quot;" + orlisk::ToNarrowString(party.displayName) + "&quot; *&lt;sip:1003@lab&gt;"}},
        scenario);
    // The callee listens on a free loopback port and is started before alice calls it. Its own
    // timeout of 60 seconds ends it even if the REFER never arrives.
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    auto callee = testsupport::StartSippServer(scenario, dir.Path(), port, {"-timeout", "60s"});
    auto call =
        alice.Call(sip::NameAddr("sip:bob@127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
    ASSERT_TRUE(call);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kConnected; }, 30s))
        << callee->LogTail();
    EXPECT_EQ(RowOf(102)->GetTransferButton(), nullptr) << "made once a call waits for a target";
    mdl::IAppStateManager& state = alice.Account().GetAppStateManager();
    // Marks the connected call as the one waiting for a target. Until now the rows had no transfer
    // button at all; this is the signal on which they make and show it.
    ASSERT_TRUE(state.SetTransferCall(call.get()));
    ASSERT_TRUE(PumpUntil([&] { return RowOf(102)->GetTransferButton()->IsShown(); }, 5s));

    int chosen = 0;
    // Connected before the button is pressed, so that the choice is counted. Exactly one is
    // expected: a second signal would mean the target was reported twice.
    const auto watch = state.ConnectTransferTargetChosen([&] { ++chosen; });
    Press(RowOf(102)->GetTransferButton());
    EXPECT_EQ(chosen, 1);
    ASSERT_TRUE(
        PumpUntil([&] { return call->GetState() == mdl::ILocalCallChannel::kTerminated; }, 30s))
        << callee->LogTail();
    ASSERT_TRUE(PumpUntil([&] { return !callee->IsRunning(); }, 30s)) << callee->LogTail();
    // SIPp exits with 0 when its call went through the scenario as written, so the exit code tells
    // whether the REFER named the right party. The process has ended by now, and the second
    // allowed here is only a margin.
    EXPECT_EQ(callee->Wait(1s), 0) << "the REFER named another party\n" << callee->LogTail();
    // The button is hidden, not taken away: once made it stays with the row, which is why it is
    // used here without a check for null.
    EXPECT_TRUE(PumpUntil([&] { return !RowOf(102)->GetTransferButton()->IsShown(); }, 5s))
        << "the call that waited has ended";
}

// The keyboard reaches a row's buttons: the focused row makes them windows, Right goes to its
// media button, then its dial button, Space presses the one with the focus, Left goes back to
// the row; once the focus is on another row they are drawn again.
TEST_F(HistoryRowTest, RightFromTheFocusedRowReachesItsButtonsAndSpacePressesThem) {
    StartList(6);
    struct Case {
        std::int64_t id;
        bool media;
    };
    CommHistoryListItem* previous = nullptr;
    // 101 has only a dial button and 106 a media button before it, so the two cases cover both
    // lengths of the way Right and Left have to go.
    for (const Case& c : {Case{101, false}, Case{106, true}}) {
        SCOPED_TRACE(c.id);
        CommHistoryListItem* row = RowOf(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->AreButtonsLive()) << "neither hovered nor focused";
        // Making an entry current also moves the keyboard focus to its row, and the focus alone,
        // without the pointer, must turn the drawn buttons into windows.
        list->SetCurrentItem(EntryOf(c.id));
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == row; }, 3s)) << FocusName();
        EXPECT_TRUE(row->AreButtonsLive());
        if (previous != nullptr) {
            EXPECT_TRUE(PumpUntil([&] { return !previous->AreButtonsLive(); }, 3s))
                << "the row the focus left";
            EXPECT_FALSE(previous->GetDialButton()->IsShown());
        }
        if (c.media) {
            Key(WXK_RIGHT);
            ASSERT_TRUE(
                PumpUntil([&] { return wxWindow::FindFocus() == row->GetMediaButton(); }, 3s))
                << FocusName();
        }
        Key(WXK_RIGHT);
        ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == row->GetDialButton(); }, 3s))
            << FocusName();
        EXPECT_TRUE(row->AreButtonsLive());
        // The recorder keeps the calls of both cases, so the test looks for one more than before
        // and then compares the last.
        const std::size_t before = calls.named.size();
        Key(WXK_SPACE);
        ASSERT_TRUE(PumpUntil([&] { return calls.named.size() == before + 1; }, 3s));
        const auto& party = history->GetItem(c.id)->remoteParty;
        EXPECT_EQ(calls.named.back(),
                  orlisk::ToNarrowString(party.displayName + L" <" + party.destination + L">"));
        if (c.media) {
            Key(WXK_LEFT);
            EXPECT_TRUE(
                PumpUntil([&] { return wxWindow::FindFocus() == row->GetMediaButton(); }, 3s))
                << FocusName();
        }
        Key(WXK_LEFT);
        EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == row; }, 3s)) << FocusName();
        // With the focus back on the row itself the buttons must stay windows; if they went now,
        // the next Right would have nothing to go to.
        EXPECT_TRUE(row->AreButtonsLive());
        previous = row;
    }
}

// A row neither hovered nor focused draws its media and dial buttons, as their windows show
// them; the pointer over the row makes them windows (with their tooltips), and a click where
// one stands acts whether it is a window yet or still drawn.
TEST_F(HistoryRowTest, ButtonsAreDrawnUntilThePointerComesAndAClickOnThemActs) {
    StartList(6);
    for (gui::ListEntry* entry : list->GetItems()) {
        // Asks the list directly and does not scroll, since all six rows are in view. That also
        // leaves the rows neither hovered nor focused, which is the state to be checked.
        auto* row = dynamic_cast<CommHistoryListItem*>(list->GetRowWindow(entry));
        ASSERT_NE(row, nullptr);
        SCOPED_TRACE(dynamic_cast<CommHistoryEntry*>(entry)->GetItem()->itemId);
        EXPECT_FALSE(row->AreButtonsLive());
        EXPECT_FALSE(row->GetDialButton()->IsShown());
        if (row->GetMediaButton() != nullptr) {
            EXPECT_FALSE(row->GetMediaButton()->IsShown());
        }
    }
    CommHistoryListItem* row = RowOf(105);
    ASSERT_NE(row->GetMediaButton(), nullptr);
    // Hidden buttons keep their place, and the row draws them exactly there. The rectangle around
    // both is therefore good for the picture of the drawn ones as well as for that of the windows.
    const wxRect buttons = row->GetMediaButton()->GetRect().Union(row->GetDialButton()->GetRect());
    const wxRect onScreen(row->ClientToScreen(buttons.GetPosition()), buttons.GetSize());
    guitest::AwaitPainted();
    const wxImage drawn = guitest::ScreenImage(onScreen);
    ASSERT_TRUE(drawn.IsOk());

    const wxRect title = row->GetTitleRect();
    // The pointer goes to the title and not to a button: a button under the pointer could look
    // different, and the comparison of the two pictures would fail for that reason.
    MoveTo(row, wxPoint(title.x + 5, title.y + title.height / 2));
    ASSERT_TRUE(PumpUntil([&] { return row->AreButtonsLive(); }, 3s));
    EXPECT_TRUE(row->GetDialButton()->IsShown());
    EXPECT_TRUE(row->GetMediaButton()->IsShown());
    EXPECT_EQ(row->GetDialButton()->GetToolTipText(), "Call Using All Phones");
    guitest::AwaitPainted();
    const wxImage live = guitest::ScreenImage(onScreen);
    ASSERT_TRUE(live.IsOk());
    // Both pictures are of the same screen rectangle, so they can be compared pixel by pixel. A
    // pixel counts once if any of its three colours differs, and not one may.
    int differing = 0;
    for (int y = 0; y < drawn.GetHeight(); ++y)
        for (int x = 0; x < drawn.GetWidth(); ++x)
            differing += drawn.GetRed(x, y) != live.GetRed(x, y) ||
                         drawn.GetGreen(x, y) != live.GetGreen(x, y) ||
                         drawn.GetBlue(x, y) != live.GetBlue(x, y);
    EXPECT_EQ(differing, 0) << "of " << drawn.GetWidth() * drawn.GetHeight()
                            << " pixels: the drawn buttons look other than their windows";
    Shot("history-row-hovered.png");

    const auto& party = history->GetItem(105)->remoteParty;
    const std::string called =
        orlisk::ToNarrowString(party.displayName + L" <" + party.destination + L">");
    const wxRect dial = row->GetDialButton()->GetRect();
    const wxPoint dialCentre(dial.x + dial.width / 2, dial.y + dial.height / 2);
    ClickOn(row, dialCentre);
    ASSERT_TRUE(PumpUntil([&] { return calls.named.size() == 1; }, 3s));
    EXPECT_EQ(calls.named.back(), called);

    // The pointer gone and the focus the click gave the button on another row, the buttons are
    // drawn again; a click reaching the row where the dial button stands (the pointer came too
    // quickly for the row to make it a window) still dials.
    EXPECT_EQ(wxWindow::FindFocus(), row->GetDialButton());
    MoveAway();
    // Moving the pointer away is not enough, because the click left the focus on the dial button
    // and focus keeps the buttons windows. Making another row current takes it away.
    list->SetCurrentItem(EntryOf(101));
    ASSERT_TRUE(PumpUntil([&] { return !row->AreButtonsLive(); }, 3s));
    EXPECT_FALSE(row->GetDialButton()->IsShown());
    // The event goes straight to the row at the centre of the dial button, as if the button were
    // not yet a window. ProcessEvent handles it before returning, so the call can be checked at
    // once without pumping.
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetPosition(dialCentre);
    up.SetEventObject(row);
    row->GetEventHandler()->ProcessEvent(up);
    ASSERT_EQ(calls.named.size(), 2u);
    EXPECT_EQ(calls.named.back(), called);
    EXPECT_FALSE(EntryOf(105)->IsCurrent()) << "a click on a button is not one on the row";
}

TEST_F(HistoryRowTest, CopyNumberPutsTheNumberOnTheClipboard) {
    StartList(6);
    RowOf(103)->CopyNumber();
    wxString text;
    {
        wxClipboardLocker locker;
        // wxClipboardLocker opens the clipboard and closes it at the end of the block. It offers
        // only the operator !, true when opening failed, hence the double negation.
        ASSERT_FALSE(!locker);
        wxTextDataObject data;
        ASSERT_TRUE(wxTheClipboard->GetData(data));
        text = data.GetText();
    }
    EXPECT_EQ(text, history->GetItem(103)->remoteParty.number);
}

TEST_F(HistoryRowTest, DeletingAsksFirstAndTheRowGoesWhenTheServerHasRemovedIt) {
    StartList(6);
    RowOf(102)->AskToDelete();
    Answer(wxID_NO);
    // A request sent in spite of the No would need a moment to reach the journal; without this
    // wait the zero below would prove nothing.
    Pump(300ms);
    EXPECT_EQ(Requests("DELETE", "/api/commlog/"), 0u);
    EXPECT_NE(EntryOf(102), nullptr);

    RowOf(102)->AskToDelete();
    Answer(wxID_YES);
    ASSERT_TRUE(PumpUntil([&] { return EntryOf(102) == nullptr; }, 10s));
    EXPECT_EQ(Requests("DELETE", "/api/commlog/"), 1u);
    EXPECT_EQ(list->GetItemCount(), 5);
}

TEST_F(HistoryRowTest, ThePresenceImageFollowsThePartysPublications) {
    // The contact id of a party is its presence address, which is how a row finds whose
    // publications to follow.
    const std::string bob = "bob@" + presence.Domain();
    const std::int64_t id = Add("type=INCOMING_CALL&number=2002&contactId=" + bob);
    Publish("bob", R"({"activity": "available"})");
    StartList(7);
    ASSERT_TRUE(
        PumpUntil([&] { return RowOf(id)->GetStatusImageName() == L"green_stat.png"; }, 20s))
        << orlisk::ToNarrowString(RowOf(id)->GetStatusImageName()) << "\n"
        << presence.Process().LogTail();
    EXPECT_EQ(RowOf(id)->GetStatusTip(), "Available");
    // The image is drawn by the row: its tooltip is the row's while the pointer is over it.
    const wxRect title = RowOf(id)->GetTitleRect();
    // Both points are relative to the title: 15 pixels to its left lies the presence image, 20
    // pixels past its right end lies neither. The second also proves that the tooltip is cleared
    // when the pointer leaves the image.
    for (const auto& [at, tip] : {std::pair{wxPoint(-15, title.height / 2), "Available"},
                                  std::pair{wxPoint(title.width + 20, 2), ""}}) {
        wxMouseEvent motion(wxEVT_MOTION);
        motion.SetPosition(title.GetPosition() + at);
        RowOf(id)->GetEventHandler()->ProcessEvent(motion);
        EXPECT_EQ(RowOf(id)->GetToolTipText(), tip) << at.x;
    }
    Publish("bob", R"({"activity": "busy"})");
    ASSERT_TRUE(PumpUntil([&] { return RowOf(id)->GetStatusImageName() == L"red_stat.png"; }, 20s));
    EXPECT_EQ(RowOf(id)->GetStatusTip(), "Please don't disturb");
    // A party without a presence contact shows the empty image, without a tooltip.
    EXPECT_EQ(RowOf(101)->GetStatusImageName(), L"empty_stat.png");
    EXPECT_EQ(RowOf(101)->GetStatusTip(), "");
}

// Scrolling hands each row window one item after another: a window keeps the one media button
// it made for its first media item and hands it on, and shows each item's own kind, button and
// presence image, nothing of the item before.
TEST_F(HistoryRowTest, ARowWindowHandedFromItemToItemShowsEachItemsOwnPartsWithOneMediaButton) {
    const std::string bob = "bob@" + presence.Domain();
    Publish("bob", R"({"activity": "available"})");
    // Items of different kinds follow each other, so a window handed on nearly always changes
    // between media and no media. The entry ending in "=" gets bob's address appended below, so
    // his rows alone have a presence image that could be left behind.
    const char* const kinds[] = {"VOICEMAIL", "FAX", "MISSED_CALL&contactId=", "RECORDING",
                                 "INCOMING_CALL"};
    for (int i = 0; i < 20; ++i) {
        std::string kind = kinds[i % 5];
        if (kind.back() == '=') kind += bob;
        Add("type=" + kind);
    }
    // Twenty added items and the six seeded rows: the media added here hide no call, so each one
    // gets a row.
    StartList(26);
    struct Button {
        gui::MediaPlayButton* window;
        wxWindowID id;
    };
    std::map<CommHistoryListItem*, Button> first;
    // The items each window has shown, kept to prove at the end that windows really were handed
    // on.
    std::map<CommHistoryListItem*, std::set<std::int64_t>> shown;
    const int rowHeight = list->GetItemHeight(0);
    // Scrolls by one row height, so a window leaving at the top is soon needed at the bottom, and
    // each hand-over is looked at as it happens.
    for (int top = 0; top <= list->GetItemCount() * rowHeight; top += rowHeight) {
        list->ScrollTo(top);
        guitest::Settle();
        for (gui::ListEntry* entry : list->GetItems()) {
            auto* row = dynamic_cast<CommHistoryListItem*>(list->GetRowWindow(entry));
            if (row == nullptr) continue;
            const auto item = dynamic_cast<CommHistoryEntry*>(entry)->GetItem();
            SCOPED_TRACE(item->itemId);
            shown[row].insert(item->itemId);
            const bool fromBob = item->remoteParty.contactId == orlisk::Utf8ToWideString(bob);
            if (!fromBob) {
                EXPECT_EQ(row->GetStatusTip(), "") << "the tooltip of an earlier party";
            }
            gui::MediaPlayButton* button = row->GetMediaButton();
            // A row showing no media item reports no media button, although its window may be
            // keeping one hidden for later; the map above is what recognises it when it comes
            // back.
            ASSERT_EQ(button != nullptr, item->IsMedia());
            if (button == nullptr) continue;
            EXPECT_EQ(button->GetItem(), item);
            EXPECT_EQ(button->GetState(), gui::MediaPlayButton::MEDIA_BUTTON_IDLE);
            EXPECT_EQ(button->GetToolTipText(),
                      item->itemType == HistoryItem::FAX ? "Open Fax" : "Play");
            // try_emplace stores the button when the row is met with media for the first time and
            // afterwards returns the stored one. The id is compared too, because a new button
            // could be created at the address of a deleted one and the pointers would look the
            // same.
            const auto [kept, made] = first.try_emplace(row, Button{button, button->GetId()});
            EXPECT_TRUE(kept->second.window == button && kept->second.id == button->GetId())
                << "the row made its media button again";
        }
    }
    std::size_t handedOn = 0;
    for (const auto& [row, items] : shown) handedOn += items.size() > 1;
    // Without this the test could pass with each window showing a single item, and the checks
    // above would not have tested any hand-over.
    EXPECT_GT(handedOn, 0u) << "no window was handed on";
}

TEST_F(HistoryRowTest, TheStateButtonFollowsThePartysContactState) {
    struct Case {
        std::string user;
        std::string presence;
        std::wstring images;
    };
    // A published contactStatus decides the image. Without one, being in the list gives the full
    // star and being merely known the hollow one.
    const Case cases[] = {
        {"carol", R"({"activity": "available", "contactStatus": "VIP"})", L"heart"},
        {"dave", R"({"activity": "available", "contactStatus": "BLOCKED"})", L"block"},
        {"erin", R"({"activity": "available", "inList": true})", L"favorite"},
        {"frank", R"({"activity": "available"})", L"favorite_hollow"},
    };
    std::map<std::string, std::int64_t> ids;
    for (const Case& c : cases) {
        Publish(c.user, c.presence);
        // Since C++17 the right side of an assignment is evaluated first, so ids.size() is read
        // before ids[c.user] adds its entry: carol gets the number 30, dave 31, and so on.
        ids[c.user] = Add("type=INCOMING_CALL&number=3" + std::to_string(ids.size()) +
                          "&contactId=" + c.user + "@" + presence.Domain());
    }
    // A personal contact the server does not have: no contact buttons at all.
    const std::int64_t missing = Add("type=INCOMING_CALL&number=4000&contactId=pc-missing");
    // Six seeded rows, the four users and the missing contact.
    StartList(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        const std::int64_t id = ids[c.user];
        Expand(id);
        ASSERT_TRUE(PumpUntil([&] { return RowOf(id)->GetStateButtonImages() == c.images; }, 20s))
            << orlisk::ToNarrowString(RowOf(id)->GetStateButtonImages());
        EXPECT_FALSE(RowOf(id)->GetAddContactButton()->IsShown());
    }
    Expand(missing);
    // Not being found is an answer too: the entry then has a state, NOT_AVAILABLE. Waiting for it
    // matters, because the buttons are to be checked after the lookup and not while it is still
    // running.
    ASSERT_TRUE(PumpUntil([&] { return EntryOf(missing)->HasContactState(); }, 10s));
    EXPECT_EQ(EntryOf(missing)->GetContactState(), L"NOT_AVAILABLE");
    CommHistoryListItem* row = RowOf(missing);
    EXPECT_FALSE(row->GetStateButton()->IsShown());
    EXPECT_FALSE(row->GetAddContactButton()->IsShown());
    // The VIP's row open among the others.
    Expand(ids["carol"]);
    list->ScrollTo(0);
    Shot("history-row-states.png");
}

TEST_F(HistoryRowTest, WithoutTheContactStatusFeatureFavouritesGoThroughTheBuddyList) {
    const std::string carol = "carol@" + presence.Domain();
    Publish("carol", R"({"activity": "available"})");
    const std::int64_t id = Add("type=INCOMING_CALL&number=3100&contactId=" + carol);
    StartList(7);
    CommHistoryListItem* row = Expand(id);
    // VIP and blocked need the feature.
    row->OnStateChosen(2);
    row->OnStateChosen(3);
    Pump(300ms);
    EXPECT_EQ(Requests("POST", "/api/contacts/update/"), 0u);
    EXPECT_EQ(OpenDialog(), nullptr);
    // Without the personal contact setting the buddy list is not used either.
    row->OnStateChosen(0);
    Pump(300ms);
    EXPECT_EQ(Requests("POST", "/api/buddy_list/"), 0u);

    {
        mdl::SettingsChangeSet change(*alice.Account().GetSettingsManager(), 0);
        change.SetBool(L"/configuration/personalcontactapi", true);
    }
    // The same choice that sent nothing a moment ago now posts to the buddy list, so it is the
    // setting alone that makes the difference.
    RowOf(id)->OnStateChosen(0);
    ASSERT_TRUE(AwaitCard(L"Party 3100 was added to the contact list")) << CardTexts().size();
    EXPECT_EQ(Requests("POST", "/api/buddy_list/"), 1u);
    ASSERT_TRUE(PumpUntil([&] { return RowOf(id)->GetStateButtonImages() == L"favorite"; }, 5s));
    // Known as a favourite now: nothing more is sent.
    RowOf(id)->OnStateChosen(0);
    Pump(300ms);
    EXPECT_EQ(Requests("POST", "/api/buddy_list/"), 1u);
}

TEST_F(HistoryRowWithStatusTest, TheChosenStateGoesToTheServerAndEveryRowOfTheContactShowsIt) {
    const std::string carol = "carol@" + presence.Domain();
    Publish("carol", R"({"activity": "available"})");
    // Two rows of one contact, of different kinds: the state is chosen on the first and has to
    // appear on the second without a request of its own.
    const std::int64_t first = Add("type=INCOMING_CALL&number=3100&contactId=" + carol);
    const std::int64_t second = Add("type=MISSED_CALL&number=3100&contactId=" + carol);
    StartList(8);
    Expand(first)->OnStateChosen(2);
    ASSERT_TRUE(AwaitCard(L"Party 3100 is now VIP"));
    const auto posted = lab.JournalEntriesUnder("/api/contacts/update/");
    // Asserted before posted[0] is read, and it also shows that two rows of the contact do not
    // mean two requests.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].body.find("VIP"), std::string::npos) << posted[0].body;
    EXPECT_EQ(EntryOf(second)->GetContactState(), L"VIP");
    EXPECT_EQ(Expand(second)->GetStateButtonImages(), L"heart");

    // Blocking asks first; Cancel sends nothing, OK blocks.
    RowOf(second)->OnStateChosen(3);
    Answer(wxID_CANCEL);
    Pump(200ms);
    EXPECT_EQ(lab.JournalEntriesUnder("/api/contacts/update/").size(), 1u);
    RowOf(second)->OnStateChosen(3);
    Answer(wxID_OK);
    ASSERT_TRUE(AwaitCard(L"Party 3100 is now blocked"));
    EXPECT_EQ(EntryOf(first)->GetContactState(), L"BLOCKED");
}

TEST_F(HistoryRowWithStatusTest, AFailedStateChangeShowsItsCardWithTheServersAnswerBehindMore) {
    const std::string carol = "carol@" + presence.Domain();
    Publish("carol", R"({"activity": "available"})");
    const std::int64_t id = Add("type=INCOMING_CALL&number=3100&contactId=" + carol);
    // Armed before the list starts, so the first update sent is already answered with a 500.
    lab.Admin("POST", "/_admin/faults", R"({"path": "/api/contacts/update/", "status": 500})");
    StartList(7);
    Expand(id)->OnStateChosen(2);
    ASSERT_TRUE(AwaitCard(L"Failed to make contact a VIP more..."));
    EXPECT_EQ(cards->GetItems().front()->GetIcon(), mdl::ZiruDerIcon::Exclamation);
    // The entry may or may not have received a state by now, and either is fine as long as it is
    // not VIP. The state is read only when there is one.
    EXPECT_FALSE(EntryOf(id)->HasContactState() && EntryOf(id)->GetContactState() == L"VIP");

    // No window shows the cards in this test, so the link the card needs is made here. It is
    // attached to the last member of the card, the "more..." one, and clicking it must bring the
    // server's answer as a notice.
    auto* link = new gui::LinkButton(panel, "more...");
    sizer->Add(link);
    panel->Layout();
    cards->GetItems().front()->GetMembers().back()->Attach(link);
    guitest::Settle();
    ClickOn(link);
    ASSERT_TRUE(PumpUntil([&] { return !notices.shown.empty(); }, 5s));
    EXPECT_EQ(notices.shown, std::vector<std::wstring>{L"Received an http error message: 500"});
}

// Provisions no feature but a contact page. The text closes the features array and adds a second
// key, which works because SetUp pastes it unchanged and puts the closing brace behind it.
class HistoryRowWithContactPageTest : public HistoryRowTest {
protected:
    std::string Features() const override {
        return R"([], "editContactsUrl": "https://pages.example/contacts?x=1")";
    }
};

TEST_F(HistoryRowWithContactPageTest, CreatingAContactOpensTheProvisionedPageForTheUser) {
    StartList(6);
    CommHistoryListItem* row = Expand(101);
    EXPECT_TRUE(row->GetAddContactButton()->IsShown());
    row->CreateContact(0);
    // Asserted so that pages[0] exists. The provisioned address already has a query, so the user
    // and the operation are joined with "&"; a second "?" would spoil it.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], "Add contact https://pages.example/contacts?x=1&user=alice@" +
                            presence.Domain() + "&operation=add");
}

// The desktop's program for PDF documents is a recorder in the system folders the test runs
// with (tests/gui/history/CMakeLists.txt): it writes the file it opened into a file of its own.
class HistoryRowFaxTest : public HistoryRowTest {
protected:
    void SetUp() override {
        // Set before the base SetUp, so that programs started from then on inherit it. The last
        // argument overwrites the value an earlier test of the same process may have left, whose
        // folder is gone.
        setenv("FAX_RECORDER_OPENED", opened.c_str(), 1);
        HistoryRowTest::SetUp();
    }
    // Returns an empty text while the file does not exist, so tests can wait for it to become
    // non-empty without looking for the file first.
    std::string Opened() const {
        std::ifstream file(opened);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Must stay ahead of opened, whose path is made from it: members are initialised in the order
    // they are declared.
    const testsupport::TempDir folder;
    const std::filesystem::path opened = folder.Path() / "opened";
};

TEST_F(HistoryRowFaxTest, AFaxIsDownloadedOnceThenOpenedAsAPdfDocument) {
    StartList(6);
    CommHistoryListItem* row = RowOf(106);
    ASSERT_NE(row->GetMediaButton(), nullptr);
    row->PressMediaButton();
    // The row opens to show the download.
    EXPECT_TRUE(EntryOf(106)->IsSelected());
    ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }, 20s)) << CardTexts().size();
    // The program gets the cached document (as a path: it is a local file).
    EXPECT_NE(Opened().find("106_fax.pdf"), std::string::npos) << Opened();
    // The mark that a download is running must be gone by the time the document has been opened,
    // or the row would go on showing it.
    EXPECT_FALSE(EntryOf(106)->faxDownloading);
    const auto fetched = lab.JournalEntriesUnder("/history-media/");
    EXPECT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return Requests("PUT", "/api/commlog/") >= 1; }, 10s))
        << "the fax is marked played";

    // Cached: opened again without a download.
    std::filesystem::remove(opened);
    RowOf(106)->PressMediaButton();
    ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }, 20s));
    EXPECT_EQ(lab.JournalEntriesUnder("/history-media/").size(), 1u);
}

TEST_F(HistoryRowFaxTest, ADownloadThatIsNoPdfDocumentIsNotOpened) {
    // The address leads to a sound file on the lab, so the download itself succeeds and only its
    // content is wrong. That separates this case from a failed request.
    const std::int64_t fax = Add("type=FAX&url=" + lab.BaseUrl() + "/history-media/105.wav");
    StartList(7);
    RowOf(fax)->PressMediaButton();
    ASSERT_TRUE(AwaitCard(L"Could not download the fax from Bob Baker (not a PDF document)"))
        << (CardTexts().empty() ? "" : orlisk::ToNarrowString(CardTexts().front()));
    // Gives a program started by mistake the time to write its record before the test concludes
    // that none was started.
    Pump(500ms);
    EXPECT_TRUE(Opened().empty());
}

}  // namespace
