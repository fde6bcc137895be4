#include "xml/saxparser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "recordingtoken.h"
#include "support/loopbackaddress.h"
#include "support/tempdir.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtokenhandler.h"
#include "xml/xmltoken.h"

using xmltest::RecordedElement;
using xmltest::RecordingToken;

namespace {

std::vector<RecordedElement> Record(std::string_view document) {
    std::vector<RecordedElement> elements;
    ParseSaxDocument(L"Recorder", document, std::make_shared<RecordingToken>(elements, 0));
    return elements;
}

// Parses and returns the error; fails the test when the document is accepted.
XMLSAX::ParseException ParseError(std::string_view document) {
    try {
        Record(document);
    } catch (const XMLSAX::ParseException& e) {
        return e;
    }
    ADD_FAILURE() << "accepted: " << document;
    return XMLSAX::ParseException("accepted");
}

std::wstring AllText(const std::vector<RecordedElement>& elements) {
    std::wstring text;
    for (const auto& element : elements) {
        text += element.value;
        for (const auto& attribute : element.attributes) text += attribute.value;
    }
    return text;
}

TEST(SaxParserMalformed, EveryDocumentErrorBecomesAParseExceptionWithPosition) {
    const char* documents[] = {
        "",
        "   ",
        "not xml at all",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=1/>",
        "<a>&undefined;</a>",
        "<a>&#0;</a>",
        "<a>\xFF\xFE\x80</a>",
        "<a>\xC3</a>",
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><a/>",
        "<a><!-- unterminated </a>",
        "<a><![CDATA[ unterminated </a>",
        "<a b=\"<\"/>",
        "<a>\x01</a>",
        "<a></a>trailing",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        const XMLSAX::ParseException error = ParseError(document);
        EXPECT_GT(error.Line(), 0);
        EXPECT_NE(std::string(error.what()), "");
    }
}

// The fatal error of a document given in one piece in `input` form, or "accepted".
std::string ErrorIn(SaxParser::Input input, std::string_view document) {
    std::vector<RecordedElement> elements;
    SaxTokenHandler handler;
    handler.Push(std::make_shared<RecordingToken>(elements, 0));
    SaxParser parser(handler, handler, input);
    parser.Parse(document);
    parser.Finish();
    return handler.GetFatalError() ? handler.GetFatalError()->what() : "accepted";
}

constexpr SaxParser::Input kInputs[] = {SaxParser::Input::Pieces, SaxParser::Input::Whole};

TEST(SaxParserMalformed, EveryTruncationOfADocumentIsRefused) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<p:root xmlns:p=\"urn:p\" a=\"&amp;\"><p:x>t\xC3\xA9xt<![CDATA[c]]></p:x><!-- c "
        "--><y/></p:root>";
    for (const SaxParser::Input input : kInputs) {
        SCOPED_TRACE(static_cast<int>(input));
        ASSERT_EQ(ErrorIn(input, document), "accepted");
        for (std::size_t length = 0; length < document.size(); ++length) {
            SCOPED_TRACE(length);
            EXPECT_NE(ErrorIn(input, std::string_view(document).substr(0, length)), "accepted");
        }
    }
}

// A document reads the same error whichever way it reached the parser.
TEST(SaxParserMalformed, TheFirstErrorIsReportedWithItsPosition) {
    const std::pair<const char*, const char*> cases[] = {
        {"<a>\n  <b>\n  </c>\n</a>",
         "Opening and ending tag mismatch: b line 2 and c (line 3, column 7)"},
        {"", "Document is empty (line 1, column 1)"},
        {"<a><b>text", "Premature end of the document (line 1, column 11)"},
        {"<a/>\n<b/>", "Extra content at the end of the document (line 2, column 1)"},
    };
    for (const auto& [document, message] : cases) {
        SCOPED_TRACE(document);
        EXPECT_STREQ(ParseError(document).what(), message);
        for (const SaxParser::Input input : kInputs) {
            EXPECT_EQ(ErrorIn(input, document), message) << static_cast<int>(input);
        }
    }
}

