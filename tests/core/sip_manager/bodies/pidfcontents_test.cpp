// Presence documents: registration, reading (RFC 3863, RFC 4479/4480 and the vendor's
// elements), writing, copying and hostile input.
#include "sip_manager/bodies/pidfcontents.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sipstack/message/contentsfactorybase.h"
#include "sipstack/message/parseexception.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

using testing::Encoded;
using testing::Received;
using testing::Unread;

constexpr std::string_view kType = "application/pidf+xml";

// Narrows character by character, which is right only for ASCII text such as namespace URIs.
std::string Ns(std::wstring_view uri) { return std::string(uri.begin(), uri.end()); }

// A document in the shape of RFC 4480's examples, with the vendor's person elements.
std::string Document(const std::string& inner) {
    // The prefixes dm, rpid, c, caps and tp are declared on the root, so the fragments passed in
    // can use them without declarations of their own. A fragment with another prefix has to
    // declare it itself, as the "unknown elements" case does.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\"\n"
           "    xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"\n"
           "    xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"\n"
           "    xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\"\n"
           "    xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\"\n"
           "    xmlns:tp=\"" +
           Ns(bodyns::kVendorPresence) +
           "\"\n"
           "    entity=\"sip:someone@example.com\">\n" +
           inner + "</presence>\n";
}

// The id is fixed, so calling this twice in one document gives two persons with the same id.
std::string Person(const std::string& inner) {
    return "<dm:person id=\"p1\">" + inner + "</dm:person>";
}

TEST(PidfContentsTest, IsBuiltFromAReceivedMessageByItsType) {
    EXPECT_TRUE(PidfContents::Init());
    EXPECT_NE(sip::ContentsFactoryBase::find(sip::Mime("application", "pidf+xml")), nullptr);
    const auto body = Received<PidfContents>(kType, Document(""));
    // Building the body from a message does not read it; asking for the entity below does.
    EXPECT_FALSE(body->isParsed());
    EXPECT_EQ(body->GetEntity(), sip::Uri("sip:someone@example.com"));
}

TEST(PidfContentsTest, UnreadBodyIsForwardedAsReceived) {
    // A tuple with nothing but an id would gain a status and capabilities if it were written from
    // the model, so equal text shows that the received bytes were handed on.
    const std::string text = Document("<tuple id=\"x\"/>");
    const auto body = Received<PidfContents>(kType, text);
    EXPECT_EQ(body->getBodyData(), text);
    EXPECT_FALSE(body->isParsed());
}

