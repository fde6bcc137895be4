#include "engine/http/urlorigin.h"

#include <gtest/gtest.h>

#include "engine/http/serverorigin.h"
#include "support/memorysettingsmanager.h"

namespace {

using mdl::UrlOrigin;

}  // namespace

namespace mdl {
void PrintTo(const UrlOrigin& origin, std::ostream* out) {
    *out << origin.scheme << "://" << origin.host << ":" << origin.port;
}
}  // namespace mdl

namespace {

TEST(UrlOrigin, ParsesSchemeHostAndPort) {
    struct Case {
        const wchar_t* url;
        std::optional<UrlOrigin> origin;
    };
    const Case cases[] = {
        {L"https://pbx.example/api?x=1", UrlOrigin{"https", "pbx.example", 443}},
        {L"HTTPS://PBX.Example:8443", UrlOrigin{"https", "pbx.example", 8443}},
        {L"http://pbx.example#frag", UrlOrigin{"http", "pbx.example", 80}},
        {L"https://user:pw@pbx.example:444/", UrlOrigin{"https", "pbx.example", 444}},
        {L"https://[::1]:8443/x", UrlOrigin{"https", "[::1]", 8443}},
        {L"https://[::1]/x", UrlOrigin{"https", "[::1]", 443}},
        {L"https://pbx.example:/", UrlOrigin{"https", "pbx.example", 443}},  // RFC 3986 3.2.3
        {L"https://pbx.example?q=https://other", UrlOrigin{"https", "pbx.example", 443}},
        // Not http(s), or readable in more than one way: no origin at all.
        {L"ftp://pbx.example/", std::nullopt},
        {L"pbx.example/api", std::nullopt},
        {L"https://", std::nullopt},
        {L"https://:443/", std::nullopt},
        {L"https://pbx.example:0/", std::nullopt},
        {L"https://pbx.example:65536/", std::nullopt},
        {L"https://pbx.example:44a/", std::nullopt},
        {L"https://evil.example\\@pbx.example/", std::nullopt},
        {L"https://a@b@pbx.example/", std::nullopt},
        {L"https://pbx.example /", std::nullopt},
        {L"https://[::1/", std::nullopt},
        {L"https://[::1]x/", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlOrigin::Parse(c.url), c.origin) << testing::PrintToString(std::wstring(c.url));
    }
}

TEST(UrlOrigin, SchemeIsReadCaseInsensitivelyAndOnlyWhereOneStands) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"https://pbx.example/", "https"},
        {L"HTTPS://pbx.example/", "https"},
        {L"Https://pbx.example/", "https"},
        {L"hTtP://pbx.example/", "http"},
        {L"svn+ssh://pbx.example/", "svn+ssh"},
        {L"pbx.example/api", ""},
        {L"://pbx.example/", ""},
        {L"1http://pbx.example/", ""},
        {L"ht tps://pbx.example/", ""},
        {L"", ""},
    };
    for (const auto& [url, scheme] : cases) {
        EXPECT_EQ(UrlOrigin::Scheme(url), scheme) << testing::PrintToString(std::wstring(url));
    }
}

TEST(ServerOrigin, OnlyHttpsOnTheConfiguredOrActivationServer) {
    testsupport::MemorySettingsManager settings;
    settings.Seed(L"/server/address", L"pbx.example:8443");
    struct Case {
        const wchar_t* url;
        bool allowed;
    };
    const Case configured[] = {
        {L"https://pbx.example:8443/api/x", true},
        {L"https://PBX.example:8443?t=1", true},
        {L"http://pbx.example:8443/api/x", false},  // never in the clear
        {L"https://pbx.example/api/x", false},      // another port
        {L"https://pbx.example.evil/api", false},
        {L"https://pbx.example:8443@evil.example/", false},
        {L"https://activation.example/", false},
    };
    for (const auto& c : configured) {
        EXPECT_EQ(mdl::IsServerOrigin(settings, c.url), c.allowed)
            << testing::PrintToString(std::wstring(c.url));
    }
    settings.Seed(
        L"/server/device-activation-info",
        LR"({"userId":"u","ticket":"T","baseUrl":"https://activation.example","domain":"d"})");
    EXPECT_TRUE(mdl::IsServerOrigin(settings, L"https://activation.example:443/api"));
    EXPECT_FALSE(mdl::IsServerOrigin(settings, L"http://activation.example/api"));

    testsupport::MemorySettingsManager unconfigured;
    EXPECT_FALSE(mdl::IsServerOrigin(unconfigured, L"https://pbx.example/"));
}

}  // namespace
