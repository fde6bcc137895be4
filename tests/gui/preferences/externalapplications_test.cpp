// The stored form of the external applications, the URI a call's values make of an
// application, and the key texts of the binding editor: pure functions, checked by tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/defs.h>

#include "preferences/buildlaunchuri.h"
#include "preferences/externalapplicationlist.h"
#include "preferences/keybindingtext.h"

namespace {

using mdl::ExternalApplication;
using mdl::ExternalApplicationExpression;
using Rules = std::vector<ExternalApplicationExpression>;

// An empty `rules` leaves the expressions that ExternalApplication starts with, so a table case
// written with {} runs on those default rules and not on an empty list. A non-empty list replaces
// them all.
ExternalApplication Application(std::wstring uri, Rules rules = {}) {
    ExternalApplication application;
    application.launchUri = std::move(uri);
    application.description = L"Customer lookup";
    if (!rules.empty()) application.expressions = std::move(rules);
    return application;
}

// The record of the stored form's own example, field by field.
const std::wstring kExampleRecord =
    L"crmtool:lookup?nr=$CALLINGNUMBER|:|:Customer lookup|:|:true|:|:false"
    L"|:|:$CALLINGNAME|:|:empty|:|:empty|:|:$CALLINGNUMBER|:|:^00|:|:+"
    L"|:|:$METATEXT|:|:empty|:|:empty|:|:$TRANSFERREDBY|:|:empty|:|:empty";

// Has to agree with kExampleRecord field for field, because the tests compare the two in both
// directions. The description comes from Application().
ExternalApplication ExampleApplication() {
    ExternalApplication application = Application(L"crmtool:lookup?nr=$CALLINGNUMBER");
    application.autoLaunch = true;
    application.showShortcut = false;
    // Index 1 is the $CALLINGNUMBER rule, the second group of three in the record. The other three
    // rules keep an empty match and replacement, which the stored form writes as the word "empty".
    application.expressions[1] = {L"$CALLINGNUMBER", L"^00", L"+"};
    return application;
}

// The separator is the four characters "|:|:", and only a whole one cuts. In "a|:b|:|c" each
// candidate breaks off too early, so the text stays in one piece. Leading, trailing and doubled
// separators leave empty pieces, which are dropped, so text made of separators alone gives no
// pieces.
TEST(ExternalApplicationListTest, SplitKeepsOnlyNonEmptyPiecesBetweenWholeSeparators) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> pieces;
    };
    const std::vector<Case> cases = {
        {L"", {}},
        {L"a", {L"a"}},
        {L"a|:|:b", {L"a", L"b"}},
        {L"|:|:a|:|:|:|:b|:|:", {L"a", L"b"}},
        {L"a|:b|:|c", {L"a|:b|:|c"}},
        {L"|:|:|:|:", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mdl::SplitNonEmpty(c.text, mdl::kFieldSeparator), c.pieces)
            << std::string(c.text.begin(), c.text.end());
    }
}

// Sixteen is four fields for the application (URI, description, two flags) plus three for each of
// its four rules: variable, match and replacement.
TEST(ExternalApplicationListTest, TheExampleIsStoredAsSixteenFieldsAndReadBack) {
    EXPECT_EQ(mdl::SerializeApplications({ExampleApplication()}), kExampleRecord);
    const auto read = mdl::ParseApplications(kExampleRecord);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], ExampleApplication());
}

TEST(ExternalApplicationListTest, ListsSurviveStoringInOrderWithTheirOwnRules) {
    ExternalApplication second = Application(L"/home/u/notes/caller €.txt");
    second.description = L"Notes \U0001F4DE";
    // Four rules fill the twelve rule fields that a sixteen-field record needs. Two share a
    // variable and one names a variable outside the usual four, so the reader has to keep rules by
    // position and not by name. The empty match and the empty replacement must come back as empty
    // strings, not as the stored word "empty".
    second.expressions = {{L"$METATEXT", L"(\\w+)", L"[$1]"},
                          {L"$METATEXT", L"x", L"y"},
                          {L"$CALLINGNAME", L"", L"only-replace"},
                          {L"$OTHER", L"a", L""}};
    const std::vector<ExternalApplication> list = {ExampleApplication(), second};
    const std::wstring stored = mdl::SerializeApplications(list);
    // Finding the text at position 0 proves three things at once: the first application is written
    // first, "||%%" stands between records, and the second record starts with its URI.
    EXPECT_EQ(stored.find(kExampleRecord + L"||%%/home/u/notes"), 0u) << stored.size();
    EXPECT_EQ(mdl::ParseApplications(stored), list);
    EXPECT_EQ(mdl::SerializeApplications({}), L"");
    EXPECT_TRUE(mdl::ParseApplications(L"").empty());
}