TEST(PidfContentsTest, ReadsTuplesDevicesAndPerson) {
    const auto body = Received<PidfContents>(
        kType,
        Document("<tuple id=\"t1\"><status><basic>open</basic></status>"
                 "<dm:deviceID>mac:8asd7d7d70</dm:deviceID>"
                 "<caps:servcaps><caps:audio>true</caps:audio>"
                 "<caps:methods><caps:supported><caps:MESSAGE/><caps:INVITE/></caps:supported></"
                 "caps:methods>"
                 "<caps:duplex><caps:supported><caps:half/></caps:supported></caps:duplex>"
                 "<caps:extensions><caps:supported><tp:sms/></caps:supported></caps:extensions>"
                 "<caps:description>desk phone</caps:description></caps:servcaps>"
                 "<contact priority=\"0.8\">sip:someone@pc.example.com</contact></tuple>"
                 "<dm:device id=\"pc122\"><rpid:user-input>idle</rpid:user-input>"
                 "<dm:deviceID>mac:8asd7d7d70</dm:deviceID></dm:device>" +
                 Person("<rpid:activities until=\"2026-12-14T08:00:00Z\" available=\"yes\">"
                        "<tp:activity>meeting</tp:activity></rpid:activities>"
                        "<dm:note xml:lang=\"en\">In a meeting</dm:note><tp:role>sales</tp:role>"
                        "<tp:exchange>busy</tp:exchange><c:card>http://example.com/card</c:card>"
                        "<c:icon>http://example.com/icon.png</c:icon>"
                        "<tp:collaboration capability=\"screen\">true</tp:collaboration>"
                        "<tp:calendar-event start-time=\"10:00\" busy-type=\"tentative\"/>"
                        "<tp:futurePresenceAccess>allowed</tp:futurePresenceAccess>"
                        "<tp:preferred-uri>sip:+4611@example.com;user=phone</tp:preferred-uri>"
                        "<tp:contactStatus>friend</tp:contactStatus>"
                        "<tp:update type=\"note\"/><tp:update type=\"activity\"/>")));
    // GetData has the body read and comes before the tuple and device maps are looked at, here and
    // in the cases below.
    const PidfData* data = body->GetData();
    // An assertion, not an expectation, because the pointer is followed all through the rest of
    // the test.
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(body->GetTuples().size(), 1u);
    const PidfTuple& tuple = body->GetTuples().at(L"t1");
    bool flag = false;
    int duplex = -1;
    std::wstring text;
    sip::Uri uri;
    // The getter stands left of &&, so it has filled the flag before the flag is tested; the
    // result requires the member to be both present and true.
    EXPECT_TRUE(tuple.GetOpen(flag) && flag);
    EXPECT_TRUE(tuple.GetAudio(flag) && flag);
    // Messaging has no element of its own: it follows from caps:MESSAGE among the supported
    // methods, as SMS follows from tp:sms among the extensions.
    EXPECT_TRUE(tuple.GetMessaging(flag) && flag);
    EXPECT_TRUE(tuple.GetSms(flag) && flag);
    EXPECT_TRUE(tuple.GetDuplex(duplex));
    // The mode element becomes a number: caps:half reads as 1 here, caps:send-only as 3 in a later
    // case, and 2 is written as caps:receive-only.
    EXPECT_EQ(duplex, 1);
    EXPECT_TRUE(tuple.GetDeviceId(text));
    EXPECT_EQ(text, L"mac:8asd7d7d70");
    EXPECT_TRUE(tuple.GetDescription(text));
    EXPECT_EQ(text, L"desk phone");
    EXPECT_TRUE(tuple.GetContact(uri));
    // The priority attribute of the contact does not become part of the URI.
    EXPECT_EQ(uri, sip::Uri("sip:someone@pc.example.com"));
    const PidfDevice& device = body->GetDevices().at(L"pc122");
    EXPECT_TRUE(device.GetIdle(flag) && flag);
    EXPECT_TRUE(device.GetDeviceId(text));
    EXPECT_EQ(text, L"mac:8asd7d7d70");

    // Takes the getter as a member pointer and starts with a fresh string for each call, so a text
    // left by an earlier getter cannot satisfy a later check.
    const auto expectText = [&](bool (PidfData::*get)(std::wstring&) const, const wchar_t* want) {
        std::wstring value;
        EXPECT_TRUE((data->*get)(value));
        EXPECT_EQ(value, want);
    };
    expectText(&PidfData::GetActivity, L"meeting");
    // Until and available are attributes of rpid:activities, while the activity itself is the text
    // of an element inside it.
    expectText(&PidfData::GetUntil, L"2026-12-14T08:00:00Z");
    expectText(&PidfData::GetAvailable, L"yes");
    expectText(&PidfData::GetNote, L"In a meeting");
    expectText(&PidfData::GetRole, L"sales");
    expectText(&PidfData::GetExchange, L"busy");
    expectText(&PidfData::GetCard, L"http://example.com/card");
    expectText(&PidfData::GetIcon, L"http://example.com/icon.png");
    expectText(&PidfData::GetCollaborationCapability, L"screen");
    expectText(&PidfData::GetFuturePresenceAccess, L"allowed");
    expectText(&PidfData::GetContactStatus, L"friend");
    EXPECT_TRUE(data->IsCollaboration());
    PidfData::CalendarEvent event;
    EXPECT_TRUE(data->GetCalendarEvent(event));
    EXPECT_EQ(event, PidfData::CalendarEvent(L"10:00", L"tentative"));
    EXPECT_TRUE(data->GetPreferredUri(uri));
    EXPECT_EQ(uri, sip::Uri("sip:+4611@example.com;user=phone"));
    EXPECT_TRUE(data->GetNoteUpdatable(flag) && flag);
    EXPECT_TRUE(data->GetActivityUpdatable(flag) && flag);
    // Each tp:update element names one thing that may be updated. There is none for the role, so
    // that flag is absent rather than false.
    EXPECT_FALSE(data->GetRoleUpdatable(flag));
    // The person carries neither tp:inlist nor tp:type, and in that case it reads as addable.
    EXPECT_TRUE(data->GetAddable(flag) && flag);
}

