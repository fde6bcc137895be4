/*
 * Pins the XML form of contact documents in both directions: the exact text the writers produce,
 * and the records the readers build from good, odd and broken input. Writer output is compared as
 * one string, so element order and every byte count. Reader tests pass each body through Fails and
 * then compare the whole record with one the case describes, so a field the case does not mention
 * must still hold its default. Refused bodies go through the same comparison, which fixes what is
 * kept when reading stops midway. One test joins both halves by reading back what was written.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/contacts/contactdocumentxml.h"
#include "xml/parseexception.h"

using mdl::contact::ContactDocument;
using mdl::contact::ContactStatus;
using mdl::contact::PhoneNumber;
using mdl::contact::ServerContactDocument;

namespace {

// Put together without line breaks, since the output is compared byte for byte. The rdf and vCard
// namespaces belong to the expected root element even though no expected body uses them.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          R"(<personal_contact xmlns="http://www.orlisk.com/user/contact/3.4")"
                          R"( xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")"
                          R"( xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#">)";

// Starts from a default record and lets `fill` change it, so a case names just the fields it cares
// about. The result is a shared pointer because the writer takes one.
std::shared_ptr<ContactDocument> Contact(std::function<void(ContactDocument&)> fill) {
    auto contact = std::make_shared<ContactDocument>();
    fill(*contact);
    return contact;
}

// The expected order is cid, the list flag, contactStatus, then the other texts by element name,
// and the phone numbers last. Empty texts leave no element behind, but cid, the list flag and the
// preferredNumber of each number are written even when nothing was set.
TEST(ContactDocumentWriter, WritesElementsInServerOrderAndLeavesOutEmptyOnes) {
    struct Case {
        const char* name;
        std::function<void(ContactDocument&)> fill;
        std::string body;
    };
    const Case cases[] = {
        {"empty contact still has cid and flag", [](ContactDocument&) {},
         "<cid></cid><showInDefaultContactList>false</showInDefaultContactList>"},
        {"one number and a first name",
         [](ContactDocument& c) {
             c.firstname = L"Anna";
             // The abbreviated number is left empty, so its element is missing from the expected
             // text, while preferredNumber appears as false.
             c.phoneNumbers.push_back({.number = L"+4611", .type = L"work"});
         },
         "<cid></cid><showInDefaultContactList>false</showInDefaultContactList>"
         "<firstname>Anna</firstname><phoneNumbers><phoneNumber>+4611</phoneNumber>"
         "<preferredNumber>false</preferredNumber><type>work</type></phoneNumbers>"},
        {"every field, ownerType never written",
         [](ContactDocument& c) {
             c.cid = L"c1";
             c.showInDefaultContactList = true;
             c.street = L"S";
             c.speeddial = L"7";
             c.postalcode = L"P";
             c.lastname = L"L";
             c.firstname = L"F";
             c.email = L"E";
             c.department = L"D";
             c.country = L"C";
             c.company = L"Co";
             c.city = L"Ci";
             c.contactStatus = L"VIP";
             // Set here but absent from the expected body. The reader does take an ownerType
             // element, so this field survives reading but not a write followed by a read.
             c.ownerType = L"user";
             // The two numbers complement each other: the first has just an abbreviated number,
             // the second just a full one. Each gets a phoneNumbers element of its own, in the
             // order they were added.
             c.phoneNumbers.push_back({.abbreviatedNumber = L"11", .preferred = true});
             c.phoneNumbers.push_back({.number = L"2"});
         },
         "<cid>c1</cid><showInDefaultContactList>true</showInDefaultContactList>"
         "<contactStatus>VIP</contactStatus><city>Ci</city><company>Co</company>"
         "<country>C</country><department>D</department><email>E</email>"
         "<firstname>F</firstname><lastname>L</lastname><postalcode>P</postalcode>"
         "<speeddial>7</speeddial><street>S</street>"
         "<phoneNumbers><abbreviatednumber>11</abbreviatednumber>"
         "<preferredNumber>true</preferredNumber></phoneNumbers>"
         "<phoneNumbers><phoneNumber>2</phoneNumber>"
         "<preferredNumber>false</preferredNumber></phoneNumbers>"},
        {"markup escaped, quotes kept, text as UTF-8",
         [](ContactDocument& c) {
             // In element text the ampersand and the angle brackets are replaced by entities;
             // quotes need that just inside attribute values, so they pass through as they are.
             c.company = L"A&B <Ltd> \"x\" 'y'";
             // U+00F6 becomes the two UTF-8 bytes C3 B6. In the expected literal the last hex
             // escape ends because "<" follows; a hex digit in that place would be taken into the
             // escape.
             c.city = L"Malm\u00f6";
         },
         "<cid></cid><showInDefaultContactList>false</showInDefaultContactList>"
         "<city>Malm\xc3\xb6</city><company>A&amp;B &lt;Ltd&gt; \"x\" 'y'</company>"},
    };
    for (const Case& c : cases) {
        // The closing tag is added here, so the bodies in the table leave it out.
        EXPECT_EQ(mdl::contact::ContactDocumentToXml(Contact(c.fill)),
                  kHead + c.body + "</personal_contact>")
            << c.name;
    }
}

TEST(ContactDocumentWriter, StatusDocumentCarriesTheStatusOnlyWhenSet) {
    // The status document has another root element and declares just the default namespace, so
    // kHead does not fit.
    const std::string head =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<contactAttributes xmlns="http://www.orlisk.com/user/contact/3.4">)";
    EXPECT_EQ(mdl::contact::ContactStatusToXml({.set = true, .status = L"V&IP"}),
              head + "<contactStatus>V&amp;IP</contactStatus></contactAttributes>");
    // The flag decides, not the text: "VIP" is present but `set` is false, so the root element
    // stays empty.
    EXPECT_EQ(mdl::contact::ContactStatusToXml({.set = false, .status = L"VIP"}),
              head + "</contactAttributes>");
}

// Reads `body` into a new record with `reader`; whether the reader refused it (the record then
// holds what came before the error).
template <typename Record>
bool Fails(void (*reader)(std::wstring_view, std::string_view, const std::shared_ptr<Record>&),
           const std::string& body, std::shared_ptr<Record>& record) {
    // Assigned before the reader runs, so the caller has a record to inspect even after a refusal,
    // and nothing carries over from an earlier case.
    record = std::make_shared<Record>();
    try {
        reader(L"ContactDocumentTest::Read", body, record);
    } catch (const XMLSAX::ParseException&) {
        // Just a parse error counts as a refusal. Another kind of exception leaves this function
        // and makes the test fail.
        return true;
    }
    return false;
}

TEST(ContactDocumentReader, ReadsPersonalContacts) {
    // Used by the first case alone. The other bodies have a root without this namespace, so the
    // reader must accept both forms.
    const std::string ns = R"( xmlns="http://www.orlisk.com/user/contact/3.4")";
    struct Case {
        const char* name;
        std::string body;
        std::function<void(ContactDocument&)> expected;
        // Defaults to false, so a case has to state it just when the reader should refuse the
        // body.
        bool fails = false;
    };
    const Case cases[] = {
        {"every field",
         "<personal_contact" + ns +
             "><cid>c1</cid><city>Ci</city><company>Co</company><country>C</country>"
             "<department>D</department><email>E</email><firstname>F</firstname>"
             "<lastname>L</lastname><ownerType>user</ownerType><postalcode>P</postalcode>"
             "<showInDefaultContactList>true</showInDefaultContactList>"
             "<contactStatus>VIP</contactStatus><speeddial>7</speeddial><street>S</street>"
             "</personal_contact>",
         [](ContactDocument& c) {
             c.cid = L"c1";
             c.city = L"Ci";
             c.company = L"Co";
             c.country = L"C";
             c.department = L"D";
             c.email = L"E";
             c.firstname = L"F";
             c.lastname = L"L";
             c.ownerType = L"user";
             c.postalcode = L"P";
             c.showInDefaultContactList = true;
             c.contactStatus = L"VIP";
             c.speeddial = L"7";
             c.street = L"S";
         }},
        {"numbers in document order, an empty one included",
         "<personal_contact><phoneNumbers><abbreviatednumber>1</abbreviatednumber>"
         "<phoneNumber>+46</phoneNumber><preferredNumber>true</preferredNumber>"
         "<type>cell</type></phoneNumbers><phoneNumbers/></personal_contact>",
         [](ContactDocument& c) {
             // The values are positional: abbreviated number, number, preferred flag, type.
             // Reordering the members of PhoneNumber would change what this line means. The
             // trailing empty entry comes from `<phoneNumbers/>`, which still counts as a number.
             c.phoneNumbers = {{L"1", L"+46", true, L"cell"}, {}};
         }},
        {"flags are case-sensitive",
         "<personal_contact><showInDefaultContactList>TRUE</showInDefaultContactList>"
         "<phoneNumbers><preferredNumber>1</preferredNumber></phoneNumbers>"
         "</personal_contact>",
         [](ContactDocument& c) { c.phoneNumbers = {{}}; }},
        {"text trimmed, repeated element overwrites",
         "<personal_contact><city>  Lund \n</city><cid>a</cid><cid>b</cid></personal_contact>",
         [](ContactDocument& c) {
             c.city = L"Lund";
             // cid occurs twice in the body, first "a" and then "b", and the later one wins.
             c.cid = L"b";
         }},
        {"listed element inside an unknown wrapper is skipped, attributes ignored",
         "<personal_contact><extra><cid>x</cid></extra><cid kind='k'>y</cid>"
         "</personal_contact>",
         [](ContactDocument& c) { c.cid = L"y"; }},
        {"prefixed element matched by local name",
         "<personal_contact xmlns:c='urn:c'><c:cid>z</c:cid></personal_contact>",
         [](ContactDocument& c) { c.cid = L"z"; }},
        {"other root leaves the document empty", "<contact><cid>x</cid></contact>",
         [](ContactDocument&) {}},
        {"cut off in a number keeps what came before, without that number",
         "<personal_contact><firstname>Anna</firstname><phoneNumbers><phoneNumber>+46",
         [](ContactDocument& c) { c.firstname = L"Anna"; }, true},
        {"DTD entities are not expanded",
         "<!DOCTYPE p [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>"
         "<personal_contact><cid>&x;</cid></personal_contact>",
         [](ContactDocument&) {}, true},
    };
    for (const Case& c : cases) {
        // Null until Fails fills it, so the call has to come before the dereference below.
        std::shared_ptr<ContactDocument> contact;
        EXPECT_EQ(Fails(mdl::contact::ReadContactDocument, c.body, contact), c.fails) << c.name;
        ContactDocument expected;
        c.expected(expected);
        // Runs for refused bodies too. In the cut-off case the finished firstname "Anna" is kept,
        // while "+46" is lost because its phoneNumbers element never closed: a number joins the
        // list when it is complete. In the entity case cid stays empty.
        EXPECT_EQ(*contact, expected) << c.name;
    }
}

TEST(ContactDocumentReader, WrittenContactReadsBackUnchanged) {
    // ownerType is left unset because the writer drops it, so a value there could not come back.
    // The other texts are chosen to pass through escaping and through the conversion to UTF-8 and
    // back.
    const auto written = Contact([](ContactDocument& c) {
        c.cid = L"anna@lab";
        c.firstname = L"\u00c5sa";
        c.company = L"A&B <Ltd>";
        c.showInDefaultContactList = true;
        // The second number has an empty abbreviated number. It is written as no element at all
        // and must read back as an empty text, which makes the records equal again.
        c.phoneNumbers = {{L"12", L"+4612", true, L"work"}, {L"", L"070", false, L"cell"}};
    });
    std::shared_ptr<ContactDocument> read;
    EXPECT_FALSE(Fails(mdl::contact::ReadContactDocument,
                       mdl::contact::ContactDocumentToXml(written), read));
    EXPECT_EQ(*read, *written);
}

// A record tells "no status" from "an empty status": `set` turns true for a contactStatus element
// inside contactAttributes even if it holds no text, and stays false where the element is missing
// or sits under another root.
TEST(ContactDocumentReader, ReadsContactStatus) {
    struct Case {
        const char* name;
        std::string body;
        ContactStatus expected;
        bool fails = false;
    };
    const Case cases[] = {
        {"status named",
         "<contactAttributes xmlns='http://www.orlisk.com/user/contact/3.4'>"
         "<contactStatus> FAVORITE </contactStatus></contactAttributes>",
         {true, L"FAVORITE"}},
        {"empty status is still set",
         "<contactAttributes><contactStatus/></contactAttributes>",
         {true, L""}},
        {"no status", "<contactAttributes><other>x</other></contactAttributes>", {}},
        {"status outside the attributes is skipped", "<x><contactStatus>V</contactStatus></x>", {}},
        {"not XML", "<contactAttributes><contactStatus>V", {}, true},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ContactStatus> status;
        EXPECT_EQ(Fails(mdl::contact::ReadContactStatus, c.body, status), c.fails) << c.name;
        // In the cut-off case the element was opened and "V" was seen, yet the expected record is
        // still the default one, so a status is taken over when its element ends.
        EXPECT_EQ(*status, c.expected) << c.name;
    }
}

// The element name alone does not settle where a value goes here. "available" belongs to the
// activity or to the presence depending on its parent, and a capability counts just inside
// capabilities.
TEST(ServerContactDocumentReader, ReadsTheServersViewOfAUser) {
    using Presence = ServerContactDocument::Presence;
    struct Case {
        const char* name;
        std::string body;
        std::function<void(ServerContactDocument&)> expected;
        bool fails = false;
    };
    const Case cases[] = {
        {"every field",
         "<contact id='anna@lab'><collaboration>true</collaboration><inCall>TRUE</inCall>"
         "<inlist>True</inlist><company>Co</company><contactStatus>VIP</contactStatus>"
         "<firstname>Anna</firstname><image>https://i</image><lastname>Berg</lastname>"
         "<preferredNumber>1001</preferredNumber><type>user</type><vcard>https://v</vcard>"
         "<presence><activity><available>true</available><expiration>2026-12-14T15:00:00Z"
         "</expiration><id>lunch</id></activity><available>false</available><idle>true</idle>"
         "<capabilities><capability>voice</capability><capability>chat</capability>"
         "</capabilities><activityAccess>a</activityAccess>"
         "<futurePresenceAccess>f</futurePresenceAccess><note>n</note>"
         "<noteAccess>na</noteAccess><role>r</role><roleAccess>ra</roleAccess></presence>"
         "</contact>",
         [](ServerContactDocument& d) {
             d.id = L"anna@lab";
             // The body spells these flags "true", "TRUE" and "True", so letter case does not
             // matter in this document, unlike in a personal contact, where "TRUE" reads as false.
             d.collaboration = d.inCall = d.inlist = true;
             d.company = L"Co";
             d.contactStatus = L"VIP";
             d.firstname = L"Anna";
             d.image = L"https://i";
             d.lastname = L"Berg";
             d.preferredNumber = L"1001";
             d.type = L"user";
             d.vcard = L"https://v";
             Presence& p = d.presence;
             // The body says true inside activity and false directly under presence. The
             // presence's own flag is therefore left at its default here, and a reader that mixed
             // up the two would fail.
             p.activity.available = true;
             // The time is kept as the text that was sent; it is not converted.
             p.activity.expiration = L"2026-12-14T15:00:00Z";
             p.activity.id = L"lunch";
             p.idle = true;
             p.capabilities = {L"voice", L"chat"};
             p.activityAccess = L"a";
             p.futurePresenceAccess = L"f";
             p.note = L"n";
             p.noteAccess = L"na";
             p.role = L"r";
             p.roleAccess = L"ra";
         }},
        {"flag texts other than true read false; no id attribute leaves id empty",
         "<contact><collaboration>yes</collaboration><firstname>A</firstname></contact>",
         [](ServerContactDocument& d) { d.firstname = L"A"; }},
        {"available under presence is the presence's own; capability outside is skipped",
         "<contact><presence><available>true</available><capability>x</capability>"
         "<capabilities><other>y</other></capabilities></presence></contact>",
         [](ServerContactDocument& d) { d.presence.available = true; }},
        {"other root is no error", "<personal_contact><firstname>A</firstname></personal_contact>",
         [](ServerContactDocument&) {}},
        {"presence cut off never reaches the document",
         "<contact id='x'><firstname>A</firstname><presence><idle>true</idle></presence>"
         "<presence><available>true</available>",
         [](ServerContactDocument& d) {
             // The first presence is complete, so its idle flag counts. The second is cut off, and
             // its available flag must not show up, which means a presence is handed to the
             // document when its element ends. The id and firstname read earlier stay as well.
             d.id = L"x";
             d.firstname = L"A";
             d.presence.idle = true;
         },
         true},
    };
    for (const Case& c : cases) {
        std::shared_ptr<ServerContactDocument> document;
        EXPECT_EQ(Fails(mdl::contact::ReadServerContactDocument, c.body, document), c.fails)
            << c.name;
        ServerContactDocument expected;
        c.expected(expected);
        // Compared after a refusal too, so the document has to be in a defined state when the
        // reader throws.
        EXPECT_EQ(*document, expected) << c.name;
    }
}

}  // namespace
