#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <boost/make_shared.hpp>

#include "kit/frametest.h"
#include "orliskutils/textconversion.h"
#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/ziruderlistitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "presence/ziruderwindow.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/linkbutton.h"
#include "toolkit/statictext.h"
#include "toolkit/texteditcontrol.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;
using mdl::ZiruDerItem;
using mdl::ZiruDerItemType;

// What a row shows, left to right: texts as they stand, links in brackets, an editor's text in
// braces, an icon or a picture as "*", the Close button as "(x)".
std::wstring Describe(gui::ListItem* row) {
    std::wstring shown;
    auto add = [&shown](const std::wstring& token) {
        if (!shown.empty()) shown += L" ";
        shown += token;
    };
    for (wxWindow* child : row->GetChildren()) {
        if (auto* link = dynamic_cast<gui::LinkButton*>(child)) {
            add(L"[" + link->GetLabel().ToStdWstring() + L"]");
        } else if (auto* text = dynamic_cast<orlisk::StaticText*>(child)) {
            add(text->GetLabelText().ToStdWstring());
        } else if (auto* editor = dynamic_cast<gui::TextEditControl*>(child)) {
            add(L"{" + editor->GetValue().ToStdWstring() + L"}");
        } else if (dynamic_cast<gui::BitmapButton*>(child)) {
            add(L"(x)");
        } else if (dynamic_cast<wxStaticBitmap*>(child) || child->GetName() == "panel") {
            add(L"*");
        }
    }
    return shown;
}

gui::LinkButton* LinkIn(gui::ListItem* row) {
    for (wxWindow* child : row->GetChildren()) {
        if (auto* link = dynamic_cast<gui::LinkButton*>(child)) return link;
    }
    return nullptr;
}

class ZiruDerViewsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        cardsPanel = new gui::ZiruDerPanel(registry, panel);
        // Placed as the main views place it: its own height, the full width.
        sizer->Add(cardsPanel, 0, wxEXPAND);
        ShowFrame();
    }
    void TearDown() override {
        cards.clear();
        FrameTest::TearDown();
    }

    ZiruDerItem* Post(int type, const std::wstring& text, int closeMode = 0) {
        cards.push_back(std::make_unique<ZiruDerItem>(registry, type, closeMode));
        cards.back()->AddTextMember(text);
        cards.back()->Publish();
        return cards.back().get();
    }
    // A notice that owns itself, as posting code makes them.
    ZiruDerItem* Notify(const std::wstring& text) {
        auto* card = new ZiruDerItem(registry, ZiruDerItemType::Notice, 0);
        card->AddTextMember(text);
        card->SetAutoClose(2);
        return card;
    }
    std::vector<std::wstring> Rows() const {
        std::vector<std::wstring> rows;
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems()) {
            rows.push_back(Describe(row));
        }
        return rows;
    }
    gui::ListItem* RowOf(const mdl::IZiruDerItem* card) const {
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems()) {
            if (static_cast<gui::ZiruDerListItem*>(row)->GetItem() == card) return row;
        }
        return nullptr;
    }

    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    std::vector<std::unique_ptr<ZiruDerItem>> cards;
    gui::ZiruDerPanel* cardsPanel = nullptr;
};

TEST_F(ZiruDerViewsTest, RowsFollowTheCardsInTypeThenNewestOrder) {
    ZiruDerItem* status = Post(ZiruDerItemType::Status, L"Offline");
    ZiruDerItem* older = Post(ZiruDerItemType::Notice, L"older");
    // Card times have whole seconds; the newer notice must be stamped later.
    guitest::Pump(std::chrono::milliseconds(1100));
    ZiruDerItem* newer = Post(ZiruDerItemType::Notice, L"newer");
    Post(ZiruDerItemType::Presence, L"Available");
    const std::wstring olderTime = older->GetTimeText();
    const std::wstring newerTime = newer->GetTimeText();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Available", newerTime + L" newer (x)",
                                                 olderTime + L" older (x)", L"Offline"}));

    // A change is shown once the card is published again; a closed card leaves the list.
    older->ClearMembers();
    older->AddTextMember(L"changed");
    older->SetIcon(mdl::ZiruDerIcon::Exclamation);
    older->Publish();
    status->Close();
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Available", newerTime + L" newer (x)",
                                                 L"* " + olderTime + L" changed (x)"}));

    // Element setters alone do not reach the row.
    mdl::IZiruDerItemMember* details = newer->AddTextMember(L"details");
    details->ConnectClicked([] {}, false);
    details->SetToolTip(L"first");
    newer->Publish();
    details->SetToolTip(L"unseen");
    newer->Publish();
    ASSERT_NE(LinkIn(RowOf(newer)), nullptr);
    EXPECT_EQ(LinkIn(RowOf(newer))->GetToolTipText(), L"first");
}