TEST(SaxParserHostile, EntityExpansionBombsAreRefused) {
    std::string declarations = "<!ENTITY l0 \"lollollollollollollollollollol\">";
    std::string previous = "l0";
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "l" + std::to_string(level);
        declarations += "<!ENTITY " + name + " \"";
        for (int i = 0; i < 10; ++i) declarations += "&" + previous + ";";
        declarations += "\">";
        previous = name;
    }
    const std::string prolog = "<!DOCTYPE bomb [" + declarations + "]>";
    ParseError(prolog + "<bomb>&l9;</bomb>");
    ParseError(prolog + "<bomb a=\"&l9;\"/>");

    // Quadratic blow-up: one large entity referenced many times.
    const std::string big(100000, 'x');
    std::string references;
    for (int i = 0; i < 20000; ++i) references += "&big;";
    ParseError("<!DOCTYPE q [<!ENTITY big \"" + big + "\">]><q>" + references + "</q>");
    ParseError("<!DOCTYPE q [<!ENTITY big \"" + big + "\">]><q a=\"" + references + "\"/>");
}

TEST(SaxParserHostile, RecursiveEntitiesAreRefused) {
    ParseError("<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>");
}

TEST(SaxParserHostile, ExternalEntitiesAreNeverRead) {
    testsupport::TempDir dir;
    const auto secret = dir.Path() / "secret.txt";
    std::ofstream(secret) << "SECRET-CONTENT";
    const std::string url = "file://" + secret.string();

    const XMLSAX::ParseException error =
        ParseError("<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>");
    EXPECT_NE(std::string(error.what()).find("External entity 'x' refused"), std::string::npos);
    ParseError("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r a=\"&x;\"/>");

    // Not referenced from content, a declared external entity or DTD is simply never loaded.
    const std::string unread[] = {
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&x;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r>y</r>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\" NDATA gif>]><r>y</r>",
    };
    for (const std::string& document : unread) {
        SCOPED_TRACE(document);
        try {
            EXPECT_EQ(AllText(Record(document)).find(L"SECRET"), std::wstring::npos);
        } catch (const XMLSAX::ParseException&) {
        }
    }
}

// A listening loopback socket that records whether anybody connected.
class Listener {
public:
    Listener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = testsupport::LoopbackAddress();
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x.dtd"; }
    bool SomebodyConnected() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    int fd_;
    int port_ = 0;
};

TEST(SaxParserHostile, NothingIsFetchedFromTheNetwork) {
    Listener listener;
    const std::string url = listener.Url();
    const std::string documents[] = {
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r>&x;</r>",
        "<!DOCTYPE r PUBLIC \"-//X//DTD X//EN\" \"" + url + "\"><r/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + url + "\">]><r>&x;</r>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + url + "\"/></r>",
        "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"urn:x " +
            url + "\"/>",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        try {
            Record(document);
        } catch (const XMLSAX::ParseException&) {
        }
        EXPECT_FALSE(listener.SomebodyConnected());
    }
}

TEST(SaxParserHostile, ExcessiveNestingIsRefused) {
    const int depth = 100000;
    std::string document;
    for (int i = 0; i < depth; ++i) document += "<a>";
    for (int i = 0; i < depth; ++i) document += "</a>";
    const XMLSAX::ParseException error = ParseError(document);
    EXPECT_NE(std::string(error.what()).find("depth"), std::string::npos);
}

// Pieces are read as they come or kept to be read whole: either way, every piece counts, the
// last one given to Finish too.
TEST(SaxParserChunks, TextSplitAnywhereIsJoined) {
    const std::string document =
        "<r xmlns=\"urn:r\"><v a=\"\xE2\x82\xAC\">caf\xC3\xA9 \xF0\x9F\x98\x80 &amp; "
        "more</v><w>x</w></r>";
    for (const SaxParser::Input input : kInputs) {
        for (std::size_t pieceSize : {1u, 2u, 3u, 5u, 7u, 60u}) {
            SCOPED_TRACE(pieceSize);
            SCOPED_TRACE(static_cast<int>(input));
            std::vector<RecordedElement> elements;
            SaxTokenHandler handler;
            handler.Push(std::make_shared<RecordingToken>(elements, 0));
            SaxParser parser(handler, handler, input);
            std::size_t pos = 0;
            for (; pos + pieceSize < document.size(); pos += pieceSize) {
                parser.Parse(std::string_view(document).substr(pos, pieceSize));
            }
            parser.Finish(std::string_view(document).substr(pos));
            ASSERT_FALSE(handler.GetFatalError());
            ASSERT_EQ(elements.size(), 3u);
            EXPECT_EQ(elements[1].value, L"caf\u00E9 \U0001F600 & more");
            EXPECT_EQ(elements[1].attributes.GetValue(L"", L"a"), L"\u20AC");
            EXPECT_EQ(elements[2].value, L"x");
            EXPECT_EQ(handler.Depth(), 1u);
        }
    }
}

