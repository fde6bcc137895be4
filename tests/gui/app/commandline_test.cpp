/*
 * Checks how the text handed to the program at its start becomes a call or an activation request.
 * RewriteArguments works on the whole argument list, UriRequest::Parse on one address, whose
 * scheme decides the kind of request and which values it carries. SplitPostDial cuts a dial string
 * further, and ApplyActivation writes an activation request to the settings, asking a callback
 * about the host. Most cases are tables of input and expected result; the activation tests go step
 * by step, one of them over a settings store in a temporary folder.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rewritearguments.h"
#include "app/urirequest.h"
#include "engine/settings/appsettings.h"
#include "support/tempdir.h"

namespace {

struct GluingCase {
    std::vector<std::wstring> given;
    std::vector<std::wstring> expected;
};

// An address option takes in the arguments after it until one that is an option itself, joined
// without a space: "--callto:123", "456", "789" becomes "--callto:123456789". A space inside a
// single argument stays, as in "12 3".
TEST(RewriteArguments, GluesASplitAddressBackUntilTheNextOption) {
    const GluingCase cases[] = {
        {{L"dialcraft", L"--callto:123", L"456", L"789"}, {L"dialcraft", L"--callto:123456789"}},
        {{L"dialcraft", L"--tel:1", L"2", L"--background"},
         {L"dialcraft", L"--tel:12", L"--background"}},
        // A second address ends the first and is not collected itself.
        {{L"dialcraft", L"--tel:1", L"--tel:2"}, {L"dialcraft", L"--tel:1", L"--tel:2"}},
        {{L"dialcraft", L"-callto:1", L"2 3"}, {L"dialcraft", L"-callto:12 3"}},
        // Case matters, and other arguments pass as they are.
        {{L"dialcraft", L"--CALLTO:1", L"2"}, {L"dialcraft", L"--CALLTO:1", L"2"}},
        {{L"dialcraft", L"--nogui", L"x"}, {L"dialcraft", L"--nogui", L"x"}},
        {{}, {}},
        // The desktop's bare address becomes the option, and is glued like one.
        {{L"dialcraft", L"callto:123", L"456"}, {L"dialcraft", L"--callto=callto:123456"}},
        {{L"dialcraft", L"tel:+46", L"-b"}, {L"dialcraft", L"--tel=tel:+46", L"-b"}},
        {{L"dialcraft", L"orlisk:?x=1"}, {L"dialcraft", L"orlisk:?x=1"}},
    };
    for (const GluingCase& c : cases) EXPECT_EQ(RewriteArguments(c.given), c.expected);
}

struct UriCase {
    std::wstring text;
    UriRequest::Kind kind;
    std::wstring dialString;
};

// Schemes compare exactly, so "CALLTO:" is no call, and an address with nothing after the scheme
// is none either. A pause character stays in the dial string here, since cutting it off is the
// work of SplitPostDial.
TEST(UriRequest, TellsCallsFromActivationAndIgnoresOtherSchemes) {
    using K = UriRequest::Kind;
    // "tel:%2532" shows the repeated decoding: "%25" gives "%", which leaves "%32", and that gives
    // "2".
    const UriCase cases[] = {
        {L"callto:123", K::Dial, L"123"},
        {L"tel:+46 8 123", K::Dial, L"+46 8 123"},
        {L"callto:123%2B4", K::Dial, L"123+4"},
        // Decoding repeats while escapes are left, and ends on a "%" that starts none.
        {L"tel:%2532", K::Dial, L"2"},
        {L"tel:50%", K::Dial, L"50%"},
        {L"tel:%zz1", K::Dial, L"%zz1"},
        {L"callto:123p456", K::Dial, L"123p456"},
        {L"callto:/123", K::None, L""},
        {L"callto://123", K::Dial, L"//123"},
        {L"callto:", K::None, L""},
        {L"CALLTO:123", K::None, L""},
        {L"http://example.com/?activationHost=x", K::None, L""},
        {L"123", K::None, L""},
        {L"", K::None, L""},
        {L"orlisk:?foo=1", K::None, L""},
    };
    for (const UriCase& c : cases) {
        const UriRequest request = UriRequest::Parse(c.text);
        EXPECT_EQ(request.kind, c.kind) << c.text;
        EXPECT_EQ(request.dialString, c.dialString) << c.text;
    }
}

TEST(UriRequest, ReadsTheActivationValuesOfAnOrliskAddress) {
    const UriRequest both = UriRequest::Parse(L"orlisk:?useActivation=true&activationHost=example");
    EXPECT_EQ(both.kind, UriRequest::Kind::Activation);
    EXPECT_EQ(both.activationHost, L"example");
    EXPECT_EQ(both.useActivation, L"true");

    // A key without "=" still counts as present: the request is an activation with an empty host.
    // The misspelt key leaves useActivation without a value, which differs from an empty one.
    const UriRequest bare = UriRequest::Parse(L"orlisk:?activationHost&useactivation=1#x");
    EXPECT_EQ(bare.kind, UriRequest::Kind::Activation);
    EXPECT_EQ(bare.activationHost, L"");
    EXPECT_FALSE(bare.useActivation) << "keys compare exactly";
}

TEST(UriRequest, ALinkSetsTheActivationHostOnlyOnceTheUserConfirmsIt) {
    testsupport::TempDir dir;
    AppSettings settings(
        {dir.Path() / "share/appsettings.dat", dir.Path() / "user/appsettings.dat"});
    const UriRequest request =
        UriRequest::Parse(L"orlisk:?activationHost=elsewhere.example&useActivation=true");
    std::vector<std::wstring> asked;
    // The callback stands for the user's answer and records each host it is asked about, so the
    // test also sees that the question came once and named the link's own host.
    request.ApplyActivation(settings, [&](const std::wstring& host) {
        asked.push_back(host);
        return false;
    });
    EXPECT_EQ(asked, std::vector<std::wstring>{L"elsewhere.example"});
    EXPECT_EQ(settings.GetActivationHost(), L"") << "a refused host must not be taken";
    // The consent covers the host alone: the refusal does not keep useActivation from being on.
    EXPECT_TRUE(settings.UseActivation());

    request.ApplyActivation(settings, [](const std::wstring&) { return true; });
    EXPECT_EQ(settings.GetActivationHost(), L"elsewhere.example");
}

// The pause character stays at the front of the digits, so joining number and digits gives the
// dial string back. In "1002p45,6" the cut is at "p", and the later comma belongs to the digits.
TEST(UriRequest, SplitsPostDialDigitsAtTheFirstPauseCharacter) {
    const struct {
        std::wstring dial, number, digits;
    } cases[] = {
        {L"123p456", L"123", L"p456"},
        {L"123,,9", L"123", L",,9"},
        {L"1002p45,6", L"1002", L"p45,6"},
        {L"123", L"123", L""},
    };
    for (const auto& c : cases) {
        const UriRequest::DialParts parts = UriRequest::SplitPostDial(c.dial);
        EXPECT_EQ(parts.number, c.number) << c.dial;
        EXPECT_EQ(parts.postDialDigits, c.digits) << c.dial;
    }
}

}  // namespace
