/*
 * Tests free functions that prepare text for output or take it apart: XML and JSON escaping,
 * case-blind comparison, joining, replacing bidirectional controls, filling numbered placeholders
 * and parsing a Warning header line. Each test feeds literal inputs and compares exact results, so
 * the tables serve as the specification of the edge cases. The functions share no state, and the
 * tests can run in any order.
 */
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/warningheader.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

TEST(XmlEscapeUtf8, EscapesOnlyTheThreeMarkupCharacters) {
    EXPECT_EQ(XmlEscapeUtf8(L"a<b>&c"), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(XmlEscapeUtf8(L"say \"hi\" and 'bye'"), "say \"hi\" and 'bye'");
    EXPECT_EQ(XmlEscapeUtf8(L"&amp;"), "&amp;amp;");  // no special case for entities
    EXPECT_EQ(XmlEscapeUtf8(L"\u00e9\U0001F600<"), "\xC3\xA9\xF0\x9F\x98\x80&lt;");
    EXPECT_EQ(XmlEscapeUtf8(L""), "");
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControlCharactersOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\dir)", R"("C:\\dir")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("\x01\x1f\0x", 4), R"("\u0001\u001f\u0000x")"},
        {"\xC3\xA9\xF0\x9F\x98\x80 /", "\"\xC3\xA9\xF0\x9F\x98\x80 /\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(JsonQuote(text), quoted) << text;
}

TEST(EqualsNoCase, ComparesUpperCasedCharacters) {
    EXPECT_TRUE(EqualsNoCase(L"warning", L"WARNING"));
    EXPECT_TRUE(EqualsNoCase(L"WaRnInG", L"wArNiNg"));
    EXPECT_TRUE(EqualsNoCase(L"", L""));
    EXPECT_FALSE(EqualsNoCase(L"warning", L"warnings"));
    EXPECT_FALSE(EqualsNoCase(L"warnings", L"warning"));
    EXPECT_FALSE(EqualsNoCase(L"warning", L"warninh"));
    // A null pointer compares as an empty string: unequal to "x", equal to "".
    EXPECT_FALSE(EqualsNoCase(nullptr, L"x"));
    EXPECT_TRUE(EqualsNoCase(nullptr, L""));
}

TEST(JoinStrings, PutsTheSeparatorBetweenItems) {
    EXPECT_EQ(JoinStrings({}, L", "), L"");
    EXPECT_EQ(JoinStrings({L"a"}, L", "), L"a");
    // An empty item still counts, so two separators end up next to each other.
    EXPECT_EQ(JoinStrings({L"a", L"", L"c"}, L", "), L"a, , c");
    EXPECT_EQ(JoinStrings({L"a", L"b"}, L""), L"ab");
}

TEST(NeutraliseBidiControls, TurnsEveryEmbeddingOverrideAndIsolateIntoAZeroWidthSpace) {
    // The replaced ranges are U+202A to U+202E and U+2066 to U+2069, both ends included.
    const struct {
        const wchar_t* text;
        const wchar_t* shown;
    } cases[] = {
        {L"\u202Eexe.live", L"\u200Bexe.live"},
        {L"photo\u202Dgpj.exe", L"photo\u200Bgpj.exe"},
        {L"\u202A\u202B\u202C\u202D\u202E", L"\u200B\u200B\u200B\u200B\u200B"},
        {L"\u2066a\u2067b\u2068c\u2069", L"\u200Ba\u200Bb\u200Bc\u200B"},
        // The marks reorder nothing; neighbours of the ranges are other characters.
        {L"\u200E\u200F\u2029\u202F\u2065\u206A", L"\u200E\u200F\u2029\u202F\u2065\u206A"},
        {L"Bob Baker", L"Bob Baker"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        const std::wstring shown = NeutraliseBidiControls(c.text);
        EXPECT_EQ(shown, c.shown) << ToNarrowString(c.text);
        // One character replaces one character, so positions in the original text still hold in
        // the shown text.
        EXPECT_EQ(shown.size(), std::wstring(c.text).size());
    }
}

TEST(ParseWarningHeader, ReadsCodeAgentAndText) {
    struct Case {
        std::wstring line;
        std::wstring code, agent, text;
    };
    // The name matches in any case. Code and agent end at a space, and the rest is the text, which
    // keeps its quotes, colons and inner double spaces but loses trailing blanks and the line end.
    const Case cases[] = {
        {L"Warning: 701 server.example.com account is locked", L"701", L"server.example.com",
         L"account is locked"},
        {L"warning:702 agent text", L"702", L"agent", L"text"},
        {L"WARNING:   701 agent \"quoted  text\"  \r\n", L"701", L"agent", L"\"quoted  text\""},
        {L"Warning: 199 - a:b", L"199", L"-", L"a:b"},
    };
    for (const auto& c : cases) {
        std::wstring code, agent, text;
        ASSERT_TRUE(ParseWarningHeader(c.line, code, agent, text)) << c.code;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(agent, c.agent);
        EXPECT_EQ(text, c.text);
    }
}

TEST(FillPlaceholders, FillsEachPlaceholderOnceAndNeverReadsTheValues) {
    // The values contain percent signs on purpose: "%1%" must give "Bob %2%" and stop there,
    // because inserted text is not scanned again. Numbering starts at 1, so with three values
    // "%0%" and "%4%" stay as written, as does a number too long for any integer type. In "%1%%2%"
    // the middle pair closes one placeholder and opens the next, whereas the pair in "100%% sure"
    // gives a single percent sign.
    const std::vector<std::wstring> values = {L"Bob %2%", L"50% off", L"&Co"};
    const struct {
        const wchar_t* format;
        const wchar_t* filled;
    } cases[] = {
        {L"Calling %1%...", L"Calling Bob %2%..."},
        {L"%2% and %1%", L"50% off and Bob %2%"},
        {L"%3% is calling. ", L"&Co is calling. "},
        {L"%1%%2%", L"Bob %2%50% off"},
        {L"100%% sure", L"100% sure"},
        {L"%4% has no value", L"%4% has no value"},
        {L"%0% and %x% and 5%", L"%0% and %x% and 5%"},
        {L"trailing %", L"trailing %"},
        {L"%12", L"%12"},
        {L"%99999999999999999999%", L"%99999999999999999999%"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(FillPlaceholders(c.format, values), c.filled) << c.format;
}

TEST(ParseWarningHeader, RefusesOtherLinesAndLeavesOutputsAlone) {
    const std::wstring lines[] = {
        L"Warning: 701 agent",  // no text
        L"Warning: 701",
        L"Warning:",
        L"Warning:    ",
        L"Warnings: 701 agent text",  // another header
        L"X-Warning: 701 agent text",
        L"Warning 701 agent text",  // no colon
        L"",
    };
    for (const auto& line : lines) {
        // Preset values reveal a partial write: "Warning: 701 agent" has a code and an agent but
        // no text, and still none of the three outputs may change.
        std::wstring code = L"c", agent = L"a", text = L"t";
        EXPECT_FALSE(ParseWarningHeader(line, code, agent, text)) << line.size();
        EXPECT_EQ(code + agent + text, L"cat");
    }
}

}  // namespace