// The reader hands out names and attribute lists it keeps from one tag to the next: each tag
// must still see only its own, also when a document names more elements than are kept.
TEST(SaxParserNames, EachTagReportsOnlyItsOwnNameAndAttributes) {
    std::string document =
        "<r xmlns:p=\"urn:p\"><a x=\"1\" y=\"2\" p:z=\"3\"/><b y=\"4\"/><p:c/><b/>";
    constexpr int kDistinct = 700;
    for (int i = 0; i < kDistinct; ++i) {
        document += "<n" + std::to_string(i) + " k" + std::to_string(i) + "=\"v\"/>";
    }
    document += "<a x=\"5\"/></r>";
    const auto elements = Record(document);
    ASSERT_EQ(elements.size(), 6u + kDistinct);

    struct Expected {
        std::size_t index;
        std::wstring uri, local, qualified;
        std::vector<std::pair<std::wstring, std::wstring>> attributes;
    };
    const Expected cases[] = {
        {0, L"", L"r", L"r", {{L"xmlns:p", L"urn:p"}}},
        {1, L"", L"a", L"a", {{L"x", L"1"}, {L"y", L"2"}, {L"p:z", L"3"}}},
        {2, L"", L"b", L"b", {{L"y", L"4"}}},
        {3, L"urn:p", L"c", L"p:c", {}},
        {4, L"", L"b", L"b", {}},
        {5, L"", L"n0", L"n0", {{L"k0", L"v"}}},
        {5 + kDistinct - 1, L"", L"n699", L"n699", {{L"k699", L"v"}}},
        {5 + kDistinct, L"", L"a", L"a", {{L"x", L"5"}}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.index);
        const RecordedElement& element = elements[expected.index];
        EXPECT_EQ(element.name.namespaceUri, expected.uri);
        EXPECT_EQ(element.name.localName, expected.local);
        EXPECT_EQ(element.name.qualifiedName, expected.qualified);
        ASSERT_EQ(element.attributes.Count(), expected.attributes.size());
        std::size_t i = 0;
        for (const auto& attribute : element.attributes) {
            EXPECT_EQ(attribute.name.qualifiedName, expected.attributes[i].first);
            EXPECT_EQ(attribute.value, expected.attributes[i].second);
            ++i;
        }
        EXPECT_EQ(i, expected.attributes.size());
    }
    EXPECT_EQ(elements[2].attributes.GetValueByQualifiedName(L"x"), std::nullopt);
    EXPECT_EQ(elements[1].attributes.GetValue(L"urn:p", L"z"), L"3");
}

// Names are handed out from what earlier tags made: a name seen again in another namespace, or
// under a prefix bound anew, is still reported with its own namespace.
TEST(SaxParserNames, ANameAgainInAnotherNamespaceIsReportedWithIt) {
    const auto elements = Record(
        "<r xmlns:p=\"urn:1\"><p:x/><q xmlns:p=\"urn:2\"><p:x p:a=\"1\"/></q><p:x p:a=\"2\"/>"
        "<x xmlns=\"urn:3\"/><x/><q xmlns:p=\"urn:1\"><p:x/></q></r>");
    const std::pair<std::wstring, std::wstring> expected[] = {
        {L"r", L""},      {L"p:x", L"urn:1"}, {L"q", L""}, {L"p:x", L"urn:2"}, {L"p:x", L"urn:1"},
        {L"x", L"urn:3"}, {L"x", L""},        {L"q", L""}, {L"p:x", L"urn:1"}};
    ASSERT_EQ(elements.size(), std::size(expected));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].name.qualifiedName, expected[i].first);
        EXPECT_EQ(elements[i].name.namespaceUri, expected[i].second);
    }
    EXPECT_EQ(elements[3].attributes.GetValue(L"urn:2", L"a"), L"1");
    EXPECT_EQ(elements[4].attributes.GetValue(L"urn:1", L"a"), L"2");
}