TEST_F(ZiruDerViewsTest, CallCardsHideNoticesAndStatusCardsUntilTheLastGoes) {
    Post(ZiruDerItemType::Notice, L"Signed in");
    Post(ZiruDerItemType::Status, L"No voicemail");
    Post(ZiruDerItemType::Presence, L"Busy");
    ZiruDerItem* call = Post(ZiruDerItemType::Call, L"Anna");
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Busy", L"Anna"}));

    ZiruDerItem* late = Post(ZiruDerItemType::Notice, L"late notice");
    EXPECT_EQ(Rows().size(), 2u);
    call->Close();
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_NE(RowOf(late), nullptr);
}

// The rows a call card hides are kept for when the last call card goes, as they were: a call
// does not destroy and remake them. Hidden, they still follow their cards.
TEST_F(ZiruDerViewsTest, RowsHiddenByACallAreKeptAndStillFollowTheirCards) {
    ZiruDerItem* notice = Post(ZiruDerItemType::Notice, L"Signed in");
    ZiruDerItem* status = Post(ZiruDerItemType::Status, L"No voicemail");
    ZiruDerItem* closing = Post(ZiruDerItemType::Status, L"Server lost");
    Post(ZiruDerItemType::Presence, L"Busy");
    std::vector<wxWeakRef<gui::ListItem>> hiddenRows;
    for (ZiruDerItem* card : {notice, status, closing}) hiddenRows.emplace_back(RowOf(card));
    const int rowsBefore = static_cast<int>(cardsPanel->GetListWindow()->GetChildren().size());

    for (int call = 0; call < 2; ++call) {
        ZiruDerItem* ringing = Post(ZiruDerItemType::Call, L"Anna");
        ASSERT_EQ(Rows(), (std::vector<std::wstring>{L"Busy", L"Anna"}));
        if (call == 1) {
            status->ClearMembers();
            status->AddTextMember(L"2 new voicemails");
            status->Publish();
            closing->Close();
        }
        ringing->Close();
    }
    EXPECT_EQ(RowOf(notice), hiddenRows[0].get()) << "the row was made anew";
    EXPECT_EQ(RowOf(status), hiddenRows[1].get()) << "the row was made anew";
    EXPECT_EQ(hiddenRows[2].get(), nullptr) << "the closed card's row stays";
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Busy", notice->GetTimeText() + L" Signed in (x)",
                                                 L"2 new voicemails"}));
    for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems()) EXPECT_TRUE(row->IsShown());
    // Tab enters the list at its first child window: the windows stand in the rows' order.
    const wxWindowList& windows = cardsPanel->GetListWindow()->GetChildren();
    EXPECT_EQ(static_cast<int>(windows.size()), rowsBefore - 1);
    const std::vector<gui::ListItem*> rows = cardsPanel->GetListWindow()->GetItems();
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), windows.begin(), windows.end()))
        << "the rows shown again are not in their places for Tab";
}

// A resized strip paints its cards at once; the same size sent again, as every layout of the
// view sends it (each call lays the view out), paints nothing.
TEST_F(ZiruDerViewsTest, OnlyANewSizePaintsTheStripAtOnce) {
    gui::ListItem* row = RowOf(Post(ZiruDerItemType::Call, L"Anna is calling. "));
    ASSERT_NE(row, nullptr);
    int paints = 0;
    row->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        ++paints;
        event.Skip();
    });
    ASSERT_TRUE(PumpUntil([&] { return row->IsShownOnScreen(); }));
    ASSERT_TRUE(guitest::AwaitPainted());

    gui::ListWindow* strip = cardsPanel->GetListWindow();
    paints = 0;
    strip->SetSize(strip->GetSize() + wxSize(0, 20));
    EXPECT_GT(paints, 0) << "a new size did not paint the strip at once";
    paints = 0;
    wxSizeEvent resized(strip->GetSize(), strip->GetId());
    resized.SetEventObject(strip);
    strip->GetEventHandler()->ProcessEvent(resized);
    EXPECT_EQ(paints, 0) << "the same size painted the strip";
}