// The field count is the only sign of a damaged record, and a bad record must not cost the user
// the good ones beside it.
TEST(ExternalApplicationListTest, RecordsOfAnyOtherFieldCountAreDroppedAndTheOthersKept) {
    const std::wstring fifteen =
        L"a:|:|:Fifteen|:|:true|:|:true"
        L"|:|:$CALLINGNAME|:|:empty|:|:empty|:|:$CALLINGNUMBER|:|:empty"
        L"|:|:empty|:|:$METATEXT|:|:empty|:|:empty|:|:$TRANSFERREDBY"
        L"|:|:empty";
    // Adds two fields to the fifteen, so the count goes past sixteen without ever matching it.
    const std::wstring seventeen = fifteen + L"|:|:empty|:|:extra";
    // An empty field vanishes, so a record with an empty description is short too.
    const std::wstring emptyDescription =
        L"a:|:|:|:|:true|:|:true|:|:$CALLINGNAME|:|:empty|:|:empty|:|:$CALLINGNUMBER|:|:empty"
        L"|:|:empty|:|:$METATEXT|:|:empty|:|:empty|:|:$TRANSFERREDBY|:|:empty|:|:empty";
    // The good record stands between two bad ones, so reading must go on after a dropped record.
    // The doubled "||%%" leaves an empty piece, which does not count as a record either.
    const auto read = mdl::ParseApplications(fifteen + L"||%%" + kExampleRecord + L"||%%" +
                                             seventeen + L"||%%||%%" + emptyDescription);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], ExampleApplication());
}

// The comparison is exact: other capitals, "1", "yes" and a trailing space all read as false,
// without the record being dropped.
TEST(ExternalApplicationListTest, OnlyTheExactWordTrueReadsAsTrue) {
    struct Case {
        std::wstring autoLaunch;
        std::wstring showShortcut;
        bool expectAuto;
        bool expectShortcut;
    };
    const std::vector<Case> cases = {{L"true", L"true", true, true},
                                     {L"TRUE", L"True", false, false},
                                     {L"1", L"yes", false, false},
                                     {L"false", L"true ", false, false}};
    for (const Case& c : cases) {
        std::wstring record = kExampleRecord;
        // 13 is the length of "true|:|:false": 4 + 4 + 5. Both flags are swapped in one go and the
        // other fourteen fields stay as they are, so the record still parses.
        record.replace(record.find(L"true|:|:false"), 13, c.autoLaunch + L"|:|:" + c.showShortcut);
        const auto read = mdl::ParseApplications(record);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].autoLaunch, c.expectAuto)
            << std::string(c.autoLaunch.begin(), c.autoLaunch.end());
        EXPECT_EQ(read[0].showShortcut, c.expectShortcut);
    }
}

// Splitting knows no escape for a separator, so a text that contains one would shift the fields or
// break the record in two. Fragments such as "|:" or "||" do no harm on their own and stay
// allowed.
TEST(ExternalApplicationListTest, TextsHoldingASeparatorAreNotStorable) {
    EXPECT_TRUE(mdl::IsStorableText(L"Customer lookup |: || %% :|"));
    EXPECT_FALSE(mdl::IsStorableText(L"a|:|:b"));
    EXPECT_FALSE(mdl::IsStorableText(L"a||%%b"));
}

