/*
 * Checks the three kinds of list contact, local, remote and direct entry, over real contact
 * services, a lab HTTPS server and an in-memory card cache. A remote contact takes its basic
 * record from the presence document published on its presentity; asking it for the full record
 * returns null while the card is fetched, and a change signal tells the test to ask again. The
 * direct-entry contact is answered by a scripted lookup instead, and like the local one it causes
 * no request to the lab. Tests count change signals and lab journal entries, so the fixture clears
 * the journal before each test and a slot must be connected before the step it is to count.
 */
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include "engine/contacts/contactservices.h"
#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/core/contactinfo.h"
#include "orliskutils/textconversion.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/pidfdata.h"
#include "sip_manager/ua/dialogs.h"
#include "sip_manager/ua/presentity.h"
#include "support/fakeuseraccount.h"
#include "support/fixedremotesettings.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/memoryvcardcache.h"

using namespace std::chrono_literals;

namespace {

using Level = mdl::Contact::ContactInfoLevel;
constexpr auto kBasic = mdl::Contact::kBasicInfo;
constexpr auto kFull = mdl::Contact::kFullInfo;

// The local contact source as the direct-entry contact sees it, answered by the test.
struct ScriptedLookup final : mdl::IContactLookup {
    // Belongs to the test and must outlive this object. The contact takes ownership of the lookup,
    // so the log is kept outside it.
    std::vector<std::wstring>* asked;
    // The test emits these two signals itself, so it decides when an answer comes, for which query
    // and in what order.
    boost::signals2::signal<void(const std::wstring&, std::uint32_t, const Results&)> result;
    boost::signals2::signal<void(const std::wstring&, const std::wstring&, std::int32_t)> failure;

    explicit ScriptedLookup(std::vector<std::wstring>* log) : asked(log) {}
    void LookupByNumber(const std::wstring& number) override { asked->push_back(number); }
    boost::signals2::connection ConnectLookupResult(ResultSlot slot) override {
        return result.connect(std::move(slot));
    }
    boost::signals2::connection ConnectLookupFailure(FailureSlot slot) override {
        return failure.connect(std::move(slot));
    }
};

// List contacts over the account's real contact services, fetching from the lab (its cards are
// open to anyone at /dialcraft/card/<user>) into an in-memory cache.
struct ListContactTest : ::testing::Test, testsupport::LabHttps {
    // Each member is built from those above it: the account from the settings, the services from
    // the account and the cache. Destruction runs the other way, so the services go before what
    // they refer to.
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::MemoryVcardCache cache;
    mdl::ContactServices services{account, account, &cache};
    std::shared_ptr<mdl::Presentity> bob =
        std::make_shared<mdl::Presentity>(sip::Uri("sip:bob@lab.example"));

    ListContactTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        // The domain of this address, pbx.example, is the one a telephone number without a domain
        // of its own ends up on. It differs from the lab.example of bob's entry, so the tests can
        // tell the two apart.
        account.SetRemoteSettings(
            std::make_shared<testsupport::FixedRemoteSettings>(L"me@pbx.example"));
        bob->SetName(L"Bob Baker");
        lab.ClearJournal();
    }
    std::wstring Card(const std::string& user) const {
        return lab.BaseUrlW() + L"/dialcraft/card/" + orlisk::Utf8ToWideString(user);
    }
    // A presence document for `entity` naming `card`, with a preferred URI and a custom field
    // when given.
    void Publish(mdl::Presentity& entity, const std::wstring& card,
                 const std::string& preferred = "", const std::wstring& field = L"") {
        // The document lives only for this call, so nothing may keep its address after SetDocument
        // returns.
        mdl::PidfContents document;
        mdl::PidfData& data = *document.NewData();
        if (!card.empty()) data.SetCard(card);
        if (!preferred.empty()) data.SetPreferredUri(sip::Uri(preferred.c_str()));
        if (!field.empty()) {
            mdl::PidfField custom;
            custom.SetId(L"3");
            custom.SetValue(field);
            document.AddField(L"3", custom);
        }
        entity.SetDocument(&document);
    }
    // The contact is given only the account, so the services must be set there before it is built.
    // Whatever the test published on bob beforehand is what the contact starts from.
    std::shared_ptr<mdl::RemoteListContact> Remote() {
        account.SetContactServices(&services);
        return std::make_shared<mdl::RemoteListContact>(account, bob);
    }
    // The count is the total since the slot was connected, not the number of new changes. It is
    // taken by reference so that the loop sees the slot's increments; after 30 seconds without
    // enough of them the result is false.
    bool AwaitChanges(const int& changes, int count) {
        return loop.RunUntil([&] { return changes >= count; }, 30s);
    }
};

