#include "xml/writexml.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "recordingtoken.h"
#include "xml/parsesaxdocument.h"

namespace {

using mdl::XmlElement;

constexpr const wchar_t* kXmlnsNs = L"http://www.w3.org/2000/xmlns/";
constexpr const wchar_t* kPidf = L"urn:ietf:params:xml:ns:pidf";
constexpr const wchar_t* kDm = L"urn:ietf:params:xml:ns:pidf:data-model";
constexpr const wchar_t* kRpid = L"urn:ietf:params:xml:ns:pidf:rpid";
constexpr const wchar_t* kCaps = L"urn:ietf:params:xml:ns:pidf:caps";
constexpr const wchar_t* kTp = L"http://presence.example.com/orlisk-presence";
constexpr const wchar_t* kXsi = L"http://www.w3.org/2001/XMLSchema-instance";

std::string Write(const XmlElement& root) {
    std::ostringstream out;
    mdl::WriteXml(out, root);
    return out.str();
}

// A root in its own namespace with the explicit default declaration the body writers set.
XmlElement Root(const wchar_t* ns, const wchar_t* name) {
    XmlElement root(ns, name);
    root.SetAttribute(kXmlnsNs, L"xmlns", ns);
    return root;
}

void AddText(XmlElement& parent, const wchar_t* name, const wchar_t* text) {
    parent.AppendElement(parent.NamespaceUri(), name).AppendText(text);
}

XmlElement IsComposing(const wchar_t* state, const wchar_t* refresh) {
    XmlElement root = Root(L"urn:ietf:params:xml:ns:im-iscomposing", L"isComposing");
    AddText(root, L"state", state);
    if (*refresh) AddText(root, L"refresh", refresh);
    return root;
}

XmlElement Imdn() {
    XmlElement root = Root(L"urn:ietf:params:xml:ns:imdn", L"imdn");
    AddText(root, L"message-id", L"abc");
    root.AppendElement(root.NamespaceUri(), L"delivery-notification")
        .AppendElement(root.NamespaceUri(), L"status")
        .AppendElement(root.NamespaceUri(), L"delivered");
    return root;
}

XmlElement Search(const wchar_t* query, const wchar_t* highlight) {
    const wchar_t* ns = L"http://www.example.com/orlisk-search";
    XmlElement root = Root(ns, L"search");
    root.SetAttribute(ns, L"query", query);
    root.SetAttribute(ns, L"highlight", highlight);
    return root;
}

XmlElement Sms() {
    const wchar_t* ns = L"http://www.example.com/orlisk-sms";
    XmlElement root = Root(ns, L"sms");
    XmlElement& message = root.AppendElement(ns, L"message");
    message.SetAttribute(ns, L"to", L"+4930123");
    message.SetAttribute(ns, L"from", L"+4930999");
    message.AppendText(L"Fish & chips <today>");
    return root;
}

// A presence document built the way the presence writer builds one.
XmlElement Presence() {
    XmlElement root(kPidf, L"presence");
    const std::pair<const wchar_t*, const wchar_t*> declarations[] = {
        {L"xmlns", kPidf},    {L"xmlns:dm", kDm}, {L"xmlns:rpid", kRpid},
        {L"xmlns:xsi", kXsi}, {L"xmlns:tp", kTp}, {L"xmlns:caps", kCaps}};
    for (const auto& [name, uri] : declarations) root.SetAttribute(kXmlnsNs, name, uri);
    root.SetAttribute(kPidf, L"entity", L"sip:alice@example.com");

    XmlElement& tuple = root.AppendElement(kPidf, L"tuple");
    tuple.SetAttribute(L"", L"id", L"t1");
    tuple.AppendElement(kPidf, L"status").AppendElement(kPidf, L"basic").AppendText(L"open");
    tuple.AppendElement(kDm, L"dm:deviceID").AppendText(L"dev1");
    XmlElement& servcaps = tuple.AppendElement(kCaps, L"caps:servcaps");
    XmlElement& supported =
        servcaps.AppendElement(kCaps, L"caps:methods").AppendElement(kCaps, L"caps:supported");
    for (const wchar_t* method : {L"caps:MESSAGE", L"caps:INVITE", L"caps:BYE"})
        supported.AppendElement(kCaps, method);
    servcaps.AppendElement(kCaps, L"caps:duplex")
        .AppendElement(kCaps, L"caps:supported")
        .AppendElement(kCaps, L"caps:full");
    servcaps.AppendElement(kCaps, L"caps:audio").AppendText(L"true");
    tuple.AppendElement(kPidf, L"contact").AppendText(L"sip:alice@example.com");

    XmlElement& bare = root.AppendElement(kPidf, L"tuple");
    bare.SetAttribute(L"", L"id", L"t2");
    bare.AppendElement(kPidf, L"status");

    XmlElement& device = root.AppendElement(kDm, L"dm:device");
    device.SetAttribute(L"", L"id", L"d1");
    device.AppendElement(kDm, L"dm:deviceID").AppendText(L"dev1");
    device.AppendElement(kRpid, L"rpid:user-input").AppendText(L"idle");

    XmlElement& person = root.AppendElement(kDm, L"dm:person");
    person.SetAttribute(L"", L"id", L"1");
    person.AppendElement(kDm, L"dm:note").AppendText(L"");
    XmlElement& activities = person.AppendElement(kRpid, L"rpid:activities");
    activities.SetAttribute(L"", L"until", L"2026-12-14T08:00:00Z");
    activities.SetAttribute(L"", L"orlisk-presence:available", L"availability");
    activities.AppendElement(kTp, L"tp:activity").AppendText(L"away");
    person.AppendElement(kTp, L"tp:role").AppendText(L"agent");
    return root;
}

// Element names without prefixes in three namespaces, as a SOAP request is built.
XmlElement Soap() {
    const wchar_t* soap = L"http://schemas.xmlsoap.org/soap/envelope/";
    const wchar_t* m = L"urn:example:messages";
    const wchar_t* t = L"urn:example:types";
    XmlElement root(soap, L"Envelope");
    XmlElement& request = root.AppendElement(soap, L"Body").AppendElement(m, L"GetAvailability");
    request.AppendElement(t, L"TimeZone").AppendElement(t, L"Bias").AppendText(L"0");
    request.AppendElement(m, L"Mailbox").AppendText(L"a@example.com");
    return root;
}

XmlElement Mixed() {
    XmlElement root(L"urn:z", L"p:a");
    root.SetAttribute(L"urn:b", L"x:z", L"3");
    root.SetAttribute(L"", L"y", L"1");
    root.SetAttribute(L"urn:a", L"w:k", L"2");
    root.SetAttribute(L"http://www.w3.org/XML/1998/namespace", L"xml:lang", L"de");
    root.SetAttribute(L"", L"y", L"replaced");
    XmlElement& inner = root.AppendElement(L"urn:z", L"p:b");
    inner.SetAttribute(L"urn:b", L"x:z", L"4");
    inner.AppendElement(L"urn:d", L"c").AppendElement(L"", L"plain");
    root.AppendElement(L"urn:b", L"x:sibling");
    return root;
}

XmlElement Escaping() {
    XmlElement root(L"", L"e");
    root.SetAttribute(L"", L"a", L"\"\t\n\r<&>'");
    root.AppendText(L"a<b>&c\r\n\t\"' \x01\xFFFE\xD800|\U0001F600|\u00E9");
    return root;
}

TEST(WriteXml, WritesTheExactBodiesOfTheProgram) {
    const std::pair<std::function<XmlElement()>, std::string> cases[] = {
        {[] { return IsComposing(L"active", L"120"); },
         R"(<isComposing xmlns="urn:ietf:params:xml:ns:im-iscomposing"><state>active</state><refresh>120</refresh></isComposing>)"},
        {[] { return IsComposing(L"idle", L""); },
         R"(<isComposing xmlns="urn:ietf:params:xml:ns:im-iscomposing"><state>idle</state></isComposing>)"},
        {Imdn,
         R"(<imdn xmlns="urn:ietf:params:xml:ns:imdn"><message-id>abc</message-id><delivery-notification><status><delivered/></status></delivery-notification></imdn>)"},
        {[] { return Search(L"abc", L"false"); },
         R"(<search highlight="false" query="abc" xmlns="http://www.example.com/orlisk-search"/>)"},
        {[] { return Search(L"", L"true"); },
         R"(<search highlight="true" query="" xmlns="http://www.example.com/orlisk-search"/>)"},
        {[] { return Search(L"R&D \"lab\"", L"false"); },
         R"(<search highlight="false" query="R&amp;D &quot;lab&quot;" xmlns="http://www.example.com/orlisk-search"/>)"},
        {Sms,
         R"(<sms xmlns="http://www.example.com/orlisk-sms"><message from="+4930999" to="+4930123">Fish &amp; chips &lt;today&gt;</message></sms>)"},
        {Presence,
         R"(<presence entity="sip:alice@example.com" xmlns="urn:ietf:params:xml:ns:pidf">)"
         R"(<tuple id="t1"><status><basic>open</basic></status>)"
         R"(<dm:deviceID xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model">dev1</dm:deviceID>)"
         R"(<caps:servcaps xmlns:caps="urn:ietf:params:xml:ns:pidf:caps"><caps:methods><caps:supported>)"
         R"(<caps:MESSAGE/><caps:INVITE/><caps:BYE/></caps:supported></caps:methods>)"
         R"(<caps:duplex><caps:supported><caps:full/></caps:supported></caps:duplex>)"
         R"(<caps:audio>true</caps:audio></caps:servcaps><contact>sip:alice@example.com</contact></tuple>)"
         R"(<tuple id="t2"><status/></tuple>)"
         R"(<dm:device id="d1" xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model"><dm:deviceID>dev1</dm:deviceID>)"
         R"(<rpid:user-input xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid">idle</rpid:user-input></dm:device>)"
         R"(<dm:person id="1" xmlns:dm="urn:ietf:params:xml:ns:pidf:data-model"><dm:note></dm:note>)"
         R"(<rpid:activities orlisk-presence:available="availability" until="2026-12-14T08:00:00Z" xmlns:rpid="urn:ietf:params:xml:ns:pidf:rpid">)"
         R"(<tp:activity xmlns:tp="http://presence.example.com/orlisk-presence">away</tp:activity></rpid:activities>)"
         R"(<tp:role xmlns:tp="http://presence.example.com/orlisk-presence">agent</tp:role></dm:person></presence>)"},
        {Soap,
         R"(<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body>)"
         R"(<GetAvailability xmlns="urn:example:messages"><TimeZone xmlns="urn:example:types"><Bias>0</Bias></TimeZone>)"
         R"(<Mailbox>a@example.com</Mailbox></GetAvailability></Body></Envelope>)"},
        {Mixed,
         R"(<p:a y="replaced" xml:lang="de" w:k="2" x:z="3" xmlns:w="urn:a" xmlns:x="urn:b" xmlns:p="urn:z">)"
         R"(<p:b x:z="4"><c xmlns="urn:d"><plain xmlns=""/></c></p:b><x:sibling/></p:a>)"},
        {Escaping,
         "<e a=\"&quot;&#9;&#10;&#13;&lt;&amp;&gt;'\">a&lt;b&gt;&amp;c&#13;\n\t\"' "
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xF0\x9F\x98\x80|\xC3\xA9</e>"},
    };
    for (const auto& [build, body] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Write(build()), "<?xml version=\"1.0\"?>\n" + body);
    }
}

TEST(WriteXml, OutputReadsBackToTheSameTree) {
    const XmlElement root = Presence();
    std::vector<xmltest::RecordedElement> elements;
    ParseSaxDocument(L"RoundTrip", Write(root),
                     std::make_shared<xmltest::RecordingToken>(elements, 0));
    ASSERT_EQ(elements.size(), 26u);
    EXPECT_TRUE(elements[0].name.Is(kPidf, L"presence"));
    EXPECT_EQ(elements[0].attributes.GetValue(L"", L"entity"), L"sip:alice@example.com");
    EXPECT_TRUE(elements[4].name.Is(kDm, L"deviceID"));
    EXPECT_EQ(elements[4].value, L"dev1");
    EXPECT_TRUE(elements[23].name.Is(kRpid, L"activities"));
    EXPECT_EQ(elements[23].attributes.GetValueByQualifiedName(L"orlisk-presence:available"),
              L"availability");
    EXPECT_TRUE(elements[24].name.Is(kTp, L"activity"));
    EXPECT_EQ(elements[24].value, L"away");
    EXPECT_TRUE(elements[25].name.Is(kTp, L"role"));

    XmlElement escaped(L"urn:e", L"e:x");
    const std::wstring tricky = L"a\"\t\n\r<&>'b \U0001F600";
    escaped.SetAttribute(L"urn:f", L"f:attr", tricky);
    escaped.AppendText(tricky);
    elements.clear();
    ParseSaxDocument(L"RoundTrip", Write(escaped),
                     std::make_shared<xmltest::RecordingToken>(elements, 0));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_TRUE(elements[0].name.Is(L"urn:e", L"x"));
    EXPECT_EQ(elements[0].attributes.GetValue(L"urn:f", L"attr"), tricky);
    EXPECT_EQ(elements[0].value, tricky);
}

}  // namespace