// Flags of the person data: addable, editable, removable, inList; -1 when absent.
struct Flags {
    int addable, editable, removable, inList;
};

// The bool and the -1 meet as int in the conditional, so the result is 1, 0 or -1 and an absent
// flag stays distinct from a false one.
int FlagOf(bool (PidfData::*get)(bool&) const, const PidfData& data) {
    bool value = false;
    return (data.*get)(value) ? value : -1;
}

// The check receives a body that has not been read, so it has to make the call that reads it
// before it looks at tuples or devices.
struct ReadCase {
    const char* name;
    std::string inner;
    std::function<void(PidfContents&)> check;
};

void ExpectFlags(PidfContents& body, Flags want) {
    const PidfData* data = body.GetData();
    // A fatal assertion needs a void function and leaves only this one; the calling check goes on
    // after it.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(FlagOf(&PidfData::GetAddable, *data), want.addable);
    EXPECT_EQ(FlagOf(&PidfData::GetEditable, *data), want.editable);
    EXPECT_EQ(FlagOf(&PidfData::GetRemovable, *data), want.removable);
    EXPECT_EQ(FlagOf(&PidfData::GetInList, *data), want.inList);
}

// The placeholder comes back both without a person and without a note, because a getter for an
// absent member does not touch its argument. An empty note is therefore told apart from a missing
// one.
std::wstring Note(PidfContents& body) {
    std::wstring note = L"(absent)";
    if (body.GetData()) body.GetData()->GetNote(note);
    return note;
}