TEST_F(ListContactTest, LocalContactAnswersBothLevelsWithItsRecord) {
    mdl::ContactInfo record;
    record.company = L"Acme";
    mdl::LocalListContact contact(&services, mdl::RemoteId(sip::NameAddr("<sip:x@h>"), false),
                                  record, L"local-7");
    EXPECT_EQ(contact.GetId(), L"local-7");
    for (const Level level : {kBasic, kFull}) {
        ASSERT_NE(contact.GetContactInfo(level), nullptr) << level;
        EXPECT_EQ(contact.GetContactInfo(level)->company, L"Acme");
    }
    // Values that are neither of the two levels get null, although the contact does hold a record.
    EXPECT_EQ(contact.GetContactInfo(static_cast<Level>(0)), nullptr);
    EXPECT_EQ(contact.GetContactInfo(static_cast<Level>(3)), nullptr);
    EXPECT_EQ(lab.JournalEntries().size(), 0u);
}

// A local entry keeps its record packed until asked: the record's name names it before and after,
// and once asked the record is the same one at every asking (callers hold it until a change).
TEST_F(ListContactTest, LocalContactIsNamedByItsRecordBeforeAndAfterItIsAskedFor) {
    mdl::ContactInfo record;
    record.fullName = L"Carol Cox";
    record.workNumbers = {{L"+46 8 555 00017", L"desk"}};
    // The address has no display name, so the name checked below can come only from the record.
    const mdl::RemoteId nameless(sip::NameAddr("<sip:+46855500017@h;user=phone>"), false);
    mdl::LocalListContact contact(&services, nameless, record, L"local-8");
    EXPECT_EQ(contact.GetDisplayName(), L"Carol Cox");
    const mdl::ContactInfo* asked = contact.GetContactInfo(kBasic);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->fullName, L"Carol Cox");
    ASSERT_EQ(asked->workNumbers.size(), 1u);
    EXPECT_EQ(asked->workNumbers[0].label, L"desk");
    // Compares pointers, not contents: asking for the other level must not unpack a second record
    // and leave the first pointer stale.
    EXPECT_EQ(contact.GetContactInfo(kFull), asked);
    EXPECT_EQ(contact.GetDisplayName(), L"Carol Cox");
    // A copy of the contact has the record as well, whichever of the two was asked first.
    const mdl::LocalListContact unasked(&services, nameless, record, L"local-9");
    // The copy is a plain mdl::Contact and has none of the list contact's overrides, so the record
    // must come across during the copying itself.
    const mdl::Contact copy(unasked);
    EXPECT_EQ(copy.GetDisplayName(), L"Carol Cox");
}

// The presence card's record: the e-mail, organisation and department fields fill those of the
// record, numbered fields become its custom fields, other vCard fields (the name a search
// matched) none.
TEST_F(ListContactTest, ThePresenceCardsNamedFieldsFillTheRecord) {
    mdl::PidfContents document;
    document.NewData();
    for (const auto& [id, value] :
         std::map<std::wstring, std::wstring>{{L"vCard:EMAIL", L"bob@lab.example"},
                                              {L"vCard:Orgname", L"Dialcraft Lab"},
                                              {L"vCard:Orgunit", L"Testing"},
                                              {L"vCard:FN", L"Bob Baker"},
                                              {L"7", L"Room 4.12"}}) {
        mdl::PidfField field;
        field.SetId(id);
        field.SetValue(value);
        document.AddField(id, field);
    }
    bob->SetDocument(&document);
    const auto contact = Remote();
    const mdl::ContactInfo* basic = contact->GetContactInfo(kBasic);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->email, L"bob@lab.example");
    EXPECT_EQ(basic->company, L"Dialcraft Lab");
    EXPECT_EQ(basic->department, L"Testing");
    // Five fields went in: three filled members of the record and the FN field was dropped, which
    // leaves only the one numbered 7.
    ASSERT_EQ(basic->fields.size(), 1u);
    EXPECT_EQ(basic->fields[0].id, L"orlisk:field7");
    EXPECT_EQ(basic->fields[0].value, L"Room 4.12");
}

