/*
 * Checks the cards, the registry they publish to and the time text on them, using a journal and a
 * virtual event loop. A card announces itself through the registry when first published, and
 * through its own changed and closed signals afterwards; the journal writes both kinds into one
 * list, so the tests can assert the order across objects. Cards are owned either by the test or,
 * once SetAutoClose has been called, by themselves, and much of the checking is about when such a
 * card deletes itself. Time passes only when a test advances the loop, so countdowns of up to
 * thirty minutes run at once.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/signals2/connection.hpp>

#include "presence/iziruderitemmember.h"
#include "presence/ziruderitem.h"
#include "presence/zirudermanager.h"
#include "presence/zirudertimetext.h"
#include "support/scopedenv.h"
#include "support/virtualeventloop.h"

namespace {

using mdl::ZiruDerItem;
using mdl::ZiruDerItemType;
using std::chrono::milliseconds;
using testsupport::VirtualEventLoop;

// Each observation of the registry and the cards, in the order it happened.
class Journal {
public:
    // The slots capture this, so a journal must stay where it was built. The flag is handed on
    // only to the added connection; removals and call changes are connected without a filter.
    explicit Journal(mdl::ZiruDerManager& registry, bool presenceAndCallsOnly = false)
        : added_(registry.ConnectItemAdded([this](auto* item) { Log("added", item); },
                                           presenceAndCallsOnly)),
          removed_(registry.ConnectItemRemoved([this](auto* item) { Log("removed", item); })),
          calls_(registry.ConnectCallItemsChanged(
              [this](bool any) { entries.push_back(any ? "calls on" : "calls off"); })) {}

    // Call this before the card is published, or its added entry is logged as "?". The name is
    // copied into the slots, so the closed entry does not depend on the card still being there to
    // look up.
    void Watch(mdl::IZiruDerItem& item, const std::string& name) {
        names_.emplace_back(&item, name);
        connections_.emplace_back(item.ConnectChanged([this, name] { Add("changed " + name); }));
        connections_.emplace_back(item.ConnectClosed([this, name] { Add("closed " + name); }));
    }

    void Add(const std::string& entry) { entries.push_back(entry); }
    // Empties the list as it returns it, so each expectation covers only what happened since the
    // previous Take.
    std::vector<std::string> Take() { return std::exchange(entries, {}); }

    std::vector<std::string> entries;

private:
    void Log(const std::string& what, mdl::IZiruDerItem* item) {
        std::string name = "?";
        // The search runs on to the end, so the latest match wins. Entries are not removed when a
        // card dies, and a new card may get the address of a deleted one; the newer name is then
        // the right one.
        for (const auto& [watched, watchedName] : names_) {
            if (watched == item) name = watchedName;
        }
        Add(what + " " + name);
    }

    // The pointers are only compared, not followed, so they may outlive their cards.
    std::vector<std::pair<mdl::IZiruDerItem*, std::string>> names_;
    boost::signals2::scoped_connection added_;
    boost::signals2::scoped_connection removed_;
    boost::signals2::scoped_connection calls_;
    // Scoped, so the slots that capture this are disconnected when the journal goes, even if cards
    // live longer.
    std::vector<boost::signals2::scoped_connection> connections_;
};

class ZiruDerModelTest : public ::testing::Test {
protected:
    // The caller must settle ownership of the returned card: put it in a unique_ptr, or call
    // SetAutoClose, after which the card deletes itself. Doing both would delete it twice.
    ZiruDerItem* NewCard(int type, const std::string& name, int closeMode = 0) {
        auto* card = new ZiruDerItem(registry, type, closeMode);
        journal.Watch(*card, name);
        return card;
    }

    // The order of these members matters. The journal needs a finished registry to connect to, and
    // destruction in reverse order disconnects it before the registry is released and the loop
    // goes.
    VirtualEventLoop loop;
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    Journal journal{*registry};
};

// Mode 0 leaves the decision to the type, and of the four types only Notice is closable. Mode 1
// makes even Presence and Status closable, while the other modes tried, including 7 and -1, refuse
// even a Notice.
TEST(ZiruDerItemTest, ClosableFollowsTypeAndCloseMode) {
    struct Case {
        int type;
        int closeMode;
        bool closable;
    };
    const Case cases[] = {
        {ZiruDerItemType::Presence, 0, false}, {ZiruDerItemType::Notice, 0, true},
        {ZiruDerItemType::Call, 0, false},     {ZiruDerItemType::Status, 0, false},
        {ZiruDerItemType::Presence, 1, true},  {ZiruDerItemType::Status, 1, true},
        {ZiruDerItemType::Notice, 2, false},   {ZiruDerItemType::Call, 2, false},
        {ZiruDerItemType::Notice, 7, false},   {ZiruDerItemType::Notice, -1, false},
    };
    VirtualEventLoop loop;
    auto registry = boost::make_shared<mdl::ZiruDerManager>();
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " mode " + std::to_string(c.closeMode));
        // The card lives on the stack, so RequestClose may take it out of the registry but must
        // not delete it. A card that refused to close leaves the registry on destruction, so the
        // next row starts with an empty one.
        ZiruDerItem card(registry, c.type, c.closeMode);
        card.Publish();
        EXPECT_EQ(card.IsClosable(), c.closable);
        card.RequestClose();
        // Only a closable card leaves the registry when asked.
        EXPECT_EQ(registry->GetItems().empty(), c.closable);
    }
}

// The same date gives the time, a date a few days away gives weekday and time, and an older one
// gives the full date. Dates count, not elapsed hours: 23:50 and 00:10 are twenty minutes apart
// but already need the weekday.
TEST(ZiruDerTimeTextTest, ComparesCalendarDatesInTheLocalZone) {
    testsupport::ScopedEnv env;
    // A fixed zone with a known clock change: on 29 March 2026 Berlin skips from 02:00 to 03:00,
    // so the spring row spans only two and a half real hours. tzset makes the C library read the
    // new value.
    env.Set("TZ", "Europe/Berlin");
    tzset();
    // Takes the parts from year down to minute, whereas wxDateTime wants the day first and a
    // narrower type for day, hour and minute.
    auto at = [](int year, wxDateTime::Month month, int day, int hour, int minute) {
        return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), month, year,
                          static_cast<wxDateTime::wxDateTime_t>(hour),
                          static_cast<wxDateTime::wxDateTime_t>(minute));
    };
    struct Case {
        const char* name;
        wxDateTime card;
        wxDateTime now;
        std::wstring text;
    };
    const Case cases[] = {
        {"same day", at(2026, wxDateTime::Dec, 14, 9, 5), at(2026, wxDateTime::Dec, 14, 23, 59),
         L"09:05"},
        {"across midnight", at(2026, wxDateTime::Dec, 13, 23, 50),
         at(2026, wxDateTime::Dec, 14, 0, 10), L"Sun 23:50"},
        {"six days back", at(2026, wxDateTime::Dec, 8, 12, 0), at(2026, wxDateTime::Dec, 14, 8, 0),
         L"Tue 12:00"},
        {"eight days back", at(2026, wxDateTime::Dec, 6, 12, 0),
         at(2026, wxDateTime::Dec, 14, 8, 0), L"2026-12-06"},
        {"across New Year", at(2026, wxDateTime::Dec, 31, 22, 0),
         at(2027, wxDateTime::Jan, 1, 0, 30), L"Thu 22:00"},
        {"same day a year back", at(2025, wxDateTime::Dec, 14, 9, 5),
         at(2026, wxDateTime::Dec, 14, 10, 0), L"2025-12-14"},
        {"across the spring clock change", at(2026, wxDateTime::Mar, 28, 23, 30),
         at(2026, wxDateTime::Mar, 29, 3, 0), L"Sat 23:30"},
        {"stamped after now", at(2026, wxDateTime::Dec, 15, 7, 0),
         at(2026, wxDateTime::Dec, 14, 8, 0), L"Tue 07:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mdl::FormatZiruDerTime(c.card, c.now), c.text);
    }
    env.Unset("TZ");
    // Without this second call the C library could go on using the Berlin rules after the variable
    // is gone.
    tzset();
}

TEST_F(ZiruDerModelTest, NewCardShowsItsConstructionTime) {
    ZiruDerItem card(registry, ZiruDerItemType::Notice, 0);
    // The expected text is built from the card's own stamp and not from a second clock reading,
    // which could fall in the next minute. The stamp is cut to whole seconds.
    EXPECT_EQ(card.GetTimeText(), card.GetTime().Format(L"%H:%M").ToStdWstring());
    EXPECT_EQ(card.GetTime().GetMillisecond(), 0);
}

TEST_F(ZiruDerModelTest, PublishAnnouncesOnlyRealChanges) {
    std::unique_ptr<ZiruDerItem> card(NewCard(ZiruDerItemType::Notice, "n"));
    mdl::IZiruDerItemMember* text = card->AddTextMember(L"Signed in");
    card->Publish();
    card->Publish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added n"}));

    // Element setters alone leave the card clean: the views keep the old content.
    text->SetToolTip(L"new tooltip");
    card->Publish();
    EXPECT_TRUE(journal.Take().empty());

    // Each of these marks the card as changed. The first Publish announces that and clears the
    // mark, so the second one must stay silent.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { card->Touch(); }, [&] { card->SetIcon(2); },
             [&] { card->AddImageMember(L"a.png", L""); }, [&] { card->ClearMembers(); }}) {
        change();
        card->Publish();
        card->Publish();
        EXPECT_EQ(journal.Take(), (std::vector<std::string>{"changed n"}));
    }

    // Closed reaches the views before the registry lets the card go; it can come back.
    card->Unpublish();
    card->Unpublish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"closed n", "removed n"}));
    card->Publish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added n"}));
    // Destroying a published card runs the same steps as Unpublish, so views and registry do not
    // keep a dead pointer.
    card.reset();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"closed n", "removed n"}));
}

// Close deletes only a card that owns itself. This one is on the stack and was never published, so
// there is nothing to announce and its content stays.
TEST_F(ZiruDerModelTest, CloseOfAnUnpublishedOwnedCardLeavesItAlone) {
    ZiruDerItem card(registry, ZiruDerItemType::Notice, 0);
    journal.Watch(card, "n");
    card.AddTextMember(L"still here");
    card.Close();
    EXPECT_TRUE(journal.Take().empty());
    ASSERT_EQ(card.GetMembers().size(), 1u);
    EXPECT_EQ(card.GetMembers()[0]->GetText(), L"still here");
}

TEST_F(ZiruDerModelTest, CardsOutliveTheRegistry) {
    ZiruDerItem card(registry, ZiruDerItemType::Notice, 0);
    journal.Watch(card, "n");
    // Drops the last owner: the card does not keep the registry alive. From here on the card still
    // tracks its published state and sends its own signals, but no added or removed entry can
    // appear.
    registry.reset();
    card.Publish();
    EXPECT_TRUE(card.IsPublished());
    card.Touch();
    card.Publish();
    card.Close();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"changed n", "closed n"}));
}

// The calls signal marks the step from no call card to one and back to none, not each card. That
// is why c2 adds no second "calls on", and "calls off" waits until both are gone.
TEST_F(ZiruDerModelTest, RegistryCountsCallCardsAndFiltersWhileOnlyCallsShow) {
    std::unique_ptr<ZiruDerItem> presence(NewCard(ZiruDerItemType::Presence, "p"));
    std::unique_ptr<ZiruDerItem> call1(NewCard(ZiruDerItemType::Call, "c1"));
    std::unique_ptr<ZiruDerItem> call2(NewCard(ZiruDerItemType::Call, "c2"));
    std::unique_ptr<ZiruDerItem> notice(NewCard(ZiruDerItemType::Notice, "n"));
    std::unique_ptr<ZiruDerItem> status(NewCard(ZiruDerItemType::Status, "s"));

    presence->Publish();
    call1->Publish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added p", "added c1", "calls on"}));
    call2->Publish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added c2"}));
    EXPECT_TRUE(registry->HasCallItems());

    // What a list does while call cards exist: only presence and call cards are announced.
    Journal callsOnly(*registry, true);
    // The filter applies to the registry as a whole: the first journal connected without it, yet
    // its next Take holds no "added n" or "added s" either.
    notice->Publish();
    status->Publish();
    EXPECT_TRUE(callsOnly.Take().empty());
    // Filtering affects announcements only. The registry still holds all five cards, in the order
    // they were published.
    EXPECT_EQ(registry->GetItems(),
              (std::vector<mdl::IZiruDerItem*>{presence.get(), call1.get(), call2.get(),
                                               notice.get(), status.get()}));
    EXPECT_EQ(registry->GetCallItems(),
              (std::vector<mdl::IZiruDerItem*>{call1.get(), call2.get()}));
    EXPECT_EQ(registry->GetPresenceItems(), (std::vector<mdl::IZiruDerItem*>{presence.get()}));

    // Removals are always announced.
    notice->Close();
    // The name is unknown because this journal watches no cards.
    EXPECT_EQ(callsOnly.Take(), (std::vector<std::string>{"removed ?"}));
    call1->Close();
    call2.reset();
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"closed n", "removed n", "closed c1", "removed c1",
                                        "closed c2", "removed c2", "calls off"}));
    EXPECT_FALSE(registry->HasCallItems());

    // Removing a card the registry does not hold changes nothing.
    registry->RemoveItem(call1.get());
    EXPECT_TRUE(journal.Take().empty());
}

// Mode 1 lasts 30 seconds and mode 2 thirty minutes. SetAutoClose also publishes the card and
// makes it own itself, so the test keeps a bare pointer and must not use it once the time is up.
TEST_F(ZiruDerModelTest, AutoCloseDeletesTheCardWhenItsTimeRunsOut) {
    struct Case {
        int mode;
        milliseconds life;
    };
    for (const Case& c : {Case{1, milliseconds(30'000)}, Case{2, milliseconds(1'800'000)}}) {
        SCOPED_TRACE(c.mode);
        ZiruDerItem* card = NewCard(ZiruDerItemType::Notice, "n");
        card->SetAutoClose(c.mode);
        EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added n"}));
        // Stops one millisecond short to pin the limit from both sides: still there at 29,999 ms
        // in mode 1, gone at 30,000.
        loop.AdvanceBy(c.life - milliseconds(1));
        EXPECT_EQ(registry->GetItems().size(), 1u);
        loop.AdvanceBy(milliseconds(1));
        EXPECT_EQ(journal.Take(), (std::vector<std::string>{"closed n", "removed n"}));
        EXPECT_EQ(loop.ActiveTimers(), 0u);
    }
}

TEST_F(ZiruDerModelTest, AutoCloseAgainRestartsTheCountdown) {
    ZiruDerItem* card = NewCard(ZiruDerItemType::Notice, "n");
    card->SetAutoClose(1);
    loop.AdvanceBy(milliseconds(20'000));
    card->SetAutoClose(1);
    // Now 40 seconds after the first call but only 20 after the second. The card would be gone if
    // the first countdown were still running.
    loop.AdvanceBy(milliseconds(20'000));
    EXPECT_EQ(registry->GetItems().size(), 1u);
    loop.AdvanceBy(milliseconds(10'000));
    EXPECT_TRUE(registry->GetItems().empty());
}

// Mode 3 starts no timer but still hands the card to itself. A Status card in close mode 0 ignores
// RequestClose, so only Close ends and deletes it.
TEST_F(ZiruDerModelTest, AutoCloseWithoutATimeOwnsItselfUntilClosed) {
    ZiruDerItem* card = NewCard(ZiruDerItemType::Status, "s");
    card->SetAutoClose(3);
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    card->RequestClose();  // not closable
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added s"}));
    card->Close();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"closed s", "removed s"}));
}

TEST_F(ZiruDerModelTest, RequestCloseDeletesAClosableSelfOwnedCard) {
    ZiruDerItem* card = NewCard(ZiruDerItemType::Notice, "n");
    card->SetAutoClose(2);
    card->RequestClose();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"added n", "closed n", "removed n"}));
    // The countdown went with the card.
    EXPECT_EQ(loop.ActiveTimers(), 0u);
    // Runs past the moment the countdown would have ended; a timer left behind would fire here on
    // a deleted card.
    loop.AdvanceBy(milliseconds(1'800'000));
}

TEST_F(ZiruDerModelTest, ImageElementFallsBackToItsImage) {
    ZiruDerItem card(registry, ZiruDerItemType::Notice, 0);
    mdl::IZiruDerItemMember* plain = card.AddImageMember(L"a.png", L"");
    mdl::IZiruDerItemMember* styled = card.AddImageMember(L"b.png", L"b_focus.png");
    // The order is focus, pressed, hover, disabled. The focus image given at creation is replaced,
    // and the empty hover entry makes GetHoverImage return b.png.
    styled->SetStateImages(L"b_f2.png", L"b_p.png", L"", L"b_d.png");
    using Getter = std::wstring (mdl::IZiruDerItemMember::*)() const;
    const Getter getters[] = {
        &mdl::IZiruDerItemMember::GetImage, &mdl::IZiruDerItemMember::GetPressedImage,
        &mdl::IZiruDerItemMember::GetHoverImage, &mdl::IZiruDerItemMember::GetDisabledImage,
        &mdl::IZiruDerItemMember::GetFocusImage};
    std::vector<std::wstring> seen;
    for (Getter getter : getters) {
        EXPECT_EQ((plain->*getter)(), L"a.png");
        seen.push_back((styled->*getter)());
    }
    EXPECT_EQ(seen,
              (std::vector<std::wstring>{L"b.png", L"b_p.png", L"b.png", L"b_d.png", L"b_f2.png"}));
    EXPECT_EQ(plain->GetKind(), mdl::ZiruDerItemMemberKind::Image);
    EXPECT_EQ(plain->GetText(), L"a.png");
    EXPECT_TRUE(plain->GetMenuContent().empty());
}

// A click slot gives Click and a menu content slot gives Menu. A text change slot does not make
// the element clickable, so the editable one stays at None.
TEST_F(ZiruDerModelTest, ClickModeFollowsWhatWasConnected) {
    ZiruDerItem card(registry, ZiruDerItemType::Notice, 0);
    mdl::IZiruDerItemMember* passive = card.AddTextMember(L"a");
    mdl::IZiruDerItemMember* link = card.AddTextMember(L"b");
    mdl::IZiruDerItemMember* menu = card.AddTextMember(L"c");
    mdl::IZiruDerItemMember* edit = card.AddEditableTextMember(L"d", L"pen.png");
    // The connections need names: an unnamed scoped_connection would disconnect at the end of its
    // statement, and the mode would no longer reflect it.
    boost::signals2::scoped_connection c1 = link->ConnectClicked([] {}, false);
    boost::signals2::scoped_connection c2 = menu->ConnectMenuContentRequest([] {
        return std::vector<gui::MenuContent>{{L"one"}, {L"two"}};
    });
    boost::signals2::scoped_connection c3 = edit->ConnectTextChanged([](const std::wstring&) {});
    EXPECT_EQ(passive->GetClickMode(), mdl::ZiruDerClickMode::None);
    EXPECT_EQ(link->GetClickMode(), mdl::ZiruDerClickMode::Click);
    EXPECT_EQ(menu->GetClickMode(), mdl::ZiruDerClickMode::Menu);
    EXPECT_EQ(edit->GetClickMode(), mdl::ZiruDerClickMode::None);
    EXPECT_EQ(edit->GetKind(), mdl::ZiruDerItemMemberKind::EditableText);
    EXPECT_EQ(edit->GetImage(), L"pen.png");
    ASSERT_EQ(menu->GetMenuContent().size(), 2u);
    EXPECT_EQ(menu->GetMenuContent()[1].text, L"two");
}

// The first slot deletes the card while Publish is still sending the signal, with two more slots
// behind it. Publish must therefore not touch its card once the signal has gone out.
TEST_F(ZiruDerModelTest, CardDeletedInsideItsChangedSignal) {
    ZiruDerItem* card = NewCard(ZiruDerItemType::Notice, "n");
    card->SetAutoClose(1);
    boost::signals2::scoped_connection first = card->ConnectChanged([card] { card->Close(); });
    boost::signals2::scoped_connection second = card->ConnectChanged([] {});
    boost::signals2::scoped_connection third = card->ConnectChanged([] {});
    // Drops the "added n" entry that SetAutoClose caused.
    journal.Take();
    card->Touch();
    card->Publish();
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"changed n", "closed n", "removed n"}));
    EXPECT_EQ(loop.ActiveTimers(), 0u);
}

}  // namespace