// The order is match, replace, then escape. With "0046 123" the rule ^00 to + gives "+46 123", and
// escaping turns that into "%2B46%20123". Escaping first would let the rules see "%20" where the
// caller's value has a space.
TEST(BuildLaunchUriTest, RulesRewriteTheSuppliedValuesBeforeEveryValueIsEscaped) {
    struct Case {
        const char* what;
        std::wstring uri;
        Rules rules;
        std::wstring number;
        std::wstring expected;
    };
    const std::wstring lookup = L"crmtool:lookup?nr=$CALLINGNUMBER";
    // Rules for one variable do not chain: each works on the supplied value and the last result
    // stands. With ^00 followed by ^\+, the second finds no plus in "0046 123", so the first
    // rule's "+46 123" is lost; chaining would have given "plus46 123". Likewise the space rule
    // gives "0046-123" and not "+46-123". In the groups case 12 becomes 21, 34 becomes 43 and the
    // lone 5 stays, hence 21435.
    const std::vector<Case> cases = {
        {"leading 00 made a plus",
         lookup,
         {{L"$CALLINGNUMBER", L"^00", L"+"}},
         L"0046 123",
         L"crmtool:lookup?nr=%2B46%20123"},
        {"no match: only escaped",
         lookup,
         {{L"$CALLINGNUMBER", L"^00", L"+"}},
         L"0146 123",
         L"crmtool:lookup?nr=0146%20123"},
        {"match without replacement",
         lookup,
         {{L"$CALLINGNUMBER", L"^00", L""}},
         L"0046 123",
         L"crmtool:lookup?nr=0046%20123"},
        {"replacement without match",
         lookup,
         {{L"$CALLINGNUMBER", L"", L"+"}},
         L"0046 123",
         L"crmtool:lookup?nr=0046%20123"},
        {"the later of two rules decides, on the supplied value",
         lookup,
         {{L"$CALLINGNUMBER", L"^00", L"+"}, {L"$CALLINGNUMBER", L"^\\+", L"plus"}},
         L"0046 123",
         L"crmtool:lookup?nr=0046%20123"},
        {"the later of two matching rules",
         lookup,
         {{L"$CALLINGNUMBER", L"^00", L"+"}, {L"$CALLINGNUMBER", L" ", L"-"}},
         L"0046 123",
         L"crmtool:lookup?nr=0046-123"},
        {"groups and every match",
         lookup,
         {{L"$CALLINGNUMBER", L"(\\d)(\\d)", L"$2$1"}},
         L"12345",
         L"crmtool:lookup?nr=21435"},
        {"a rule on no placeholder",
         lookup,
         {{L"$NUMBER", L"^00", L"+"}},
         L"0046",
         L"crmtool:lookup?nr=0046"},
        {"a placeholder twice, one in lower case",
         L"x:$CALLINGNUMBER/$CALLINGNUMBER/$callingnumber",
         {},
         L"1 2",
         L"x:1%202/1%202/$callingnumber"},
        {"the template's own escapes stay",
         L"https://h/?q=a%20b&n=$CALLINGNUMBER",
         {},
         L"+1",
         L"https://h/?q=a%20b&n=%2B1"},
    };
    for (const Case& c : cases) {
        std::wstring uri;
        // Only the calling number is supplied; the name, the meta text and the transferring party
        // are empty.
        EXPECT_TRUE(mdl::BuildLaunchUri(uri, Application(c.uri, c.rules), c.number, L"", L"", L""))
            << c.what;
        EXPECT_EQ(uri, c.expected) << c.what;
    }
}

// The values follow the application in the order number, name, meta text, transferred by. All four
// differ, so two swapped arguments would show in the result.
TEST(BuildLaunchUriTest, EachPlaceholderTakesItsOwnValue) {
    std::wstring uri;
    ASSERT_TRUE(mdl::BuildLaunchUri(
        uri, Application(L"x:n=$CALLINGNUMBER&c=$CALLINGNAME&m=$METATEXT&t=$TRANSFERREDBY"), L"100",
        L"Ann", L"Order 7", L"Bob"));
    EXPECT_EQ(uri, L"x:n=100&c=Ann&m=Order%207&t=Bob");
}

TEST(BuildLaunchUriTest, ABrokenExpressionFailsAndLeavesTheUriAlone) {
    // An unclosed group or bracket does not compile as a regular expression. In the last set a
    // valid rule comes first, so an early success must not hide a later failure.
    const std::vector<Rules> broken = {
        {{L"$CALLINGNUMBER", L"(", L"+"}},
        // Compiled before its variable is looked at.
        {{L"$NOTHING", L"(", L"+"}},
        {{L"$CALLINGNAME", L"ok", L"fine"}, {L"$METATEXT", L"[a-", L"x"}},
    };
    for (const Rules& rules : broken) {
        std::wstring uri = L"untouched";
        EXPECT_FALSE(mdl::BuildLaunchUri(uri, Application(L"x:$CALLINGNUMBER", rules), L"0046", L"",
                                         L"", L""));
        // The output is written only on success, so a caller's earlier value survives a failed
        // build.
        EXPECT_EQ(uri, L"untouched");
    }
}

