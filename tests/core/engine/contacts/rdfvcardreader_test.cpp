#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/contacts/httpvcardfetcher.h"
#include "xml/parseexception.h"

namespace {

using Numbers = std::vector<mdl::ContactInfo::PhoneEntry>;

// A vCard whose description holds `properties`.
std::string Card(const std::string& properties,
                 const std::string& prefixes =
                     "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                     "xmlns:vCard=\"http://www.w3.org/2001/vcard-rdf/3.0#\" "
                     "xmlns:orlisk=\"http://www.orlisk.example/vcard#\"") {
    return "<?xml version=\"1.0\"?>\n<rdf:RDF " + prefixes + "><rdf:Description rdf:about=\"x\">" +
           properties + "</rdf:Description></rdf:RDF>";
}

std::string Tel(const std::string& value, std::initializer_list<const char*> types,
                const std::string& extra = "") {
    std::string tel = "<vCard:TEL rdf:parseType=\"Resource\"><rdf:value>" + value + "</rdf:value>";
    for (const char* type : types) {
        tel += std::string("<rdf:type rdf:resource=\"http://www.w3.org/2001/vcard-rdf/3.0#") +
               type + "\"/>";
    }
    return tel + extra + "</vCard:TEL>";
}

std::unique_ptr<mdl::ContactInfo> Read(const std::string& body) {
    return mdl::HttpVcardFetcher::ConvertToContactInfo(body);
}

TEST(RdfVcardReader, NumbersGoToTheirListsByType) {
    const auto record =
        Read(Card(Tel("+4611", {"work", "voice"}, "<orlisk:phoneLabel>Office</orlisk:phoneLabel>") +
                  Tel("1", {"fax", "home"}) + Tel("2", {"fax"}) + Tel("3", {"voice"}) +
                  Tel("4", {}) + Tel("5", {"home", "voice"}) + Tel("6", {"cell", "voice"}) +
                  Tel("7", {"fax", "work", "home"}) + Tel("8", {"pref", "cell"}) +
                  Tel("9", {"pref"}) + Tel("10", {"WORK", "voice"})));
    EXPECT_EQ(record->workNumbers.size(), 1u);
    EXPECT_EQ(record->workNumbers[0].number, L"+4611");
    EXPECT_EQ(record->workNumbers[0].label, L"Office");
    ASSERT_EQ(record->homeFaxNumbers.size(), 1u);
    EXPECT_EQ(record->homeFaxNumbers[0].number, L"1");
    ASSERT_EQ(record->otherFaxNumbers.size(), 1u);
    EXPECT_EQ(record->otherFaxNumbers[0].number, L"2");
    ASSERT_EQ(record->otherNumbers.size(), 2u);  // "WORK" is no type of the vocabulary
    EXPECT_EQ(record->otherNumbers[0].number, L"3");
    EXPECT_EQ(record->otherNumbers[1].number, L"10");
    ASSERT_EQ(record->homeNumbers.size(), 1u);
    EXPECT_EQ(record->homeNumbers[0].number, L"5");
    ASSERT_EQ(record->mobileNumbers.size(), 1u);
    EXPECT_EQ(record->mobileNumbers[0].number, L"6");
    ASSERT_EQ(record->workFaxNumbers.size(), 1u);
    EXPECT_EQ(record->workFaxNumbers[0].number, L"7");
    EXPECT_EQ(record->preferredNumber, L"9")
        << "a later preferred number wins; pref is nothing else";
}

TEST(RdfVcardReader, StructuredPropertiesAndFields) {
    const auto record = Read(Card(
        "<vCard:N><vCard:Given>Alice</vCard:Given><vCard:Family>Archer</vCard:Family></vCard:N>"
        "<vCard:EMAIL rdf:parseType=\"Resource\"><rdf:value>alice@lab</rdf:value>"
        "<rdf:type rdf:resource=\"http://www.w3.org/2001/vcard-rdf/3.0#internet\"/></vCard:EMAIL>"
        "<vCard:EMAIL rdf:parseType=\"Resource\"><rdf:value>ignored@lab</rdf:value></vCard:EMAIL>"
        "<vCard:ADR rdf:parseType=\"Resource\"><vCard:Street>1 Lane</vCard:Street>"
        "<vCard:Locality>Town</vCard:Locality><vCard:Region>R</vCard:Region>"
        "<vCard:Pcode>123</vCard:Pcode><vCard:Pobox>9</vCard:Pobox>"
        "<vCard:Country>SE</vCard:Country></vCard:ADR>"
        "<vCard:ORG rdf:parseType=\"Resource\"><vCard:Orgname>Lab</vCard:Orgname>"
        "<vCard:Orgunit>R&amp;D</vCard:Orgunit></vCard:ORG>"
        "<orlisk:sip rdf:parseType=\"Resource\"><rdf:value>alice@lab.test</rdf:value>"
        "<rdf:type rdf:resource=\"http://www.w3.org/2001/vcard-rdf/3.0#internet\"/></orlisk:sip>"
        "<vCard:PHOTO rdf:resource=\"https://lab/photo/alice\"/>"
        "<orlisk:field orlisk:id=\"f1\" orlisk:name=\"Room\"> 4B\n</orlisk:field>"
        "<orlisk:field orlisk:name=\"NoId\">dropped</orlisk:field>"
        "<orlisk:field orlisk:id=\"f2\" orlisk:name=\"Desk\">7</orlisk:field>"
        "<vCard:FN>Alice Archer</vCard:FN>"));
    EXPECT_EQ(record->givenName, L"Alice");
    EXPECT_EQ(record->familyName, L"Archer");
    EXPECT_EQ(record->email, L"alice@lab");
    EXPECT_EQ(record->street, L"1 Lane");
    EXPECT_EQ(record->locality, L"Town");
    EXPECT_EQ(record->region, L"R");
    EXPECT_EQ(record->postalCode, L"123");
    EXPECT_EQ(record->postOfficeBox, L"9");
    EXPECT_EQ(record->country, L"SE");
    EXPECT_EQ(record->company, L"Lab");
    EXPECT_EQ(record->department, L"R&D");
    EXPECT_EQ(record->sipAddress, L"alice@lab.test");
    EXPECT_EQ(record->photoAddress, L"https://lab/photo/alice");
    ASSERT_EQ(record->fields.size(), 2u);
    EXPECT_EQ(record->fields[0].id, L"f1");
    EXPECT_EQ(record->fields[0].name, L"Room");
    EXPECT_EQ(record->fields[0].value, L" 4B\n") << "text is kept as written";
    EXPECT_EQ(record->fields[1].value, L"7");
    EXPECT_EQ(record->fullName, L"Alice Archer");
}

// The formatted name is the description's own "vCard:FN" element; one inside a property is
// that property's part, and an empty one names nobody.
TEST(RdfVcardReader, TheFullNameIsTheDescriptionsFormattedName) {
    struct Case {
        const char* properties;
        const wchar_t* fullName;
    };
    const Case cases[] = {
        {"<vCard:FN>Bob Baker</vCard:FN><vCard:N><vCard:Given>Bob</vCard:Given></vCard:N>",
         L"Bob Baker"},
        {"<vCard:FN>Bob &amp; Co</vCard:FN><vCard:FN>Second</vCard:FN>", L"Bob & Co"},
        {"<vCard:ORG rdf:parseType=\"Resource\"><vCard:FN>Lab</vCard:FN></vCard:ORG>", L""},
        {"<vCard:FN rdf:parseType=\"Resource\"><rdf:value>Bob</rdf:value></vCard:FN>", L""},
        {"<vCard:FN></vCard:FN>", L""},
        {"<vCard:N><vCard:Given>Bob</vCard:Given><vCard:Family>Baker</vCard:Family></vCard:N>",
         L""},
    };
    for (const Case& c : cases) {
        const auto record = Read(Card(c.properties));
        EXPECT_EQ(record->fullName, c.fullName) << c.properties;
    }
}

TEST(RdfVcardReader, PictureAsResourceIsNotReadFromTheAttribute) {
    const auto record =
        Read(Card("<vCard:PHOTO rdf:parseType=\"Resource\" rdf:resource=\"https://lab/p\">"
                  "<vCard:TYPE>image/png</vCard:TYPE></vCard:PHOTO>"));
    EXPECT_EQ(record->photoAddress, L"");
    EXPECT_EQ(record->photoType, L"image/png");
}

TEST(RdfVcardReader, NewResourcePropertyDiscardsTheOpenOne) {
    const auto record =
        Read(Card("<vCard:ORG rdf:parseType=\"Resource\"><vCard:Orgname>Lost</vCard:Orgname>"
                  "<vCard:ADR rdf:parseType=\"Resource\"><vCard:Street>S</vCard:Street></vCard:ADR>"
                  "</vCard:ORG>"));
    EXPECT_EQ(record->company, L"");
    EXPECT_EQ(record->street, L"S");
}

TEST(RdfVcardReader, SeveralDescriptionsAccumulate) {
    const std::string rdf =
        Card(Tel("1", {"cell"}) + "<vCard:N><vCard:Given>A</vCard:Given></vCard:N>");
    std::string two = rdf;
    two.insert(two.find("</rdf:RDF>"),
               "<rdf:Description>" + Tel("2", {"cell"}) +
                   "<vCard:N><vCard:Given>B</vCard:Given></vCard:N></rdf:Description>");
    const auto record = Read(two);
    EXPECT_EQ(record->mobileNumbers.size(), 2u);
    EXPECT_EQ(record->givenName, L"B");
}

TEST(RdfVcardReader, OtherPrefixesOrNoDescriptionGiveAnEmptyRecord) {
    const auto other = Read(Card("<v:N><v:Given>A</v:Given></v:N>",
                                 "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                                 "xmlns:v=\"http://www.w3.org/2001/vcard-rdf/3.0#\""));
    EXPECT_EQ(other->givenName, L"");
    const auto none = Read("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/>");
    EXPECT_TRUE(none->workNumbers.empty());
}

TEST(RdfVcardReader, RefusesWhatIsNotAWholeSafeDocument) {
    const std::string whole = Card(Tel("1", {"cell"}));
    const std::string bodies[] = {
        whole.substr(0, whole.find("</rdf:Description>")),
        "not xml at all",
        "",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description><vCard:N xmlns:vCard=\"v\"><vCard:Given>&x;</vCard:Given></vCard:N>"
        "</rdf:Description></rdf:RDF>",
    };
    for (const std::string& body : bodies) {
        EXPECT_THROW(Read(body), XMLSAX::ParseException) << body;
    }
}

}  // namespace