TEST_F(ListContactTest, RemoteContactGoesFromPresenceCardToCard) {
    Publish(*bob, Card("bob"), "", L"Room 4.12");
    auto contact = Remote();
    EXPECT_EQ(contact->GetId(), L"sip:bob@lab.example");
    EXPECT_EQ(contact->GetVcardUrl(), Card("bob"));
    EXPECT_EQ(contact->GetDisplayName(), L"Bob Baker");
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });

    const mdl::ContactInfo* basic = contact->GetContactInfo(kBasic);
    ASSERT_NE(basic, nullptr);
    ASSERT_EQ(basic->fields.size(), 1u);
    EXPECT_EQ(basic->fields[0].id, L"orlisk:field3");
    EXPECT_EQ(basic->fields[0].value, L"Room 4.12");
    EXPECT_EQ(contact->GetRecordState(), mdl::ListContact::kBasicKnown);
    EXPECT_EQ(changes, 0) << "the basic record is not announced";

    EXPECT_EQ(contact->GetContactInfo(kFull), nullptr) << "the card is fetched";
    // Asking again while the fetch runs must not start another one; the single journal entry below
    // shows that.
    EXPECT_EQ(contact->GetContactInfo(kFull), nullptr);
    ASSERT_TRUE(AwaitChanges(changes, 1));
    EXPECT_EQ(lab.JournalEntriesUnder("/dialcraft/card/bob").size(), 1u);
    const mdl::ContactInfo* full = contact->GetContactInfo(kFull);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->givenName, L"Bob");
    // The card's record takes the place of the basic one, so the earlier basic pointer is not used
    // from here on.
    EXPECT_EQ(contact->GetContactInfo(kBasic), full) << "the card's record answers both levels";
    EXPECT_EQ(cache.vcards.count({L"bob@lab.example", Card("bob")}), 1u)
        << "filed under the entry id without its scheme";
}

TEST_F(ListContactTest, CachedCardWaitsForItsPicture) {
    // Files a card under bob's entry id and the very address published below, since both make up
    // the cache key. The card holds nothing but a picture address, so the picture is all that is
    // left to fetch.
    cache.StoreVcard(L"bob@lab.example", Card("alice"),
                     R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
                       xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#"><rdf:Description>
                       <vCard:PHOTO rdf:resource=")" +
                         orlisk::ToNarrowString(lab.BaseUrlW()) +
                         R"(/dialcraft/photo/alice.png"/></rdf:Description></rdf:RDF>)");
    Publish(*bob, Card("alice"));
    auto contact = Remote();
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    // An individual contact hands out such a card at once without its picture; a list contact
    // holds it back, so the first announcement brings both.
    EXPECT_EQ(contact->GetContactInfo(kFull), nullptr) << "the picture is not cached";
    ASSERT_TRUE(AwaitChanges(changes, 1));
    const mdl::ContactInfo* record = contact->GetContactInfo(kFull);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->photoData.empty());
    EXPECT_TRUE(lab.JournalEntriesUnder("/dialcraft/card").empty()) << "the card came cached";
    EXPECT_EQ(cache.photos.size(), 1u);
}

