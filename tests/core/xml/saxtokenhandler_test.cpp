#include "xml/saxtokenhandler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "recordingtoken.h"
#include "roottoken.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/xmltoken.h"

using xmltest::RecordedElement;
using xmltest::RecordingToken;

namespace {

constexpr const wchar_t* kBookNs = L"urn:example:books";

struct Book {
    std::wstring title;
    int pages = 0;
    bool available = false;
    std::wstring id;
};

// A reader in the shape the document readers take: one token per known element, leaf values
// through XmlToken, records handed on at the end tag.
class BookToken : public SaxToken {
public:
    BookToken(std::vector<Book>& shelf, std::wstring id) : shelf_(shelf) {
        book_.id = std::move(id);
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(kBookNs, L"title"))
            return std::make_shared<XmlToken<std::wstring&>>(book_.title);
        if (name.Is(kBookNs, L"pages"))
            return std::make_shared<XmlToken<int>>([this](int v) { book_.pages = v; });
        if (name.Is(kBookNs, L"available"))
            return std::make_shared<XmlToken<bool>>([this](bool v) { book_.available = v; });
        return nullptr;
    }
    void End() override { shelf_.push_back(book_); }

private:
    std::vector<Book>& shelf_;
    Book book_;
};

class ShelfToken : public SaxToken {
public:
    explicit ShelfToken(std::vector<Book>& shelf) : shelf_(shelf) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(kBookNs, L"book")) return nullptr;
        return std::make_shared<BookToken>(shelf_, attributes.GetValue(L"", L"id").value_or(L""));
    }

private:
    std::vector<Book>& shelf_;
};

class DocumentToken : public SaxToken {
public:
    explicit DocumentToken(std::vector<Book>& shelf) : shelf_(shelf) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(kBookNs, L"shelf")) return std::make_shared<ShelfToken>(shelf_);
        return nullptr;
    }

private:
    std::vector<Book>& shelf_;
};

std::vector<Book> ReadShelf(std::string_view document) {
    std::vector<Book> shelf;
    ParseSaxDocument(L"ShelfReader", document, std::make_shared<DocumentToken>(shelf));
    return shelf;
}

std::vector<RecordedElement> RecordTokens(std::string_view document) {
    std::vector<RecordedElement> elements;
    ParseSaxDocument(L"Recorder", document, std::make_shared<RecordingToken>(elements, 0));
    return elements;
}

TEST(SaxTokenStack, NestedTokensBuildRecordsAndSkipUnknownSubtrees) {
    const auto shelf = ReadShelf(
        "<?xml version=\"1.0\"?>\n"
        "<s:shelf xmlns:s=\"urn:example:books\">\n"
        "  <s:book id=\"b1\"><s:title> Dune </s:title><s:pages>412</s:pages>"
        "<s:available>TRUE</s:available></s:book>\n"
        "  <s:magazine><s:book id=\"hidden\"><s:title>never</s:title></s:book>x</s:magazine>\n"
        "  <s:book id=\"b2\"><title>not in the namespace</title><s:pages>4.2</s:pages>"
        "<s:extra><s:title>nested too deep</s:title></s:extra></s:book>\n"
        "</s:shelf>");
    ASSERT_EQ(shelf.size(), 2u);
    EXPECT_EQ(shelf[0].id, L"b1");
    EXPECT_EQ(shelf[0].title, L"Dune");
    EXPECT_EQ(shelf[0].pages, 412);
    EXPECT_TRUE(shelf[0].available);
    EXPECT_EQ(shelf[1].id, L"b2");
    EXPECT_EQ(shelf[1].title, L"");
    EXPECT_EQ(shelf[1].pages, 0);
    EXPECT_FALSE(shelf[1].available);
}

TEST(SaxTokenStack, UnknownRootProducesNothingWithoutError) {
    EXPECT_TRUE(
        ReadShelf("<library xmlns=\"urn:example:books\"><book id=\"x\"/></library>").empty());
    EXPECT_TRUE(ReadShelf("<shelf xmlns=\"urn:other\"><book id=\"x\"/></shelf>").empty());
}

TEST(SaxTokenStack, ParentSeesOnlyItsOwnTextAroundSkippedChildren) {
    const auto elements = RecordTokens("<r>  head <a>child <b>deep</b></a> tail  </r>");
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].value, L"head  tail");
    EXPECT_EQ(elements[1].value, L"child");
    EXPECT_EQ(elements[2].value, L"deep");
}