// Card texts name callers, whose names may hold an "&": it is shown, not taken as a mnemonic.
TEST_F(ZiruDerViewsTest, AnAmpersandInACardTextIsShownAsItIs) {
    Post(ZiruDerItemType::Call, L"Reception & Co is calling. ");
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L"Reception & Co is calling. "});
}

// A card's texts and links name callers as the far end sent them: their direction controls turn
// nothing round.
TEST_F(ZiruDerViewsTest, ACardsTextsAndLinksCannotTurnThemselvesRound) {
    ZiruDerItem* card = Post(ZiruDerItemType::Notice, L"Missed call from \u202Eexe.live");
    card->AddTextMember(L"\u2067Anna\u2069 \u202Dtxt.exe")->ConnectClicked([] {}, false);
    card->Publish();
    gui::ListItem* row = RowOf(card);
    ASSERT_NE(row, nullptr);
    EXPECT_NE(Describe(row).find(L" Missed call from \u200Bexe.live "), std::wstring::npos)
        << orlisk::ToNarrowString(Describe(row));
    gui::LinkButton* link = nullptr;
    for (wxWindow* child : row->GetChildren())
        if (auto* found = dynamic_cast<gui::LinkButton*>(child)) link = found;
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(guitest::PumpUntil([&] { return !link->GetDisplayText().empty(); }));
    EXPECT_EQ(link->GetDisplayText(), L"\u200BAnna\u200B \u200Btxt.exe");
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "status-card-bidi.png"));
}

TEST_F(ZiruDerViewsTest, OnlyClosableCardsGetACloseButtonThatDeletesSelfOwnedCards) {
    Post(ZiruDerItemType::Notice, L"kept", mdl::ZiruDerCloseMode::NotClosable);
    Post(ZiruDerItemType::Status, L"dismissable", mdl::ZiruDerCloseMode::Closable);
    ZiruDerItem* notice = Notify(L"Call failed");
    bool closed = false;
    notice->ConnectClosed([&closed] { closed = true; });
    gui::ListItem* row = RowOf(notice);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Describe(RowOf(cards[0].get())).find(L"(x)"), std::wstring::npos);
    EXPECT_NE(Describe(RowOf(cards[1].get())).find(L"(x)"), std::wstring::npos);

    cardsPanel->Layout();
    guitest::Settle();
    ClickOn(dynamic_cast<gui::BitmapButton*>(row->GetChildren().back()));
    ASSERT_TRUE(PumpUntil([&closed] { return closed; }));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(registry->GetItems().size() == 2u);
}