TEST(PidfContentsTest, ReadsEachCase) {
    // Each fragment is placed between the presence tags. Notes are trimmed one by one and joined
    // with nothing between them, so "  Busy \n" and "today" give "Busytoday"; a note inside a
    // tuple is appended to the person's in the same way, "a" and "b" giving "ab".
    const ReadCase cases[] = {
        {"tuple without person",
         "<tuple id=\"t1\"><status><basic>open</basic></status>"
         "<caps:servcaps><caps:audio>true</caps:audio><caps:methods><caps:supported><caps:MESSAGE/>"
         "</caps:supported></caps:methods></caps:servcaps></tuple>",
         [](PidfContents& body) {
             // A null person does not mean an empty document: the tuple is still there.
             EXPECT_EQ(body.GetData(), nullptr);
             ASSERT_EQ(body.GetTuples().count(L"t1"), 1u);
             bool messaging = false;
             EXPECT_TRUE(body.GetTuples().at(L"t1").GetMessaging(messaging) && messaging);
         }},
        {"tuple without id", "<tuple><status><basic>open</basic></status></tuple>",
         [](PidfContents& body) {
             EXPECT_EQ(body.GetData(), nullptr);
             // The id is the key of the map, so a tuple without one is dropped and raises no
             // error.
             EXPECT_TRUE(body.GetTuples().empty());
         }},
        {"repeated tuple id keeps the first",
         "<tuple id=\"t\"><status><basic>open</basic></status></tuple>"
         "<tuple id=\"t\"><status><basic>closed</basic></status></tuple>",
         [](PidfContents& body) {
             // Called only to have the body read. Of two tuples with one id the first stays, so
             // the result is open; with two persons it is the other way round and the last one
             // wins.
             body.GetData();
             bool open = false;
             EXPECT_TRUE(body.GetTuples().at(L"t").GetOpen(open) && open);
         }},
        {"notes are trimmed and joined",
         Person("<dm:note>  Busy \n</dm:note><dm:note>today</dm:note>"),
         [](PidfContents& body) { EXPECT_EQ(Note(body), L"Busytoday"); }},
        {"a tuple's note joins the person's",
         Person("<dm:note>a</dm:note>") + "<tuple id=\"t\"><dm:note>b</dm:note></tuple>",
         [](PidfContents& body) { EXPECT_EQ(Note(body), L"ab"); }},
        {"untilnextworkingday",
         Person("<rpid:activities until=\"untilnextworkingday\"><tp:activity>away</tp:activity>"
                "</rpid:activities>"),
         [](PidfContents& body) {
             std::wstring until, activity;
             EXPECT_TRUE(body.GetData()->GetUntil(until));
             // The word is kept as plain text in until and is not turned into a date.
             EXPECT_EQ(until, L"untilnextworkingday");
             EXPECT_TRUE(body.GetData()->GetActivity(activity));
             EXPECT_EQ(activity, L"away");
         }},
        {"activities outside the person",
         Person("") + "<rpid:activities until=\"x\" available=\"y\"><tp:activity>away</tp:activity>"
                      "</rpid:activities>",
         [](PidfContents& body) {
             std::wstring text;
             // The attributes count only on activities inside the person, yet the activity element
             // is taken wherever it stands. The data exists because an empty person comes first.
             EXPECT_FALSE(body.GetData()->GetUntil(text));
             EXPECT_FALSE(body.GetData()->GetAvailable(text));
             EXPECT_TRUE(body.GetData()->GetActivity(text));
         }},
        {"prefixed available is another attribute",
         Person("<rpid:activities tp:available=\"yes\"/>"),
         [](PidfContents& body) {
             std::wstring text;
             // An attribute without a prefix belongs to no namespace, so tp:available has a
             // different name from available and is not read.
             EXPECT_FALSE(body.GetData()->GetAvailable(text));
         }},
        {"inlist SHORTCUT", Person("<tp:inlist>SHORTCUT</tp:inlist>"),
         [](PidfContents& body) {
             // The numbers stand for addable, editable, removable and in list. Someone already in
             // the list cannot be added again, hence 0 and 1 at the two ends.
             ExpectFlags(body, {0, 0, 1, 1});
         }},
        {"inlist PERSONAL", Person("<tp:inlist>PERSONAL</tp:inlist>"),
         [](PidfContents& body) {
             // Differs from SHORTCUT only in the second number: a personal entry can be edited.
             ExpectFlags(body, {0, 1, 1, 1});
         }},
        {"type PERSONAL not in list", Person("<tp:type inlist=\"false\">PERSONAL</tp:type>"),
         [](PidfContents& body) {
             // With tp:type the inlist attribute decides the outer two numbers: false gives
             // addable 1 and in list 0, and true in the next case swaps them.
             ExpectFlags(body, {1, 1, 1, 0});
         }},
        {"type PERSONAL in list", Person("<tp:type inlist=\"true\">PERSONAL</tp:type>"),
         [](PidfContents& body) {
             ExpectFlags(body, {0, 1, 1, 1});
         }},
        {"type DIRECTORY overrides an earlier inlist",
         Person("<tp:inlist>SHORTCUT</tp:inlist><tp:type>DIRECTORY</tp:type>"),
         [](PidfContents& body) {
             // SHORTCUT alone gives 0, 0, 1, 1. The type that follows has no inlist attribute and
             // turns the outer two into addable 1 and in list 0.
             ExpectFlags(body, {1, 0, 1, 0});
         }},
        {"inlist after type is ignored",
         Person("<tp:type>INHERITED</tp:type><tp:inlist>PERSONAL</tp:inlist>"),
         [](PidfContents& body) {
             // PERSONAL alone would give 0, 1, 1, 1. The two -1 show that nothing of it was
             // applied once a type had been read.
             ExpectFlags(body, {0, -1, -1, 0});
         }},
        {"type EXTERNAL changes nothing", Person("<tp:type inlist=\"true\">EXTERNAL</tp:type>"),
         [](PidfContents& body) {
             // The person counts as in the list but stays addable, unlike PERSONAL with the same
             // attribute, and editable and removable are never set.
             ExpectFlags(body, {1, -1, -1, 1});
         }},
        {"field with ranges",
         Person("<tp:field id=\"name\" m=\"0-3,a-b\">John</tp:field>"
                "<tp:field id=\"mail\" m=\" 2 - 5 ,7,9-x,10-12\">j@example.com</tp:field>"),
         [](PidfContents& body) {
             // GetFields has the body read as well, so no GetData call is needed first.
             auto& fields = body.GetFields();
             ASSERT_EQ(fields.size(), 2u);
             std::wstring value;
             std::vector<PidfField::Range> ranges;
             fields.at(L"name").GetValue(value);
             fields.at(L"name").GetRanges(ranges);
             EXPECT_EQ(value, L"John");
             // Only 0-3 is a range of numbers; a-b is dropped without an error and without losing
             // the range before it.
             EXPECT_EQ(ranges, (std::vector<PidfField::Range>{{0, 3}}));
             // Emptied so that the next check holds whether GetRanges replaces the vector or adds
             // to it.
             ranges.clear();
             fields.at(L"mail").GetRanges(ranges);
             // Blanks around the numbers are allowed, so " 2 - 5 " gives 2 to 5. The single 7 and
             // 9-x are skipped, and reading goes on to 10-12.
             EXPECT_EQ(ranges, (std::vector<PidfField::Range>{{2, 5}, {10, 12}}));
         }},
        {"second person replaces the first",
         Person("<dm:note>first</dm:note><tp:role>r</tp:role>") +
             Person("<dm:note>second</dm:note>"),
         [](PidfContents& body) {
             std::wstring role;
             // The second person starts afresh: the notes are not joined to "firstsecond", and the
             // role of the first is gone.
             EXPECT_EQ(Note(body), L"second");
             EXPECT_FALSE(body.GetData()->GetRole(role));
         }},
        {"unknown elements and their text are ignored",
         Person("<x:mood xmlns:x=\"urn:example:other\"><x:note>sad</x:note></x:mood>"
                "<dm:note>ok</dm:note><tp:unknown>zzz</tp:unknown>"),
         [](PidfContents& body) { EXPECT_EQ(Note(body), L"ok"); }},
        {"device without id is dropped, user-input keeps no device",
         "<dm:device><rpid:user-input>idle</rpid:user-input></dm:device>"
         "<dm:device id=\"d\"><rpid:user-input>active</rpid:user-input></dm:device>",
         [](PidfContents& body) {
             body.GetData();
             ASSERT_EQ(body.GetDevices().size(), 1u);
             // Starts as true so that the false below must come from the getter. The "idle" of the
             // device without an id must not reach device "d" either.
             bool idle = true;
             EXPECT_TRUE(body.GetDevices().at(L"d").GetIdle(idle));
             EXPECT_FALSE(idle);
         }},
        {"duplex modes need caps:duplex",
         "<tuple id=\"a\"><caps:servcaps><caps:duplex><caps:supported><caps:send-only/>"
         "</caps:supported></caps:duplex></caps:servcaps></tuple>"
         "<tuple id=\"b\"><caps:servcaps><caps:methods><caps:supported><caps:full/>"
         "</caps:supported></caps:methods></caps:servcaps></tuple>",
         [](PidfContents& body) {
             body.GetData();
             int mode = -1;
             EXPECT_TRUE(body.GetTuples().at(L"a").GetDuplex(mode));
             // caps:send-only reads as 3.
             EXPECT_EQ(mode, 3);
             // caps:full is a mode name, but here it stands under caps:methods, so the tuple gets
             // no duplex mode at all.
             EXPECT_FALSE(body.GetTuples().at(L"b").GetDuplex(mode));
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new body from its own message, so nothing read in one case can reach
        // the next.
        auto body = Received<PidfContents>(kType, Document(c.inner));
        c.check(*body);
    }
}

TEST(PidfContentsTest, RefusesHostileAndBrokenDocuments) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string full = Document(Person("<dm:note>n</dm:note>"));
    // The last two cases declare entities. One points to a local file, whose contents must not end
    // up in the document. In the other each level repeats the one below 16 times, so e stands for
    // 65536 copies of a and the note for 262144; the read has to end with an error instead of
    // building that text.
    const Case cases[] = {
        {"empty", ""},
        {"truncated", full.substr(0, full.size() / 2)},
        {"not xml", "Messages-Waiting: yes\r\n"},
        {"mismatched tags",
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\"><tuple></presence>"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\">&x;</presence>"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
         "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\"><dm:person "
         "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"><dm:note>&e;&e;&e;&e;</dm:note>"
         "</dm:person></presence>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = Unread<PidfContents>(c.text);
        EXPECT_THROW(body.GetData(), PidfContents::ParseException);
        // A failed read is not repeated; what was read stays.
        EXPECT_NO_THROW(body.GetData());
    }
}

TEST(PidfContentsTest, BadUrisEndTheRead) {
    auto preferred = Received<PidfContents>(
        kType, Document(Person("<tp:preferred-uri>plain words here</tp:preferred-uri>")));
    // Caught by hand because the message is checked too. A bad preferred URI is reported as an XML
    // error with a fixed text, whereas a bad entity or contact below lets the SIP parser's own
    // exception through, so callers meet two kinds.
    try {
        preferred->GetData();
        ADD_FAILURE() << "no error";
    } catch (const XMLSAX::ParseException& e) {
        EXPECT_STREQ(e.what(), "Invalid uri");
    }
    auto entity = Received<PidfContents>(
        kType, "<presence xmlns=\"urn:ietf:params:xml:ns:pidf\" entity=\"no uri\"/>");
    EXPECT_THROW(entity->GetData(), sip::ParseException);
    auto contact = Received<PidfContents>(
        kType, Document("<tuple id=\"t\"><contact>sip:a@b c</contact></tuple>"));
    EXPECT_THROW(contact->GetData(), sip::ParseException);
}

TEST(PidfContentsTest, CopiesAreIndependent) {
    auto received = Received<PidfContents>(
        kType, Document("<tuple id=\"t\"/>" + Person("<dm:note>n</dm:note><tp:field id=\"f\">v"
                                                     "</tp:field>")));
    // Read first, so that the copy is made from the model and the comparisons below cover its
    // parts.
    received->GetData();
    PidfContents copy(*received);
    EXPECT_EQ(*copy.GetData(), *received->GetData());
    EXPECT_EQ(copy.GetTuples(), received->GetTuples());
    EXPECT_EQ(copy.GetFields(), received->GetFields());
    // The copy must own its person data: if the pointer were shared, this note would show up in
    // the source as well.
    copy.GetData()->SetNote(L"changed");
    EXPECT_EQ(Note(*received), L"n");
    const auto cloned = received->clone();
    EXPECT_EQ(Note(dynamic_cast<PidfContents&>(*cloned)), L"n");
    PidfContents empty;
    // Copying has to allow for a document without a person and must keep it that way, not create
    // empty data.
    EXPECT_EQ(PidfContents(empty).GetData(), nullptr);
}

TEST(PidfContentsTest, AbsentMembersLeaveTheOutputAlone) {
    PidfData data;
    std::wstring text = L"mine";
    bool flag = true;
    EXPECT_FALSE(data.GetNote(text));
    EXPECT_FALSE(data.GetInList(flag));
    EXPECT_EQ(text, L"mine");
    EXPECT_TRUE(flag);
    // The first append finds no note and acts like a set; the second adds its text directly,
    // giving "xy".
    data.AppendNote(L"x");
    data.AppendNote(L"y");
    EXPECT_TRUE(data.GetNote(text));
    EXPECT_EQ(text, L"xy");
    EXPECT_FALSE(data.IsCollaboration());
}

// This is the writer's own declaration. It has no encoding attribute, unlike the one in Document,
// which lets the last test tell written text from received text.
const std::string kDeclaration = "<?xml version=\"1.0\"?>\n";
const std::string kPresenceStart =
    "<presence entity=\"sip:alice@example.com\" xmlns=\"urn:ietf:params:xml:ns:pidf\">";
// The writer puts this fixed list into each tuple, even the bare one for which no capability was
// set.
const std::string kMethods =
    "<caps:methods><caps:supported><caps:MESSAGE/><caps:INVITE/><caps:BYE/><caps:CANCEL/>"
    "<caps:ACK/><caps:REFER/></caps:supported></caps:methods>";
// A namespace is declared on the outermost element that uses its prefix, after that element's
// other attributes. The comparison is byte for byte, so the expected texts have to add these
// pieces at exactly those places.
const std::string kCapsNs = " xmlns:caps=\"urn:ietf:params:xml:ns:pidf:caps\"";
const std::string kDmNs = " xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"";
const std::string kRpidNs = " xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"";
const std::string kTpNs = " xmlns:tp=\"http://www.orlisk.com/orlisk-presence\"";

struct WriteCase {
    const char* name;
    std::function<void(PidfContents&)> build;
    std::string expected;  // between the presence tags
};

TEST(PidfContentsTest, WritesByteForByte) {
    // Without a note an empty dm:note is still written, while other unset members leave no element
    // behind. In text &, < and > are escaped, but quotation marks, as in the role, stay as they
    // are.
    const WriteCase cases[] = {
        {"note only", [](PidfContents& d) { d.NewData()->SetNote(L"Back at 3 & <later>"); },
         "<dm:person id=\"1\"" + kDmNs +
             "><dm:note>Back at 3 &amp; &lt;later&gt;</dm:note>"
             "</dm:person>"},
        {"no note", [](PidfContents& d) { d.NewData(); },
         "<dm:person id=\"1\"" + kDmNs + "><dm:note></dm:note></dm:person>"},
        {"activity until next working day and role",
         [](PidfContents& d) {
             PidfData* data = d.NewData();
             data->SetActivity(L"vacation");
             // This one word is not written as the value of until; it becomes an attribute of its
             // own with the value "true".
             data->SetUntil(L"untilnextworkingday");
             data->SetAvailable(L"whatever");
             data->SetRole(L"\"boss\"");
         },
         "<dm:person id=\"1\"" + kDmNs +
             "><dm:note></dm:note><rpid:activities "
             "orlisk-presence:available=\"availability\" untilnextworkingday=\"true\"" +
             kRpidNs + "><tp:activity" + kTpNs +
             ">vacation</tp:activity></rpid:activities><tp:role" + kTpNs +
             ">\"boss\"</tp:role></dm:person>"},
        {"activity until a time",
         [](PidfContents& d) {
             PidfData* data = d.NewData();
             data->SetActivity(L"lunch");
             data->SetUntil(L"2026-12-13T13:00:00Z");
             // An empty role is written like an absent one, with no tp:role element.
             data->SetRole(L"");
         },
         "<dm:person id=\"1\"" + kDmNs +
             "><dm:note></dm:note><rpid:activities "
             "until=\"2026-12-13T13:00:00Z\"" +
             kRpidNs + "><tp:activity" + kTpNs +
             ">lunch</tp:activity></rpid:activities></dm:person>"},
        {"bare tuple", [](PidfContents& d) { d.AddTuple(L"t", PidfTuple(L"t")); },
         "<tuple id=\"t\"><status/><caps:servcaps" + kCapsNs + ">" + kMethods +
             "</caps:servcaps></tuple>"},
        {"full tuple and devices",
         [](PidfContents& d) {
             PidfTuple tuple(L"t1");
             tuple.SetOpen(false);
             tuple.SetDeviceId(L"dev1");
             // Mode 2 is written as caps:receive-only. The bare tuple above has no mode and gets
             // no caps:duplex.
             tuple.SetDuplex(2);
             tuple.SetAudio(true);
             tuple.SetDescription(L"soft");
             tuple.SetContact(sip::Uri("sip:alice@192.0.2.4;transport=tls"));
             d.AddTuple(L"t1", tuple);
             PidfDevice device(L"d1");
             device.SetDeviceId(L"dev1");
             device.SetIdle(true);
             d.AddDevice(L"d1", device);
             // This device has no device id, and the writer leaves it out: the expected text holds
             // d1 alone, although d0 has an idle state.
             PidfDevice unnamed(L"d0");
             unnamed.SetIdle(false);
             d.AddDevice(L"d0", unnamed);
         },
         "<tuple id=\"t1\"><status><basic>closed</basic></status><dm:deviceID" + kDmNs +
             ">dev1</dm:deviceID><caps:servcaps" + kCapsNs + ">" + kMethods +
             "<caps:duplex><caps:supported><caps:receive-only/></caps:supported></caps:duplex>"
             "<caps:audio>true</caps:audio><caps:description>soft</caps:description></"
             "caps:servcaps>"
             "<contact>sip:alice@192.0.2.4;transport=tls</contact></tuple>"
             "<dm:device id=\"d1\"" +
             kDmNs + "><dm:deviceID>dev1</dm:deviceID><rpid:user-input" + kRpidNs +
             ">idle</rpid:user-input></dm:device>"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        PidfContents document;
        document.SetEntity(sip::Uri("sip:alice@example.com"));
        c.build(document);
        // The expected text of a case covers only what lies between the presence tags; the
        // declaration and the start tag with the entity set above are the same for all of them.
        EXPECT_EQ(Encoded(document), kDeclaration + kPresenceStart + c.expected + "</presence>");
    }
}

TEST(PidfContentsTest, ReadsItsOwnOutputBack) {
    PidfContents document;
    document.SetEntity(sip::Uri("sip:alice@example.com"));
    PidfData* data = document.NewData();
    // In UTF-8 these characters take two, three and four bytes, and the last lies beyond U+FFFF,
    // so the round trip covers both the encoding and the way back to wide text.
    data->SetNote(L"Zürich ☎ 𝄞");
    data->SetActivity(L"busy");
    PidfTuple tuple(L"t");
    tuple.SetOpen(true);
    document.AddTuple(L"t", tuple);
    auto back = Received<PidfContents>(kType, Encoded(document));
    // Stops here if the person was lost, since the pointer is followed below.
    ASSERT_NE(back->GetData(), nullptr);
    EXPECT_EQ(Note(*back), L"Zürich ☎ 𝄞");
    std::wstring activity;
    EXPECT_TRUE(back->GetData()->GetActivity(activity));
    EXPECT_EQ(activity, L"busy");
    bool open = false;
    EXPECT_TRUE(back->GetTuples().at(L"t").GetOpen(open) && open);
    EXPECT_EQ(back->GetEntity(), document.GetEntity());
}

TEST(PidfContentsTest, ChangedFieldsAreEncodedFromTheModel) {
    auto body = Received<PidfContents>(kType, Document(Person("<dm:note>n</dm:note>")));
    // The call alone is enough to mark the body as changed, even though no field is added, because
    // the caller gets access to the model.
    body->GetFields();
    EXPECT_TRUE(body->isChanged());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The received text begins with a declaration that names an encoding and would fail it, which
    // shows that the body was written anew.
    EXPECT_EQ(body->getBodyData().rfind(kDeclaration, 0), 0u);
}

}  // namespace
}  // namespace mdl