TEST(SaxTokenStack, TextIsTrimmedAndJoinedAcrossCommentsCdataAndReferences) {
    struct Case {
        const char* document;
        const wchar_t* value;
    } cases[] = {
        {"<v>  two   words \t\r\n</v>", L"two   words"},
        {"<v></v>", L""},
        {"<v/>", L""},
        {"<v>  </v>", L""},
        {"<v>jo<!-- note -->ined</v>", L"joined"},
        {"<v> a<![CDATA[<b> & ]]>c </v>", L"a<b> & c"},
        {"<v>&lt;&amp;&gt;&quot;&apos;&#x1F600;&#65;</v>", L"<&>\"'\U0001F600A"},
        {"<v>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</v>", L"\u00E9t\u00E9 \U0001F600"},
        // A no-break space is no white space: trimming stops at it from either end.
        {"<v> \xC2\xA0x\xC2\xA0\t</v>", L"\u00A0x\u00A0"},
        {"<v>\n&#xA0; x&#32;</v>", L"\u00A0 x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const auto elements = RecordTokens(c.document);
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].value, c.value);
        EXPECT_EQ(elements[0].setValueCalls, 1);
        EXPECT_EQ(elements[0].endCalls, 1);
    }
}

TEST(SaxTokenStack, NamesCarryNamespaceLocalAndQualifiedForms) {
    const auto elements = RecordTokens(
        "<p:root xmlns:p=\"urn:p\" xmlns=\"urn:default\" a=\"1\" p:a=\"2\">"
        "<child q:x=\"3\" xmlns:q=\"urn:q\"/><p:child/><plain xmlns=\"\"/></p:root>");
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].name.namespaceUri, L"urn:p");
    EXPECT_EQ(elements[0].name.localName, L"root");
    EXPECT_EQ(elements[0].name.qualifiedName, L"p:root");
    EXPECT_TRUE(elements[1].name.Is(L"urn:default", L"child"));
    EXPECT_EQ(elements[1].name.qualifiedName, L"child");
    EXPECT_TRUE(elements[2].name.Is(L"urn:p", L"child"));
    EXPECT_EQ(elements[2].name.qualifiedName, L"p:child");
    EXPECT_TRUE(elements[3].name.Is(L"", L"plain"));

    const SaxAttributes& rootAttributes = elements[0].attributes;
    EXPECT_EQ(rootAttributes.GetValue(L"", L"a"), L"1");
    EXPECT_EQ(rootAttributes.GetValue(L"urn:p", L"a"), L"2");
    EXPECT_EQ(rootAttributes.GetValueByQualifiedName(L"p:a"), L"2");
    EXPECT_EQ(rootAttributes.GetValueByQualifiedName(L"xmlns:p"), L"urn:p");
    EXPECT_EQ(rootAttributes.GetValueByQualifiedName(L"xmlns"), L"urn:default");
    EXPECT_FALSE(rootAttributes.GetValue(L"", L"p"));
    EXPECT_FALSE(rootAttributes.GetValue(L"", L"xmlns"));
    EXPECT_EQ(elements[1].attributes.GetValue(L"urn:q", L"x"), L"3");
    EXPECT_FALSE(elements[1].attributes.GetValue(L"", L"x"));
}

TEST(SaxTokenStack, AttributeValuesAreDecoded) {
    const auto elements = RecordTokens(
        "<!DOCTYPE v [<!ENTITY co \"Example &amp; Co\">]>"
        "<v a=\"1 &amp; 2 &lt;3&gt; &quot;q&quot; &#38;amp; &#x1F600;\" b=\"&co;\" "
        "c=\"x&#9;y&#10;z\"/>");
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].attributes.GetValue(L"", L"a"), L"1 & 2 <3> \"q\" &amp; \U0001F600");
    EXPECT_EQ(elements[0].attributes.GetValue(L"", L"b"), L"Example & Co");
    EXPECT_EQ(elements[0].attributes.GetValue(L"", L"c"), L"x\ty\nz");
}

TEST(SaxTokenStack, InternalEntitiesExpandIntoTheirElements) {
    const auto elements =
        RecordTokens("<!DOCTYPE r [<!ENTITY item \"<i>one</i>\">]><r>a&item;b&item;</r>");
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].value, L"ab");
    EXPECT_EQ(elements[1].value, L"one");
    EXPECT_EQ(elements[2].value, L"one");
}

// Hands out one leaf of its own for every child, aliased to itself, as readers of long documents
// do to spare a token per element.
template <typename Leaf>
class ReusingToken : public SaxToken, public std::enable_shared_from_this<ReusingToken<Leaf>> {
public:
    std::shared_ptr<SaxToken> CreateChild(const SaxName&, const SaxAttributes&) override {
        return std::shared_ptr<SaxToken>(this->shared_from_this(), &leaf);
    }
    Leaf leaf;
};

