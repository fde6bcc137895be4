/*
 * Checks which texts, card address and change signals a contact gives for a remote party. The
 * tests run contacts over a real ContactServices object whose settings and card cache live in
 * memory, so each test decides what the server address, the cards and the lists of known names
 * hold. Table tests pass a RemoteId and an optional record through a contact and compare what
 * comes out. The remaining tests lead a contact or handle through a sequence of steps, often with
 * a running count of signals, so the order of their steps matters.
 */
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/contacts/contactservices.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/core/contactinfo.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"
#include "sipstack/message/sipmessage.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/memoryvcardcache.h"
#include "support/virtualeventloop.h"
#include "xml/parseexception.h"

using namespace std::chrono_literals;

namespace {

// Ends without a slash, because the expected addresses are made by appending a path that begins
// with one.
const std::wstring kServer = L"https://pbx.example.com:8443";

// An INVITE from `from` with the given extra header lines.
std::unique_ptr<sip::SipMessage> Invite(const std::string& from, const std::string& extra = "") {
    // `from` lands directly before ";tag=1", so it must be a whole name-address without a tag of
    // its own. `extra` is followed at once by Content-Length, so every header line in it has to
    // end with its own CRLF, or the two headers would run together.
    return sip::SipMessage::make(
        "INVITE sip:me@example.com SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1\r\n"
        "From: " +
        from + ";tag=1\r\nTo: <sip:me@example.com>\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\n" + extra +
        "Content-Length: 0\r\n\r\n");
}

// A contact whose record the test sets, as a card would.
struct RecordedContact final : mdl::Contact {
    using Contact::Contact;
    // Stores a copy, so a later change to the test's own record does not reach the contact.
    void Give(const mdl::ContactInfo& record) {
        SetRecord(std::make_shared<mdl::ContactInfo>(record));
    }
};

// Contacts over the account's real contact services, with no network: the server address comes
// from the settings, cards from the in-memory cache.
struct ContactTest : ::testing::Test {
    // Members are built from top to bottom and destroyed in reverse, and later ones are handed
    // earlier ones: account takes settings, and services takes account twice and the address of
    // cache. Moving services above them would hand it objects that do not exist yet.
    testsupport::VirtualEventLoop loop;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    testsupport::MemoryVcardCache cache;
    mdl::ContactServices services{account, account, &cache};

    // Runs after services has been built, so the tests rely on the address being picked up later
    // than construction.
    ContactTest() { settings.Seed(L"/server/address", kServer); }