// Writes each start and end tag as "<" or "/", its namespace in braces and its qualified name.
class TagRecorder : public ISaxContentHandler, public ISaxErrorHandler {
public:
    std::vector<std::wstring> tags;

    void StartElement(const SaxName& name, const SaxAttributes&) override { Add(L"<", name); }
    void EndElement(const SaxName& name) override { Add(L"/", name); }
    void Characters(std::wstring_view) override {}
    void Warning(const XMLSAX::ParseException&) override {}
    void Error(const XMLSAX::ParseException&) override {}
    void FatalError(const XMLSAX::ParseException& e) override { ADD_FAILURE() << e.what(); }

private:
    void Add(const wchar_t* kind, const SaxName& name) {
        tags.push_back(kind + (L"{" + name.namespaceUri + L"}") + name.qualifiedName);
    }
};

// An end tag reports the name its start tag did, in both forms of input: also under a prefix
// bound anew inside, and past the number of names the reader keeps.
TEST(SaxParserNames, AnEndTagReportsItsStartTagsName) {
    std::string document =
        "<r xmlns:p=\"urn:1\"><p:x><q xmlns:p=\"urn:2\"><p:x/></q></p:x><x xmlns=\"urn:3\"/>";
    std::vector<std::wstring> expected{L"<{}r",        L"<{urn:1}p:x", L"<{}q",
                                       L"<{urn:2}p:x", L"/{urn:2}p:x", L"/{}q",
                                       L"/{urn:1}p:x", L"<{urn:3}x",   L"/{urn:3}x"};
    constexpr int kDistinct = 600;
    for (int i = 0; i < kDistinct; ++i) {
        const std::string outer = "n" + std::to_string(i), inner = "p:m" + std::to_string(i);
        document += "<" + outer + "><" + inner + "/></" + outer + ">";
        const std::wstring wideOuter(outer.begin(), outer.end());
        const std::wstring wideInner(inner.begin(), inner.end());
        expected.insert(expected.end(), {L"<{}" + wideOuter, L"<{urn:1}" + wideInner,
                                         L"/{urn:1}" + wideInner, L"/{}" + wideOuter});
    }
    document += "</r>";
    expected.push_back(L"/{}r");
    for (const SaxParser::Input input : kInputs) {
        SCOPED_TRACE(static_cast<int>(input));
        TagRecorder recorder;
        SaxParser parser(recorder, recorder, input);
        parser.Finish(document);
        EXPECT_EQ(recorder.tags, expected);
    }
}

TEST(SaxParserEncoding, DeclaredAndMarkedEncodingsAreDecoded) {
    const std::pair<std::string, std::wstring> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><v>caf\xE9</v>", L"caf\u00E9"},
        {"\xEF\xBB\xBF<v>bom</v>", L"bom"},
        {std::string("\xFF\xFE<\0v\0>\0\xE9\0<\0/\0v\0>\0", 18), L"\u00E9"},
    };
    for (const auto& [document, value] : cases) {
        const auto elements = Record(document);
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].value, value);
    }
}

// Sums the values of a flat list of <n> elements.
class SumToken : public SaxToken {
public:
    explicit SumToken(long long& sum, int& count) : sum_(sum), count_(count) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName == L"list") return std::make_shared<SumToken>(sum_, count_);
        if (name.localName != L"n") return nullptr;
        return std::make_shared<XmlToken<int>>([this](int value) {
            sum_ += value;
            ++count_;
        });
    }

private:
    long long& sum_;
    int& count_;
};

TEST(SaxParserSize, LargeFlatDocument) {
    const int count = 200000;
    std::string document = "<list>";
    for (int i = 1; i <= count; ++i) document += "<n>" + std::to_string(i) + "</n>\n";
    document += "</list>";
    long long sum = 0;
    int seen = 0;
    ParseSaxDocument(L"SumReader", document, std::make_shared<SumToken>(sum, seen));
    EXPECT_EQ(seen, count);
    EXPECT_EQ(sum, static_cast<long long>(count) * (count + 1) / 2);
}

}  // namespace
