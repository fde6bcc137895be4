#include "engine/core/addressutils.h"

#include <memory>

#include <gtest/gtest.h>
#include <boost/tokenizer.hpp>

#include "engine/core/md5hex.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/parseexception.h"
#include "support/fakeuseraccount.h"
#include "support/fixedremotesettings.h"
#include "support/memorysettingsmanager.h"

namespace {

TEST(NormalizeContactUri, TypedTextBecomesANameAddr) {
    struct Case {
        std::wstring typed, uri, displayName;
    };
    const Case cases[] = {
        {L"070 123 45", L"sip:07012345@example;user=phone", L"070 123 45"},
        {L"+46 (8) 123-45", L"sip:+46812345@example;user=phone", L"+46 (8) 123-45"},
        {L"alice", L"sip:alice@example", L"alice"},
        {L"  alice  ", L"sip:alice@example", L"  alice  "},
        {L"alice@other", L"sip:alice@other", L"alice@other"},
        {L"sip:bob@other", L"sip:bob@other", L"sip:bob@other"},
        {L"sips:bob@other", L"sips:bob@other", L"sips:bob@other"},
        {L"<sip:carol@host>", L"sip:carol@host", L"<sip:carol@host>"},
        {L"\"dave\"", L"sip:dave@example", L"\"dave\""},
        // As long as a dial string can be.
        {std::wstring(256, L'7'), L"sip:" + std::wstring(256, L'7') + L"@example",
         std::wstring(256, L'7')},
    };
    for (const Case& c : cases) {
        sip::NameAddr out;
        mdl::NormalizeContactUri(L"example", c.typed, out);
        EXPECT_EQ(mdl::NameAddrToString(out.uri()), c.uri) << c.typed;
        EXPECT_EQ(orlisk::Utf8ToWideString(out.displayName()), c.displayName) << c.typed;
    }
}

// Numbers from outside that a dial string cannot hold become no address, in no part of one.
TEST(NormalizeContactUri, TextNoDialStringHoldsThrows) {
    const std::wstring refused[] = {
        L"bob\r\nX-Injected: 1",
        L"al\nice",
        L"bob\tx",
        L"$(touch /tmp/x)",
        L"`id`@lab",
        L"1002|sh",
        L"1002&",
        L"a\\b",
        L"{1002}",
        L"bob\u2028x",
        L"12\x7f",
        std::wstring(257, L'7'),
        std::wstring(100000, L'1'),
    };
    for (const std::wstring& text : refused) {
        sip::NameAddr out;
        EXPECT_THROW(mdl::NormalizeContactUri(L"example", text, out), sip::ParseException)
            << orlisk::ToNarrowString(text.substr(0, 40));
    }
}

TEST(NormalizeContactUri, UnparsableTextThrowsAndLeavesTheOutput) {
    sip::NameAddr out(std::string("\"Keep\" <sip:keep@host>"));
    EXPECT_THROW(mdl::NormalizeContactUri(L"example", L"sip:a b@@>", out), sip::ParseException);
    EXPECT_EQ(mdl::NameAddrToString(out), L"\"Keep\" <sip:keep@host>");
}

TEST(TelToSipNameAddr, MovesTelOntoTheAccountDomainAndKeepsTheRest) {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account(nullptr, settings);
    account.SetRemoteSettings(
        std::make_shared<testsupport::FixedRemoteSettings>(L"me@example.com"));
    sip::NameAddr out;
    EXPECT_TRUE(mdl::TelToSipNameAddr(
        account, sip::NameAddr("\"Bob\" <tel:+4612;phone-context=x>;tag=1"), out));
    EXPECT_EQ(mdl::NameAddrToString(out.uri()),
              L"sip:+4612@example.com;user=phone;phone-context=x");
    EXPECT_EQ(out.displayName(), "Bob");
    EXPECT_EQ(out.param(sip::p_tag), "1");
    EXPECT_TRUE(mdl::TelToSipNameAddr(account, sip::NameAddr("<sip:a@h>"), out));
    EXPECT_EQ(mdl::NameAddrToString(out), L"<sip:a@h>");
}

TEST(ParseUri, ParsesOrThrows) {
    sip::Uri uri;
    EXPECT_TRUE(mdl::ParseUri(L"sip:alice@host;transport=tcp", uri));
    EXPECT_EQ(uri.host(), "host");
    EXPECT_THROW(mdl::ParseUri(L"not a uri", uri), sip::ParseException);
    EXPECT_EQ(uri.host(), "host");
}

TEST(GetCalendarName, ReadsTheCalendarKey) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"Calendar=Exchange", L"Exchange"},
        {L"type=x,calendar=Lotus", L"Lotus"},
        {L"type=x", L"calendar"},
        {L"calendar", L"calendar"},
        {L"calendar=a=b", L"a"},
        {L"type=x, calendar=y", L"calendar"},  // entries are not trimmed
        {L"\"note=a,b\",CALENDAR=Z", L"Z"},
        {L"", L"calendar"},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(mdl::GetCalendarName(text), name) << text;
    EXPECT_THROW(mdl::GetCalendarName(L"a=\\x,calendar=y"), boost::escaped_list_error);
}

TEST(Md5Digest, Rfc1321VectorsAndHex) {
    const std::pair<std::string, std::wstring> vectors[] = {
        {"", L"d41d8cd98f00b204e9800998ecf8427e"},
        {"a", L"0cc175b9c0f1b6a831c399e269772661"},
        {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         L"57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, hex] : vectors) {
        EXPECT_EQ(mdl::Md5Digest(input).size(), 16u);
        EXPECT_EQ(mdl::ToHexString(mdl::Md5Digest(input)), hex) << input;
        EXPECT_EQ(mdl::ToHexString(mdl::Md5Digest(orlisk::ToWideString(input))), hex) << input;
    }
    EXPECT_EQ(mdl::ToHexString(std::string("\x00\xab", 2)), L"00ab");
}

TEST(Base64DecodeToWide, DecodesToOneCharacterPerByte) {
    EXPECT_EQ(mdl::Base64DecodeToWide(L"aGVsbG8="), L"hello");
    EXPECT_EQ(mdl::Base64DecodeToWide(L"/w=="), std::wstring(1, L'\xff'));
}

}  // namespace
