/*
 * Compares the text built for a user's own presence with expected strings: the XML body written
 * from a set of fields, and the address made from remote settings, user and ticket. No server or
 * loop takes part. The strings are spelled out whole, so a change of element order, escaping or
 * parameter order shows up here.
 */
#include "engine/presence/ownpresencedocument.h"

#include <gtest/gtest.h>

#include "engine/remotesettings/remotesettings.h"

namespace {

using namespace mdl::presence;

constexpr const char* kOpen = R"(<presence xmlns="http://www.orlisk.com/user/contact/3.4">)";

TEST(OwnPresenceDocument, WritesTheFieldsGiven) {
    // An unset field writes no element, while an empty one writes an empty element. An empty
    // expiration becomes never, and without an id the whole activity is left out even if an
    // availability is given.
    struct Case {
        OwnPresenceFields fields;
        const char* inner;
    };
    const Case cases[] = {
        {{L"lunch", Availability::NotAvailable, L"2027-03-01T12:30:00Z", L"",
          L"Back <soon> & \"then\" 'later'"},
         "<activity><id>lunch</id><expiration>2027-03-01T12:30:00Z</expiration>"
         "<available>false</available></activity>"
         "<note>Back &lt;soon&gt; &amp; \"then\" 'later'</note><role></role>"},
        {{L"", Availability::None, L"", L"", L""},
         "<activity><id></id><expiration>never</expiration></activity><note></note><role></role>"},
        {{L"away", Availability::Available, kUntilNextWorkingDay, L"sales", L"\u00e9t\u00e9"},
         "<activity><id>away</id><expiration>nextworkingday</expiration>"
         "<available>true</available></activity><note>\xc3\xa9t\xc3\xa9</note><role>sales</role>"},
        {{std::nullopt, Availability::Available, L"", std::nullopt, L"n"}, "<note>n</note>"},
        {{std::nullopt, Availability::None, L"", std::nullopt, std::nullopt}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WritePresenceXml(c.fields), std::string(kOpen) + c.inner + "</presence>");
    }
}

TEST(OwnPresenceDocument, AddressEscapesItsSegmentsAndValues) {
    const mdl::RemoteSettings settings(
        "<user-info><sip-server-settings><domain>lab.example</domain></sip-server-settings>"
        "<configuration-settings><set-presence-url>https://api.lab.example:8443/api/presence"
        "</set-presence-url></configuration-settings></user-info>");
    // Scheme, host and port come from set-presence-url, whose own path is replaced; the fallback
    // goes unused.
    EXPECT_EQ(BuildPresenceUrl(settings, L"https://fallback.example", L"alice@lab.example", L"T+/=",
                               true),
              L"https://api.lab.example:8443/api/contacts/info/lab.example/alice%40lab.example"
              L"/presence?t=T%2B%2F%3D&forcePremappedDiversion=true");
    // The slash in ../x is escaped, so the user stays one path segment.
    EXPECT_EQ(BuildPresenceUrl(settings, L"", L"../x?y#", L"", false),
              L"https://api.lab.example:8443/api/contacts/info/lab.example/..%2Fx%3Fy%23"
              L"/presence?t=&forcePremappedDiversion=false");

    // With no domain provisioned its segment stays empty, hence the double slash after info.
    const mdl::RemoteSettings unprovisioned("<user-info/>");
    EXPECT_EQ(BuildPresenceUrl(unprovisioned, L"https://fallback.example", L"bob", L"T", false),
              L"https://fallback.example/api/contacts/info//bob/presence?t=T"
              L"&forcePremappedDiversion=false");
}

}  // namespace