TEST_F(ZiruDerViewsTest, LinkClickReachesItsPosterBeforeTheCardCloses) {
    ZiruDerItem* notice = new ZiruDerItem(registry, ZiruDerItemType::Notice, 0);
    notice->AddTextMember(L"Missed call from");
    std::vector<size_t> registeredAtClick;
    notice->AddTextMember(L"Anna")->ConnectClicked(
        [&] { registeredAtClick.push_back(registry->GetItems().size()); }, true);
    notice->SetIcon(mdl::ZiruDerIcon::MissedCall);
    notice->SetAutoClose(2);
    gui::ListItem* row = RowOf(notice);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Describe(row), L"* " + notice->GetTimeText() + L" Missed call from [Anna] (x)");

    ASSERT_NE(LinkIn(row), nullptr);
    cardsPanel->Layout();
    guitest::Settle();
    ClickOn(LinkIn(row));
    ASSERT_TRUE(PumpUntil([this] { return registry->GetItems().empty(); }));
    // The poster ran while its card was still up; the card closed afterwards.
    EXPECT_EQ(registeredAtClick, std::vector<size_t>{1});
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ZiruDerViewsTest, CardDeletedInsideItsOwnClickIsNotTouchedAgain) {
    ZiruDerItem* notice = new ZiruDerItem(registry, ZiruDerItemType::Notice, 0);
    mdl::IZiruDerItemMember* link = notice->AddTextMember(L"Dismiss");
    int lateSlots = 0;
    // The first slot deletes the card; the slots behind it and the closing step must not run on
    // what it freed (the sanitizer build checks).
    link->ConnectClicked([notice] { notice->Close(); }, false);
    link->ConnectClicked([&lateSlots] { ++lateSlots; }, true);
    link->ConnectClicked([&lateSlots] { ++lateSlots; }, true);
    notice->SetAutoClose(1);
    cardsPanel->Layout();
    guitest::Settle();
    ClickOn(LinkIn(RowOf(notice)));
    ASSERT_TRUE(PumpUntil([this] { return registry->GetItems().empty(); }));
    guitest::Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(lateSlots, 0);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(ZiruDerViewsTest, EditableTextTakesTheFreeWidthAndReportsEdits) {
    auto card = std::make_unique<ZiruDerItem>(registry, ZiruDerItemType::Presence, 0);
    card->AddTextMember(L"Note:");
    mdl::IZiruDerItemMember* note = card->AddEditableTextMember(L"In a meeting", L"edit-hover.png");
    std::wstring edited;
    note->ConnectTextChanged([&edited](const std::wstring& text) { edited = text; });
    card->Publish();
    gui::ListItem* row = RowOf(card.get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Describe(row), L"Note: {In a meeting}");
    auto* editor = dynamic_cast<gui::TextEditControl*>(row->GetChildren().back());
    ASSERT_NE(editor, nullptr);
    cardsPanel->Layout();
    // The editor stretches to the row's end, less the trailing spacers.
    EXPECT_GT(editor->GetSize().x, row->GetSize().x / 2);

    guitest::Settle();
    ClickOn(editor);
    ASSERT_TRUE(PumpUntil([editor] { return editor->IsEditing(); }));
    editor->GetEditor()->SelectAll();
    Type("Back at 3");
    Key(WXK_RETURN);
    ASSERT_TRUE(PumpUntil([&edited] { return !edited.empty(); }));
    EXPECT_EQ(edited, L"Back at 3");
    EXPECT_EQ(note->GetText(), L"Back at 3");
    // A rebuilt row starts its new editor from what the user typed.
    card->Touch();
    card->Publish();
    EXPECT_EQ(Describe(RowOf(card.get())), L"Note: {Back at 3}");
}

// Call cards coming and going change which rows show; the presence card's row stays, with a note
// half typed in its editor.
TEST_F(ZiruDerViewsTest, ANoteBeingTypedSurvivesCallCardsComingAndGoing) {
    auto card = std::make_unique<ZiruDerItem>(registry, ZiruDerItemType::Presence, 0);
    card->AddEditableTextMember(L"", L"edit-hover.png");
    card->Publish();
    gui::ListItem* row = RowOf(card.get());
    ASSERT_NE(row, nullptr);
    auto* editor = dynamic_cast<gui::TextEditControl*>(row->GetChildren().back());
    ASSERT_NE(editor, nullptr);
    guitest::Settle();
    ClickOn(editor);
    ASSERT_TRUE(PumpUntil([editor] { return editor->IsEditing(); }));
    Type("Back at");
    ASSERT_TRUE(PumpUntil([editor] { return editor->GetEditor()->GetValue() == "Back at"; }));

    ZiruDerItem* call = Post(ZiruDerItemType::Call, L"Anna");
    ASSERT_EQ(RowOf(card.get()), row);
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"{Back at}", L"Anna"}));
    call->Close();
    ASSERT_EQ(RowOf(card.get()), row);
    EXPECT_TRUE(editor->IsEditing());
    EXPECT_EQ(editor->GetEditor()->GetValue(), "Back at");
}