TEST_F(ListContactTest, DocumentsMoveIdentityAndCardUntilTheEntryEnds) {
    Publish(*bob, Card("bob"));
    auto contact = Remote();
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    int ended = 0;
    const boost::signals2::scoped_connection endedConnection =
        contact->ConnectEntryEnded([&] { ++ended; });

    // Publishing an equal document neither announces a change nor causes a request.
    Publish(*bob, Card("bob"));
    EXPECT_EQ(changes, 0) << "same identity, name and card";
    EXPECT_TRUE(lab.JournalEntries().empty());

    // A telephone preferred URI lands on the account's domain and supplies the number.
    Publish(*bob, Card("bob"), "tel:+4681002");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(contact->GetRemoteId().GetPhoneNumber(), L"+4681002");
    // The number +4681002 is joined to pbx.example from the account's remote settings, not to the
    // lab.example of the entry.
    EXPECT_EQ(contact->GetRemoteId().GetAddress(), L"+4681002@pbx.example");
    EXPECT_EQ(contact->GetDisplayName(), L"Bob Baker");
    // The preferred URI moves only the contact's own identity; the entry stays known by the
    // address it was listed under.
    EXPECT_EQ(contact->GetEntryRemoteId().GetAddress(), L"bob@lab.example");

    // A new card address is fetched at once.
    Publish(*bob, Card("alice"), "tel:+4681002");
    // The address changes right away, while the record follows with the announcement awaited
    // below.
    EXPECT_EQ(contact->GetVcardUrl(), Card("alice"));
    ASSERT_TRUE(AwaitChanges(changes, 2));
    EXPECT_EQ(contact->GetContactInfo(kFull)->givenName, L"Alice");

    bob->FireSubscriptionSignal(481, L"gone");
    EXPECT_EQ(ended, 0) << "a server entry's end fires nothing";
    // The wait above promises at least two changes, not exactly two, so the count is noted here.
    // The next document differs in both card and number, so following either of them would show.
    const int before = changes;
    Publish(*bob, Card("bob"), "tel:+4699999");
    EXPECT_EQ(changes, before) << "no longer follows documents";
    EXPECT_EQ(contact->GetVcardUrl(), Card("alice"));
    EXPECT_NE(contact->GetContactInfo(kFull), nullptr) << "the record still serves";
}

TEST_F(ListContactTest, FailedCardChangesNothingAndIsFetchedAgain) {
    Publish(*bob, Card("nobody"));
    auto contact = Remote();
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact->ConnectChanged([&] { ++changes; });
    EXPECT_EQ(contact->GetContactInfo(kFull), nullptr);
    EXPECT_TRUE(loop.RunUntil(
        [&] {
            // Each pass of the loop asks again. Asks made during a fetch add no request, so a
            // second journal entry means that the first failure ended its fetch and did not block
            // another try.
            contact->GetContactInfo(kFull);
            return lab.JournalEntriesUnder("/dialcraft/card/nobody").size() == 2;
        },
        30s));
    EXPECT_EQ(changes, 0);
    // A failed card leaves no half-known state behind.
    EXPECT_EQ(contact->GetRecordState(), mdl::ListContact::kNothingKnown);
}