// A supplied value has to stay data inside its own part of the URI, whatever characters it holds.
// Non-ASCII text is escaped byte by byte as UTF-8, so Ü becomes %C3%9C. A value that reads
// "$CALLINGNAME" must come out as %24CALLINGNAME and not be expanded again.
TEST(BuildLaunchUriTest, HostileValuesBecomeOneEscapedRunOfSafeCharacters) {
    struct Case {
        std::wstring value;
        std::wstring escaped;
    };
    const std::vector<Case> cases = {
        {L"\"quoted\" 'single'", L"%22quoted%22%20%27single%27"},
        {L"a;b&c|d", L"a%3Bb%26c%7Cd"},
        {L"$(touch /tmp/x)`id`", L"%24%28touch%20%2Ftmp%2Fx%29%60id%60"},
        {L"--x -e", L"--x%20-e"},
        {L"line\nnext\r\t", L"line%0Anext%0D%09"},
        {L"\U0001F600 Ünal", L"%F0%9F%98%80%20%C3%9Cnal"},
        {L"$CALLINGNAME", L"%24CALLINGNAME"},
    };
    for (const Case& c : cases) {
        std::wstring uri;
        // The same value goes in as name and as meta text, so both placeholders are checked for
        // equal treatment.
        ASSERT_TRUE(mdl::BuildLaunchUri(uri, Application(L"crmtool:c?n=$CALLINGNAME&m=$METATEXT"),
                                        L"", c.value, c.value, L""));
        EXPECT_EQ(uri, L"crmtool:c?n=" + c.escaped + L"&m=" + c.escaped);
        // Checks the whole URI, template included: printable ASCII without spaces, quotes,
        // semicolons or dollar signs. The & is let through because the template itself uses it
        // between its parameters.
        for (const wchar_t ch : uri) {
            EXPECT_TRUE(ch > 32 && ch < 127 && ch != L'"' && ch != L'\'' && ch != L';' &&
                        ch != L'$')
                << "character " << static_cast<int>(ch);
        }
    }
}

// Letters and signs need a modifier other than Shift. Home, End, Ins, Del, PgUp and PgDn are taken
// only when pressed alone, while function keys and the named keypad keys go with or without
// modifiers. The text lists modifiers as Ctrl, Shift, Alt, whatever the order of the bits.
TEST(KeyBindingTextTest, TheEditorNamesTheChordsItAcceptsAndRefusesTheRest) {
    // The bits have the values of wxMOD_ALT, wxMOD_CONTROL, wxMOD_SHIFT and wxMOD_META. Meta is
    // enough to make 'K' acceptable but leaves no trace in the text, which is a bare "K".
    constexpr int alt = 1, ctrl = 2, shift = 4, meta = 8;
    struct Case {
        int flags;
        int key;
        const wchar_t* text;  // null: refused
    };
    const std::vector<Case> cases = {
        {ctrl | shift | alt, 'K', L"Ctrl+Shift+Alt+K"},
        {alt | shift, 'K', L"Shift+Alt+K"},
        {shift, 'K', nullptr},
        {0, 'K', nullptr},
        {meta, 'K', L"K"},
        {ctrl, '!', L"Ctrl+!"},
        {ctrl, '~', L"Ctrl+~"},
        {ctrl, ' ', nullptr},
        {ctrl, WXK_RETURN, L"Ctrl+Return"},
        {0, WXK_RETURN, nullptr},
        {0, WXK_HOME, L"Home"},
        {ctrl, WXK_HOME, nullptr},
        {0, WXK_END, L"End"},
        {0, WXK_INSERT, L"Ins"},
        {0, WXK_DELETE, L"Del"},
        {shift, WXK_DELETE, nullptr},
        {0, WXK_PAGEUP, L"PgUp"},
        {0, WXK_PAGEDOWN, L"PgDn"},
        {alt, WXK_PAGEDOWN, nullptr},
        {shift, WXK_F5, L"Shift+F5"},
        {0, WXK_F10, L"F10"},
        {0, WXK_F24, L"F24"},
        {ctrl, WXK_NUMPAD_MULTIPLY, L"Ctrl+KP_MULTIPLY"},
        {0, WXK_NUMPAD_DIVIDE, L"KP_DIVIDE"},
        {ctrl, WXK_NUMPAD_EQUAL, nullptr},
        {ctrl, WXK_NUMPAD_SEPARATOR, nullptr},
        {ctrl, WXK_BACK, nullptr},
        {ctrl, WXK_TAB, nullptr},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Starts with a leftover text so that a refusal is seen to clear the output and not merely
        // to leave it alone.
        std::wstring text = L"stale";
        const bool accepted =
            gui::GetKeyBindingText({L"call-answer", L"", c.flags, c.key, 0}, text);
        EXPECT_EQ(accepted, c.text != nullptr) << c.flags << " " << c.key;
        EXPECT_EQ(text, c.text != nullptr ? c.text : L"") << c.flags << " " << c.key;
    }
}

}  // namespace