    static mdl::RemoteId Asserted(const std::string& nameAddr) {
        // The false is the anonymous flag; the cases that pass true expect "Anonymous" for the
        // name.
        mdl::RemoteId id(sip::NameAddr(nameAddr.c_str()), false);
        id.SetAsserted(true);
        return id;
    }
};

// Pins the precedence of the name: an asserted name, then the record's full name, then the name
// the party gives itself, then its address. The anonymous flag overrides them all. The number is
// separate: a URI with user=phone yields "+46123", while sip:a@host yields an empty number, and
// GetNumberOrAddress then falls back to "a@host".
TEST_F(ContactTest, DisplayTextsFollowTheOneRule) {
    struct Case {
        const char* what;
        mdl::RemoteId id;
        std::wstring fullName;
        std::wstring displayName, number, numberOrAddress;
    };
    const mdl::RemoteId plain(sip::NameAddr("\"A\" <sip:+46123@host;user=phone>"), false);
    const mdl::RemoteId nameless(sip::NameAddr("<sip:bob@host>"), false);
    const mdl::RemoteId anonymous(sip::NameAddr("\"A\" <sip:+46123@host;user=phone>"), true);
    const Case cases[] = {
        {"asserted name beats the card", Asserted("\"A\" <sip:a@host>"), L"B", L"A", L"",
         L"a@host"},
        {"card beats an unasserted name", plain, L"B", L"B", L"+46123", L"+46123"},
        {"name without a card", plain, L"", L"A", L"+46123", L"+46123"},
        {"asserted without a name takes the card", Asserted("<sip:a@host>"), L"B", L"B", L"",
         L"a@host"},
        {"nothing but the address", nameless, L"", L"bob@host", L"", L"bob@host"},
        {"anonymous hides everything", anonymous, L"B", L"Anonymous", L"Anonymous", L"Anonymous"},
    };
    for (const Case& c : cases) {
        auto contact = std::make_shared<RecordedContact>(&services, c.id);
        // An empty fullName stands for no record at all, not for a record with an empty name.
        if (!c.fullName.empty()) {
            mdl::ContactInfo record;
            record.fullName = c.fullName;
            contact->Give(record);
        }
        // The texts are read through a handle, so its forwarding to the contact is tested along
        // with the rule.
        const mdl::IContact handle(contact);
        EXPECT_EQ(handle.GetDisplayName(), c.displayName) << c.what;
        EXPECT_EQ(handle.GetPhoneNumber(), c.number) << c.what;
        EXPECT_EQ(handle.GetNumberOrAddress(), c.numberOrAddress) << c.what;
    }
}

// A party who comes without a trusted name is named as the account's contact lists name the
// member with the same address or number; a name the party gives itself does not outweigh the
// lists, a trusted one does, and a member the lists let go names nobody.
TEST_F(ContactTest, APartyKnownToTheListsIsNamedByThem) {
    // A member can get its name from two places: bob has one in his name-address and an empty card
    // name, dana has it the other way round. Both must work as a source for the lists.
    const auto member = [this](const char* nameAddr, const std::wstring& cardName) {
        mdl::ContactInfo record;
        record.fullName = cardName;
        return std::make_shared<mdl::LocalListContact>(
            &services, mdl::RemoteId(sip::NameAddr(nameAddr), false), record, L"entry");
    };
    auto bob = member("\"Bob Baker\" <sip:bob@host>", L"");
    auto dana = member("<sip:+46855501007@host;user=phone>", L"Dana Dunn");
    auto gone = member("\"Gus Gone\" <sip:gus@host>", L"");
    services.GetKnownNames().Add(bob);
    services.GetKnownNames().Add(dana);
    services.GetKnownNames().Add(gone);
    // Drops the test's own pointer after the member was added. The last case then expects
    // "gus@host" and not "Gus Gone", so the known names must not keep a member alive. For the same
    // reason bob and dana have to stay in scope until the checks are done.
    gone.reset();
    struct Case {
        const char* what;
        mdl::RemoteId party;
        std::wstring cardName;
        std::wstring shown;
    };
    // The "by number" party is a tel URI while dana was added as a sip URI with a host, so that
    // match rests on the number +46855501007 and not on equal address texts.
    const Case cases[] = {
        {"by address", mdl::RemoteId(sip::NameAddr("<sip:bob@host>"), false), L"", L"Bob Baker"},
        {"over the name the caller gives",
         mdl::RemoteId(sip::NameAddr("\"The Bank\" <sip:bob@host>"), false), L"", L"Bob Baker"},
        {"by number", mdl::RemoteId(sip::NameAddr("<tel:+46855501007>"), false), L"", L"Dana Dunn"},
        {"an asserted name stands", Asserted("\"Robert\" <sip:bob@host>"), L"", L"Robert"},
        {"the party's card stands", mdl::RemoteId(sip::NameAddr("<sip:bob@host>"), false),
         L"Robert B.", L"Robert B."},
        {"withheld stays withheld", mdl::RemoteId(sip::NameAddr("<sip:bob@host>"), true), L"",
         L"Anonymous"},
        {"unknown: its own name", mdl::RemoteId(sip::NameAddr("\"Carl\" <sip:carl@host>"), false),
         L"", L"Carl"},
        {"unknown number", mdl::RemoteId(sip::NameAddr("<sip:+4670555@host;user=phone>"), false),
         L"", L"+4670555"},
        {"a member let go", mdl::RemoteId(sip::NameAddr("<sip:gus@host>"), false), L"",
         L"gus@host"},
    };
    for (const Case& c : cases) {
        auto contact = std::make_shared<RecordedContact>(&services, c.party);
        if (!c.cardName.empty()) {
            mdl::ContactInfo record;
            record.fullName = c.cardName;
            contact->Give(record);
        }
        EXPECT_EQ(mdl::IContact(contact).GetDisplayName(), c.shown) << c.what;
    }
    // bob is registered under the very address he is looked up by, and his name is unasserted with
    // no card name, so a lookup can lead back to himself and must still end in his own name.
    EXPECT_EQ(bob->GetDisplayName(), L"Bob Baker") << "a member names itself";
}

// A card address needs four things at once: an asserted identity, an address and not just a
// number, services, and a known server. Each check that expects an empty text takes one of them
// away.
TEST_F(ContactTest, OnlyAnAssertedAddressHasTheServersCard) {
    struct Case {
        const char* what;
        mdl::RemoteId id;
        bool withServices;
        std::wstring url;
    };
    // The id is percent-encoded, so "a+b@host" becomes "a%2Bb%40host"; a bare plus in a query is
    // commonly read as a space.
    const Case cases[] = {
        {"asserted address", Asserted("<sip:a+b@host>"), true,
         kServer + L"/dialcraft/getvcard?id=a%2Bb%40host"},
        {"unasserted", mdl::RemoteId(sip::NameAddr("<sip:alice@host>"), false), true, L""},
        {"asserted number only", Asserted("<tel:+46123>"), true, L""},
        {"no services", Asserted("<sip:alice@host>"), false, L""},
    };
    for (const Case& c : cases) {
        const mdl::Contact contact(c.withServices ? &services : nullptr, c.id);
        EXPECT_EQ(contact.GetVcardUrl(), c.url) << c.what;
    }
    // Empties the setting under the same services object that has just produced an address, so an
    // earlier value must not linger.
    settings.Seed(L"/server/address", L"");
    EXPECT_EQ(mdl::Contact(&services, Asserted("<sip:alice@host>")).GetVcardUrl(), L"")
        << "no server known";
}

TEST_F(ContactTest, MessagesUpdateTheIdentityUnlessAsserted) {
    const sip::NameAddr mallory("\"Mallory\" <sip:mallory@host>");
    mdl::IndividualContact contact(&services, mallory, mdl::RemoteId(mallory, false));
    int changes = 0;
    // Declared after the counter its callback writes to, so it disconnects before the counter goes
    // away.
    const boost::signals2::scoped_connection changed = contact.ConnectChanged([&] { ++changes; });
    EXPECT_EQ(contact.GetContactInfo(mdl::Contact::kFullInfo), nullptr);
    EXPECT_EQ(cache.vcards.reads, 0) << "no card address, nothing to look up";

    contact.UpdateFromMessage(*Invite("\"Mallory\" <sip:mallory@host>"));
    EXPECT_EQ(changes, 0) << "the same identity";

    // From still names Mallory, but the asserted header wins. Identity and referrer both arrive in
    // this message, and the count goes from 0 to 1, not to 2.
    contact.UpdateFromMessage(*Invite("\"Mallory\" <sip:mallory@host>",
                                      "P-Asserted-Identity: \"Carol\" <sip:carol@host>\r\n"
                                      "Referred-By: \"Bob\" <sip:bob@host>\r\n"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(contact.GetRemoteId().IsAsserted());
    EXPECT_EQ(contact.GetDisplayName(), L"Carol");
    EXPECT_EQ(contact.GetVcardUrl(), kServer + L"/dialcraft/getvcard?id=carol%40host");
    mdl::RemoteId referrer;
    ASSERT_TRUE(contact.GetReferredBy(referrer));
    EXPECT_EQ(referrer.GetDisplayName(), L"Bob");

    contact.UpdateFromMessage(*Invite("\"Dave\" <sip:dave@host>"));
    EXPECT_EQ(changes, 1) << "an unasserted identity does not replace an asserted one";
    EXPECT_EQ(contact.GetDisplayName(), L"Carol");

    // A urn in From ends in an exception, and the next line checks that the identity held before
    // it is untouched.
    EXPECT_THROW(contact.UpdateFromMessage(*Invite("<urn:service:sos>")), std::invalid_argument);
    EXPECT_EQ(contact.GetDisplayName(), L"Carol");
}

TEST_F(ContactTest, OnlyACalendarStateChangeIsAnnounced) {
    mdl::Contact contact(&services, mdl::RemoteId(sip::NameAddr("<sip:carol@host>"), false));
    int changes = 0;
    const boost::signals2::scoped_connection changed = contact.ConnectChanged([&] { ++changes; });
    contact.SetCalendarState(2);
    // Repeats the value already held; a signal for each call would make the count 2.
    contact.SetCalendarState(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(contact.GetCalendarState(), 2);
}

TEST_F(ContactTest, CopyKeepsTheIdentityAndSharesTheRecord) {
    RecordedContact original(&services, Asserted("\"Carol\" <sip:carol@host>"));
    mdl::ContactInfo record;
    record.company = L"Lab";
    original.Give(record);
    original.SetCalendarState(1);
    original.SetReferredBy(mdl::RemoteId(sip::NameAddr("<sip:bob@host>"), false));
    mdl::IndividualContact copy(sip::NameAddr("\"Caz\" <sip:carol@other>"), original);
    EXPECT_EQ(copy.GetRemoteId().GetAddress(), L"carol@other") << "the name-address refines it";
    EXPECT_EQ(copy.GetRemoteId().GetDisplayName(), L"Caz");
    // The address now reads carol@other, yet the card address must equal the original's, which
    // comes from carol@host. The card follows the asserted identity that was carried over, not the
    // refining name-address.
    EXPECT_EQ(copy.GetVcardUrl(), original.GetVcardUrl());
    EXPECT_EQ(copy.GetCalendarState(), 1);
    mdl::RemoteId referrer;
    EXPECT_TRUE(copy.GetReferredBy(referrer));
    // The record held, not the card the copy would look for.
    EXPECT_EQ(copy.Contact::GetContactInfo(mdl::Contact::kFullInfo),
              original.GetContactInfo(mdl::Contact::kFullInfo));
}

TEST_F(ContactTest, CachedCardAndPictureServeAtOnce) {
    const auto id = Asserted("<sip:alice@host>");
    const std::wstring url = kServer + L"/dialcraft/getvcard?id=alice%40host";
    cache.StoreVcard(L"alice@host", url,
                     R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
                       xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#">
                       <rdf:Description><vCard:N rdf:parseType="Resource">
                       <vCard:Given>Alice</vCard:Given></vCard:N>
                       <vCard:PHOTO rdf:resource="https://pbx.example.com:8443/a.png"/>
                       </rdf:Description></rdf:RDF>)");
    // kServer plus "/a.png" gives exactly the address in the card's PHOTO element, which ties the
    // stored picture to the card.
    cache.StorePhoto(L"alice@host", kServer + L"/a.png", "PNG");
    mdl::IndividualContact contact(&services, id.GetNameAddr(), id);
    mdl::ContactInfo* record = contact.GetContactInfo(mdl::Contact::kBasicInfo);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_EQ(record->photoData, "PNG");

    // The contact has already returned a record by now, but asking for kFullInfo must still meet
    // the broken card, and the parse error must reach the caller.
    cache.StoreVcard(L"alice@host", url, "<rdf:RDF><broken");
    EXPECT_THROW(contact.GetContactInfo(mdl::Contact::kFullInfo), XMLSAX::ParseException);
}

TEST_F(ContactTest, HandleFollowsItsContactAndAnnouncesAReplacementLater) {
    auto first = std::make_shared<mdl::Contact>(&services, Asserted("<sip:a@host>"));
    auto second = std::make_shared<mdl::Contact>(&services, Asserted("<sip:b@host>"));
    mdl::IContact handle(first);
    int changes = 0;
    int dialogChanges = 0;
    const boost::signals2::scoped_connection c1 = handle.ConnectChanged([&] { ++changes; });
    const boost::signals2::scoped_connection c2 =
        handle.ConnectDialogsChanged([&] { ++dialogChanges; });

    // No loop step is needed here: the contact's own signal is passed on inside the call, unlike
    // the announcement of a replacement below.
    first->SetCalendarState(1);
    EXPECT_EQ(changes, 1) << "the contact's own signal comes through";

    handle.SetContact(first);
    // Waits far longer than the announcement of a real replacement takes, so a late signal would
    // be seen.
    loop.AdvanceBy(100ms);
    EXPECT_EQ(changes, 1) << "the same contact again is no replacement";

    handle.SetContact(second);
    EXPECT_EQ(changes, 1) << "not inside the call that replaced it";
    // Brackets the delay: nothing after 5 ms, announced once 15 ms in all have passed. A delay
    // changed to 5 ms or less, or to more than 15 ms, breaks this test.
    loop.AdvanceBy(5ms);
    EXPECT_EQ(changes, 1);
    loop.AdvanceBy(10ms);
    EXPECT_EQ(changes, 2);
    // One replacement raises both signals, since the dialogs of the new contact may differ as
    // well.
    EXPECT_EQ(dialogChanges, 1);
    EXPECT_EQ(handle.RemoteIdRef().GetAddress(), L"b@host");

    first->SetCalendarState(2);
    EXPECT_EQ(changes, 2) << "the replaced contact no longer reaches the handle";
    second->SetCalendarState(2);
    EXPECT_EQ(changes, 3);

    {
        // The replacement leaves an announcement pending, and the closing brace destroys the
        // handle before the loop moves on.
        mdl::IContact shortLived(first);
        shortLived.SetContact(second);
    }
    loop.AdvanceBy(100ms);  // a destroyed handle's pending announcement never runs
    EXPECT_THROW(handle.SetContact(nullptr), std::invalid_argument);
}

}  // namespace