TEST_F(ListContactTest, DirectEntryNamesTheNumberFromTheLatestLookup) {
    std::vector<std::wstring> asked;
    auto owned = std::make_unique<ScriptedLookup>(&asked);
    // The contact is about to own the lookup, so this reference, good for as long as the contact
    // lives, is the test's only way to emit its signals.
    ScriptedLookup& lookup = *owned;
    const sip::NameAddr typed("<sip:0701234567@pbx.example;user=phone>");
    mdl::DirectEntryListContact contact(&services, mdl::RemoteId(typed, false), std::move(owned));
    EXPECT_EQ(contact.GetId(), L"directentry-id");
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact.ConnectChanged([&] { ++changes; });

    // Five digits are too few and change nothing. Six are enough: 123456 is looked up, and so is
    // the longer number after it. Each started lookup announces one change, which makes two.
    contact.LookupNumber(L"12345");
    EXPECT_TRUE(asked.empty()) << "too short to look up";
    EXPECT_EQ(changes, 0);
    contact.LookupNumber(L"123456");
    contact.LookupNumber(L"0701234567");
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"123456", L"0701234567"}));
    EXPECT_EQ(changes, 2);

    mdl::ContactInfo carol;
    carol.givenName = L"Carol";
    mdl::ContactInfo other;
    other.givenName = L"Other";
    // The latest query is 0701234567, so an answer for 123456 is ignored even though it carries a
    // record.
    lookup.result(L"123456", 1, {{L"a", other}});
    EXPECT_EQ(contact.GetContactInfo(kBasic), nullptr) << "an older query's answer";
    lookup.result(L"0701234567", 0, {});
    EXPECT_EQ(changes, 2) << "an empty answer leaves the lookup pending";
    // The empty answer did not use up the lookup, so this one is still accepted. Entries a and b
    // both match and a sorts first, which makes it Carol whatever the order they are listed in.
    lookup.result(L"0701234567", 2, {{L"b", other}, {L"a", carol}});
    EXPECT_EQ(changes, 3);
    ASSERT_NE(contact.GetContactInfo(kBasic), nullptr);
    EXPECT_EQ(contact.GetContactInfo(kBasic)->givenName, L"Carol") << "the smallest entry id";
    EXPECT_EQ(contact.GetContactInfo(kFull), nullptr) << "no presence, so no card";
    // The query is the right one, but its answer has already ended the lookup, so the failure is
    // ignored.
    lookup.failure(L"0701234567", L"late", 1);
    EXPECT_EQ(changes, 3) << "no lookup pending any more";

    contact.LookupNumber(L"0707654321");
    EXPECT_EQ(contact.GetContactInfo(kBasic), nullptr) << "dropped until the answer";
    // The new lookup brought the fourth change by dropping Carol's record, and this failure brings
    // the fifth.
    lookup.failure(L"0707654321", L"source off", 5);
    EXPECT_EQ(changes, 5);

    contact.SetNameAddr(sip::NameAddr("\"Dan\" <sip:dan@pbx.example>"));
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(contact.GetRemoteId().GetAddress(), L"dan@pbx.example");
    EXPECT_EQ(contact.GetNameAddr().uri().user(), "dan");
    // An address that cannot identify a party is refused with an exception, and the contact keeps
    // the identity it had.
    EXPECT_THROW(contact.SetNameAddr(sip::NameAddr("<urn:service:sos>")), std::invalid_argument);
    EXPECT_EQ(contact.GetRemoteId().GetAddress(), L"dan@pbx.example");

    int ended = 0;
    const boost::signals2::scoped_connection endedConnection =
        contact.ConnectEntryEnded([&] { ++ended; });
    // Unlike a remote entry, whose end fires nothing, a direct entry announces it.
    contact.OnSubscriptionSignal(0, L"");
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(lab.JournalEntries().empty());
}

TEST_F(ListContactTest, WatchedDialogsAreFollowedUntilTheyEnd) {
    mdl::LocalListContact contact(&services, mdl::RemoteId(sip::NameAddr("<sip:x@h>"), false), {},
                                  L"local-1");
    int changes = 0;
    const boost::signals2::scoped_connection changed =
        contact.ConnectDialogsChanged([&] { ++changes; });
    auto dialogs = std::make_shared<mdl::Dialogs>(sip::Uri("sip:x@h"));
    contact.SetDialogs(dialogs);
    EXPECT_EQ(changes, 1);
    // The contact hands out its dialogs as a weak pointer, so callers have to lock it and be ready
    // for null.
    EXPECT_EQ(contact.GetDialogs().lock(), dialogs);
    dialogs->OnTerminated(0, L"done");
    EXPECT_EQ(changes, 2);
    // The test still holds the dialogs, so an expired pointer here means that the contact let go
    // of them itself when they ended.
    EXPECT_TRUE(contact.GetDialogs().expired());
    dialogs->OnTerminated(0, L"again");
    EXPECT_EQ(changes, 2) << "no longer connected";

    auto next = std::make_shared<mdl::Dialogs>(sip::Uri("sip:x@h"));
    contact.SetDialogs(next);
    // An empty pointer is a valid way to stop watching. It counts as a change like any other:
    // setting next makes three and clearing it makes four.
    contact.SetDialogs(std::weak_ptr<mdl::Dialogs>());
    EXPECT_EQ(changes, 4);
    next->OnTerminated(0, L"after");
    EXPECT_EQ(changes, 4) << "the replaced dialogs are let go";
}

}  // namespace