// Keeps each value it is given.
class WideLeaf : public SaxToken {
public:
    void SetValue(const std::wstring& value) override { values.push_back(value); }
    std::vector<std::wstring> values;
};

// Reads its text as UTF-8 at the end tag and keeps it.
class Utf8Leaf : public SaxToken {
public:
    Utf8Leaf() : SaxToken(TextForm::Utf8) {}
    void SetValue(const std::wstring&) override { ++setValueCalls; }
    void End() override { texts.push_back(Utf8Text()); }
    std::vector<std::string> texts;
    int setValueCalls = 0;
};

TEST(SaxTokenStack, ATokenReadingElementAfterElementGetsEachElementsOwnText) {
    const auto root = std::make_shared<ReusingToken<WideLeaf>>();
    ParseSaxDocument(L"Reuser", "<v><a>one</a><b> two </b><c/><d>three</d></v>",
                     std::make_shared<xmltest::RootToken>(root));
    EXPECT_EQ(root->leaf.values, (std::vector<std::wstring>{L"one", L"two", L"", L"three"}));
}

// A token that reads UTF-8 gets its element's whole text, untrimmed, however the parser cut it
// (references, CDATA, a CDATA section longer than the parser's blocks), and no value.
TEST(SaxTokenStack, ATokenReadingUtf8GetsTheUntrimmedTextAsReadAndNoValue) {
    std::string longText;
    for (int i = 0; i < 1000; ++i) longText += "\xC3\xA9\xE2\x82\xAC";
    const auto root = std::make_shared<ReusingToken<Utf8Leaf>>();
    ParseSaxDocument(L"Reuser",
                     "<v><a> caf\xC3\xA9 </a><b>x<![CDATA[<&>]]>&amp;&#xE9;&#x1F600;</b><c/>"
                     "<d><![CDATA[" +
                         longText + "]]></d></v>",
                     std::make_shared<xmltest::RootToken>(root));
    EXPECT_EQ(
        root->leaf.texts,
        (std::vector<std::string>{" caf\xC3\xA9 ", "x<&>&\xC3\xA9\xF0\x9F\x98\x80", "", longText}));
    EXPECT_EQ(root->leaf.setValueCalls, 0);
}

// A token that fails while the document is read, as a reader's URI check does.
class ThrowingToken : public SaxToken {
public:
    explicit ThrowingToken(int& created) : created_(created) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        ++created_;
        if (name.localName == L"bad") throw std::invalid_argument("bad element");
        return std::make_shared<ThrowingToken>(created_);
    }

private:
    int& created_;
};

TEST(SaxTokenStack, TokenExceptionEndsTheParseWithItsOwnType) {
    int created = 0;
    EXPECT_THROW(ParseSaxDocument(L"Thrower", "<r><a/><bad/><c/><d/></r>",
                                  std::make_shared<ThrowingToken>(created)),
                 std::invalid_argument);
    EXPECT_EQ(created, 3);
}

TEST(SaxTokenStack, ValuesDeliveredBeforeAFatalErrorStay) {
    std::vector<RecordedElement> elements;
    EXPECT_THROW(ParseSaxDocument(L"Recorder", "<r><a>kept</a><b>lost</r>",
                                  std::make_shared<RecordingToken>(elements, 0)),
                 XMLSAX::ParseException);
    ASSERT_GE(elements.size(), 2u);
    EXPECT_EQ(elements[1].value, L"kept");
}

TEST(SaxTokenHandlerErrors, KeepsTheLastFatalErrorAndIgnoresTheRest) {
    SaxTokenHandler handler;
    handler.Warning(XMLSAX::ParseException("warning", 1, 1));
    handler.Error(XMLSAX::ParseException("error", 1, 2));
    EXPECT_FALSE(handler.GetFatalError());
    handler.FatalError(XMLSAX::ParseException("first", 2, 3));
    handler.FatalError(XMLSAX::ParseException("second", 4, 5));
    ASSERT_TRUE(handler.GetFatalError());
    EXPECT_STREQ(handler.GetFatalError()->what(), "second (line 4, column 5)");
    EXPECT_EQ(handler.GetFatalError()->Line(), 4);
}

TEST(SaxTokenHandlerErrors, EndTagWithoutOpenElementKeepsTheDocumentToken) {
    SaxTokenHandler handler;
    handler.Push(std::make_shared<SaxToken>());
    handler.EndElement(SaxName{});
    EXPECT_EQ(handler.Depth(), 1u);
    handler.StartElement(SaxName{L"", L"a", L"a"}, SaxAttributes());
    EXPECT_EQ(handler.Depth(), 2u);
    handler.EndElement(SaxName{L"", L"a", L"a"});
    EXPECT_EQ(handler.Depth(), 1u);
}

}  // namespace