// Posters fill their cards afresh at every report, mostly with what the cards showed already (the
// messages card at each call's end, say): a card published again as it was keeps its row's
// controls, whose clicks then reach the card's new elements; a change makes them anew.
TEST_F(ZiruDerViewsTest, ACardPublishedAgainAsItWasKeepsItsControls) {
    cards.push_back(std::make_unique<ZiruDerItem>(registry, ZiruDerItemType::Status, 0));
    ZiruDerItem* card = cards.back().get();
    std::vector<std::string> clicked;
    const auto fill = [&](const std::wstring& text, const std::string& poster) {
        card->ClearMembers();
        card->AddImageMember(L"ziruder_missed.png", L"");
        card->AddTextMember(text)->ConnectClicked([&clicked, poster] { clicked.push_back(poster); },
                                                  false);
        card->Publish();
    };
    const auto click = [&](gui::LinkButton* link) {
        const std::size_t before = clicked.size();
        cardsPanel->Layout();
        guitest::Settle();
        ClickOn(link);
        return PumpUntil([&] { return clicked.size() > before; });
    };
    fill(L"1 missed call", "first");
    gui::ListItem* row = RowOf(card);
    ASSERT_NE(row, nullptr);
    const wxWeakRef<gui::LinkButton> link(LinkIn(row));
    std::vector<wxWeakRef<wxWindow>> controls;
    for (wxWindow* child : row->GetChildren()) controls.emplace_back(child);

    fill(L"1 missed call", "second");
    for (const wxWeakRef<wxWindow>& control : controls)
        EXPECT_TRUE(control) << "the row's controls were made anew";
    EXPECT_EQ(row->GetChildren().size(), controls.size());
    ASSERT_TRUE(link);
    ASSERT_TRUE(click(link.get()));
    EXPECT_EQ(clicked, std::vector<std::string>{"second"});

    fill(L"2 missed calls", "third");
    EXPECT_FALSE(link) << "the row kept a control that shows the old text";
    EXPECT_EQ(Describe(row), L"* [2 missed calls]");
    ASSERT_TRUE(click(LinkIn(row)));
    EXPECT_EQ(clicked, (std::vector<std::string>{"second", "third"}));
}

// One card of each type and icon, written to tests/gui/artefacts/status-cards.png below the build
// folder. Call cards hide the others, so they get a second panel of their own.
TEST_F(ZiruDerViewsTest, WritesAScreenshotOfEveryCardKind) {
    frame->SetSize(wxSize(760, 330));
    frame->SetPosition(wxPoint(0, 0));
    // Room for every row without scrolling.
    sizer->GetItem(cardsPanel)->SetProportion(1);
    auto callRegistry = boost::make_shared<mdl::ZiruDerManager>();
    auto* callPanel = new gui::ZiruDerPanel(callRegistry, panel);
    sizer->Add(callPanel, 1, wxEXPAND | wxTOP, 10);

    auto presence = std::make_unique<ZiruDerItem>(registry, ZiruDerItemType::Presence, 0);
    presence->AddTextMember(L"Available")->ConnectMenuContentRequest([] {
        return std::vector<gui::MenuContent>{{L"Busy"}, {L"Away"}};
    });
    presence->AddImageMember(L"favorite_n.png", L"favorite_f.png")->ConnectClicked([] {}, false);
    presence->AddEditableTextMember(L"Working from home", L"edit-hover.png");
    presence->Publish();
    auto* failure = new ZiruDerItem(registry, ZiruDerItemType::Notice, 0);
    failure->AddTextMember(L"Could not publish your presence.");
    failure->AddTextMember(L"Retry")->ConnectClicked([] {}, true);
    failure->SetIcon(mdl::ZiruDerIcon::Exclamation);
    failure->SetAutoClose(2);
    auto* missed = new ZiruDerItem(registry, ZiruDerItemType::Notice, 0);
    missed->AddTextMember(L"Missed call from");
    missed->AddTextMember(L"Anna Meier")->ConnectClicked([] {}, true);
    missed->SetIcon(mdl::ZiruDerIcon::MissedCall);
    missed->SetAutoClose(2);
    Post(ZiruDerItemType::Status, L"Connection to the server lost")
        ->SetIcon(mdl::ZiruDerIcon::RedStatus);
    cards.back()->Publish();

    auto call = std::make_unique<ZiruDerItem>(callRegistry, ZiruDerItemType::Call, 0);
    call->AddTextMember(L"In call with");
    call->AddTextMember(L"Bruno Keller")->ConnectClicked([] {}, false);
    call->AddImageMember(L"transfer_n.png", L"")->ConnectClicked([] {}, false);
    call->Publish();
    auto ownCard = std::make_unique<ZiruDerItem>(callRegistry, ZiruDerItemType::Presence, 0);
    ownCard->AddTextMember(L"Busy");
    ownCard->Publish();

    panel->Layout();
    guitest::Settle();
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(callPanel->GetListWindow()->GetItems().size(), 2u);

    const std::filesystem::path shot = guitest::ArtefactFolder() / "status-cards.png";
    guitest::AwaitPainted();
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(shot));
    wxImage written;
    ASSERT_TRUE(written.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(written.GetSize(), wxSize(1280, 800));
}

}  // namespace
