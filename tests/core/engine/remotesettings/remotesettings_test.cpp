/*
 * Parses configuration documents held in strings and checks what the getters of the resulting
 * settings object return. A full document covers the plain mapping from element to getter, a
 * default-constructed object covers the fallbacks, and tables of small documents cover one parsing
 * rule per row. Documents that cannot be read must throw from the constructor, so no half-filled
 * object results. The lookup tests attach a recorder to the settings first and then compare the
 * reported misses with the expected ones.
 */
#include "engine/remotesettings/remotesettings.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>
#include <functional>
#include <utility>
#include <vector>

#include "engine/remotesettings/settingsexception.h"
#include "fullconfiguration.h"

using mdl::RemoteSettings;

namespace {

// Adds the root element, without which the reader ignores the content. The body is not escaped, so
// a case can pass any markup, broken escapes included.
std::string Document(const std::string& body) { return "<user-info>" + body + "</user-info>"; }
std::string Configuration(const std::string& body) {
    return Document("<configuration-settings>" + body + "</configuration-settings>");
}
std::string Exchange(const std::string& body) {
    return Document("<user-settings><exchange-settings>" + body +
                    "</exchange-settings></user-settings>");
}

// Records what the lookups report as missing.
struct MissRecorder {
    // Pairs of kind and id in the order they were reported, so a comparison also catches repeated
    // or extra reports.
    std::vector<std::pair<std::wstring, std::wstring>> misses;
    // Disconnects when the recorder is destroyed. The callback holds this recorder's address, so
    // the recorder must not be moved while attached.
    boost::signals2::scoped_connection connection;
    void Attach(RemoteSettings& settings) {
        connection = settings.ConnectSettingNotFound(
            [this](const std::wstring& kind, const std::wstring& id) {
                misses.emplace_back(kind, id);
            });
    }
};

TEST(RemoteSettingsTest, CompleteDocumentGivesEveryGetterItsValue) {
    const RemoteSettings s(testsupport::FullConfigurationDocument());
    // The letter takes two bytes in UTF-8 and the emoji four, beyond the 16-bit range, so this
    // checks the conversion to wide characters as well as the getter.
    EXPECT_EQ(s.GetDisplayName(), L"Alice \u00c4rcher \U0001F600");
    EXPECT_EQ(s.GetUserId(L"x"), L"alice");
    // Joined from two sections: the user id of the user settings and the domain of the SIP server
    // settings.
    EXPECT_EQ(s.GetUserAddress(), L"alice@lab.dialcraft.test");
    EXPECT_EQ(s.GetServerBaseUrl(L"x"), L"https://lab.example:8443");
    EXPECT_EQ(s.GetUserPassword(), L"0123456789abcdef0123456789abcdef");

    const auto& activities = s.GetActivities();
    ASSERT_EQ(activities.size(), 4u);  // elements first, then the comma list
    EXPECT_EQ(activities[0].id, L"available");
    EXPECT_EQ(activities[0].availability, 1);
    EXPECT_TRUE(activities[0].isDefault);
    EXPECT_EQ(activities[0].name, L"Available now");
    EXPECT_EQ(activities[1].availability, 0);
    EXPECT_EQ(activities[2].id, L"lunch");
    // An item from the comma list gets availability 0, while an activity element without the
    // attribute gets -1 (see the value rules).
    EXPECT_EQ(activities[2].availability, 0);
    EXPECT_EQ(activities[3].name, L"out, far");
    EXPECT_EQ(s.GetDefaultActivity(), L"available");

    ASSERT_EQ(s.GetRoles().size(), 2u);
    EXPECT_EQ(s.GetRoles()[1].name, L"Boss");
    EXPECT_EQ(s.GetDefaultRole(), L"agent");

    ASSERT_EQ(s.GetFields().size(), 2u);
    mdl::FieldInfo field;
    EXPECT_TRUE(s.GetField(L"mobile", field));
    EXPECT_EQ(field.label, L"Mobile phone");
    EXPECT_TRUE(s.GetField(L"fax", field));
    // The fax field has no label element, so its id serves as the label.
    EXPECT_EQ(field.label, L"fax");

    EXPECT_EQ(s.GetCountry(), L"NO");
    EXPECT_EQ(s.GetLanguage(), L"nb");
    EXPECT_EQ(s.GetVariant(), L"bokmal");

    std::wstring text;
    EXPECT_TRUE(s.GetExchangeUserId(text));
    EXPECT_EQ(text, L"alice@corp");
    EXPECT_TRUE(s.GetExchangeUrl(text));
    EXPECT_EQ(text, L"https://mail.corp/ews");
    // 120 and 900 lie above the lower limits of 60 and 600 and therefore come through unchanged.
    EXPECT_EQ(s.GetExchangePeriod(1), 120);
    EXPECT_EQ(s.GetExchangeBusyThreshold(), 900);

    ASSERT_EQ(s.GetAnswerPlaces().size(), 1u);
    EXPECT_EQ(s.GetAnswerPlaces()[0].uri, L"tel:+4799000000");
    EXPECT_EQ(s.GetAnswerPlaceLabel(L"mobile"), L"My mobile");
    EXPECT_TRUE(s.GetEmergencyWarning().enabled);
    EXPECT_EQ(s.GetEmergencyWarning().text, L"Emergency calls go to 112");

    EXPECT_EQ(s.GetProxy(), L"sip.lab.dialcraft.test:5061");
    EXPECT_EQ(s.GetRealm(), L"lab-realm");
    EXPECT_EQ(s.GetDomain(L"x"), L"lab.dialcraft.test");

    // The fallbacks passed here (0 and false) differ from the document's values, so a getter that
    // merely returns its fallback fails.
    EXPECT_EQ(s.GetSendTos(0), 184);
    EXPECT_EQ(s.GetSessionExpires(0), 1800);
    EXPECT_EQ(s.GetRtpStartPort(0), 20000);
    EXPECT_EQ(s.GetRtpStopPort(0), 20999);
    EXPECT_EQ(s.GetSubscriptionExpires(0), 3601);
    EXPECT_EQ(s.GetRegistrationExpires(0), 3602);
    EXPECT_EQ(s.GetPublishExpires(0), 3603);
    EXPECT_EQ(s.GetCallLogRefresh(0), 15000);
    EXPECT_TRUE(s.GetPublishIdle(false));
    EXPECT_EQ(s.GetPublishIdleThreshold(0), 300);
    EXPECT_TRUE(s.GetAcdViewEnabled(false));
    EXPECT_TRUE(s.GetAttendantViewEnabled(false));
    EXPECT_TRUE(s.GetHeaderAnswerMode(false));
    // Names from the codec elements come out in lower case, while the one given as plain text
    // keeps its spelling, OPUS.
    EXPECT_EQ(s.GetCodecs(), (std::set<std::wstring>{L"OPUS", L"g722", L"pcmu"}));

    const std::vector<std::pair<std::wstring, std::wstring>> addresses = {
        {s.GetContactListUri(), L"sip:contacts@lab"},
        {s.GetCallListUri(), L"sip:calls@lab"},
        {s.GetRecordingUri(), L"sip:rec@lab"},
        {s.GetConferenceFactoryUri(), L"sip:conf@lab"},
        {s.GetMusicOnHoldUri(), L"sip:moh@lab"},
        {s.GetParkUri(), L"sip:park@lab"},
        {s.GetConferenceSetupUri(), L"sip:confsetup@lab"},
        {s.GetAcdLoginUrl(), L"https://lab/acd-login"},
        {s.GetAttendantLoginUrl(), L"https://lab/attendant-login"},
        {s.GetNightmodeUrl(), L"https://lab/night"},
        {s.GetEditContactsUrl(), L"https://lab/edit-contacts"},
        {s.GetSelfProvisioningUrl(), L"https://lab/self"},
        {s.GetUserProfileUrl(), L"https://lab/profile"},
        {s.GetUnifiedMessagingUrl(), L"https://lab/um"},
        {s.GetSetPresenceUrl(), L"https://lab.example:8443/api/presence/set"},
        {s.GetHistoryUrl(), L"https://lab/history"},
        {s.GetBookConferenceUrl(), L"https://lab/book"},
        {s.GetStartKolvexUrl(), L"https://lab/kolvex-start"},
        {s.GetCallRoutingUrl(), L"https://lab/routing"},
        {s.GetClickToCallUrl(), L"https://lab/c2c"},
        {s.GetSendSmsUrl(), L"https://lab/sms"},
        {s.GetTicketApiUrl(), L"https://lab/tickets"},
        {s.GetCommHistoryUrl(), L"https://lab/commlog"},
        {s.GetPhoneLabelsApiUrl(), L"https://lab/labels"},
        {s.GetPersonalContactApiUrl(), L"https://lab/contacts"},
        {s.GetFavoriteApiUrl(), L"https://lab/buddies"},
        {s.GetPresenceApiUrl(), L"https://lab/presence"},
        {s.GetTimeZoneApiUrl(), L"https://lab/tz"},
        {s.GetKolvexUrl(), L"https://lab/kolvex"},
        {s.GetLegalUrl(), L"https://lab/legal"},
        {s.GetPrivacyUrl(), L"https://lab/privacy"},
        {s.GetUpgradeDownloadUrl(), L"https://lab/download"},
        {s.GetRecommendedVersion(), L"2.0.0.1"},
        {s.GetRequiredVersion(), L"1.5.0.0"},
        {s.GetTlsSupport(), L"required"},
        {s.GetSrtpSupport(), L"optional"},
    };
    // A failure prints both texts but not the getter; since the expected values are all different,
    // the expected text tells which row it was.
    for (const auto& [actual, expected] : addresses) EXPECT_EQ(actual, expected);
    EXPECT_EQ(s.GetSmsCharacterLimit(), 160);
    EXPECT_EQ(s.GetConfigurationExpires(0), 86400);
    // The document has three widgets; the one with an empty url is left out.
    EXPECT_EQ(s.GetWidgets(), (std::vector<std::wstring>{L"https://lab/w1", L"https://lab/w2"}));
    ASSERT_EQ(s.GetOutboundLines().size(), 1u);
    EXPECT_EQ(s.GetOutboundLines()[0].phoneNumber, L"+4722000000");
    EXPECT_EQ(s.GetOutboundLines()[0].description, L"Main line");
    EXPECT_TRUE(s.IsFeatureEnabled(L"cti"));
    EXPECT_FALSE(s.IsFeatureEnabled(L"sms"));
    std::wstring roleName;
    EXPECT_TRUE(s.GetRoleName(L"boss", roleName));
    EXPECT_EQ(roleName, L"Boss");
}

// Getters with a fallback parameter return it, while others have a built-in default, such as 3600
// for the busy threshold and 140 for the SMS limit.
TEST(RemoteSettingsTest, EmptyConfigurationGivesTheDefaults) {
    const RemoteSettings s;
    EXPECT_EQ(s.GetUserId(L"dflt"), L"dflt");
    EXPECT_EQ(s.GetUserAddress(), L"");
    EXPECT_EQ(s.GetServerBaseUrl(L"https://fallback"), L"https://fallback");
    EXPECT_EQ(s.GetExchangeBusyThreshold(), 3600);
    EXPECT_EQ(s.GetSmsCharacterLimit(), 140);
    EXPECT_EQ(s.GetConfigurationExpires(86400), 86400);
    // The warning is on even when the document says nothing about it; only the attribute can turn
    // it off.
    EXPECT_TRUE(s.GetEmergencyWarning().enabled);
    std::wstring untouched = L"keep";
    // On a miss the function returns false and leaves the output string as it was.
    EXPECT_FALSE(s.GetExchangeUrl(untouched));
    EXPECT_EQ(untouched, L"keep");
    // An unknown type is returned as its own label.
    EXPECT_EQ(s.GetAnswerPlaceLabel(L"desk"), L"desk");
    EXPECT_FALSE(s.IsFeatureEnabled(L"cti"));
}

// Reads a document and checks one consequence.
struct ReadCase {
    const char* what;
    std::string document;
    // Tests one fact about the parsed settings. A failure shows just false, so the text in `what`
    // has to identify the case.
    std::function<bool(const RemoteSettings&)> holds;
};

// Where a fallback is passed, it usually differs from the expected result, so that the two can be
// told apart: publish-idle "true" must give false although the fallback is true, because that
// element takes 1, as the full document shows.
TEST(RemoteSettingsTest, ValueRules) {
    // Limits apply to numbers read from the document, not to fallbacks: a period of 10 becomes 60,
    // but "1x" is no number and gives the fallback 7 as it stands. Duplicates are settled by kind:
    // the first field of an id stays, while the last default activity and the last feature of a
    // name win. An element with an empty text counts as set, so an empty user id beats the
    // fallback. A feature's name must come before its enabled element, or the feature is not
    // stored.
    const ReadCase cases[] = {
        {"other root ignored", "<other><user-settings><user-id>a</user-id></user-settings></other>",
         [](auto& s) { return s.GetUserId(L"none") == L"none"; }},
        {"prefixed name skipped",
         Document("<user-settings xmlns:p='urn:x'><p:user-id>a</p:user-id></user-settings>"),
         [](auto& s) { return s.GetUserId(L"none") == L"none"; }},
        {"empty display name is set",
         Document("<user-settings><display-name/><user-id></user-id></user-settings>"),
         [](auto& s) { return s.GetUserId(L"none").empty(); }},
        {"period raised to 60", Exchange("<period>10</period>"),
         [](auto& s) { return s.GetExchangePeriod(0) == 60; }},
        {"period letters ignored", Exchange("<period>1x</period>"),
         [](auto& s) { return s.GetExchangePeriod(7) == 7; }},
        {"busy threshold raised to 600", Exchange("<busy-threshold>100</busy-threshold>"),
         [](auto& s) { return s.GetExchangeBusyThreshold() == 600; }},
        {"sms limit letters give 140",
         Configuration("<sms-character-limit>lots</sms-character-limit>"),
         [](auto& s) { return s.GetSmsCharacterLimit() == 140; }},
        {"publish-idle true is false", Configuration("<publish-idle>true</publish-idle>"),
         [](auto& s) { return !s.GetPublishIdle(true); }},
        {"acd view True is false", Configuration("<acd-view enabled='True'/>"),
         [](auto& s) { return !s.GetAcdViewEnabled(true); }},
        {"emergency warning without attribute is on",
         Document("<user-settings><emergency-warning>w</emergency-warning></user-settings>"),
         [](auto& s) {
             // A missing attribute means on; the next case shows that the value no means off.
             return s.GetEmergencyWarning().enabled && s.GetEmergencyWarning().text == L"w";
         }},
        {"emergency warning no is off",
         Document("<user-settings><emergency-warning enabled='no'/></user-settings>"),
         [](auto& s) { return !s.GetEmergencyWarning().enabled; }},
        {"activity without available",
         Document("<user-settings><activities><activity "
                  "id='a'>A</activity></activities></user-settings>"),
         [](auto& s) { return s.GetActivities().at(0).availability == -1; }},
        {"second default activity wins",
         Document("<user-settings><activities><activity id='a' default='true'/><activity id='b' "
                  "default='true'/>"
                  "</activities></user-settings>"),
         [](auto& s) { return s.GetDefaultActivity() == L"b"; }},
        {"trailing comma keeps an empty item",
         Document("<user-settings><roles>x,</roles></user-settings>"),
         [](auto& s) { return s.GetRoles().size() == 2 && s.GetRoles()[1].id.empty(); }},
        {"escapes in a comma list",
         Document(R"(<user-settings><roles>a\,b,c\\d\n</roles></user-settings>)"),
         [](auto& s) {
             // The raw string hands the backslashes to the reader unchanged. Backslash-comma keeps
             // the comma inside the item, a double backslash becomes one, and backslash-n becomes
             // a line feed, so only the unescaped comma splits the text in two. The size is tested
             // first because the indexing relies on it.
             return s.GetRoles().size() == 2 && s.GetRoles()[0].id == L"a,b" &&
                    s.GetRoles()[1].id == L"c\\d\n";
         }},
        {"second field of an id ignored",
         Document("<user-settings><fields><field><id>f</id><label>1</label></field>"
                  "<field><id>f</id><label>2</label></field></fields></user-settings>"),
         [](auto& s) { return s.GetFields().at(L"f").label == L"1"; }},
        {"feature with enabled before name not stored",
         Document(
             "<user-settings><features><feature><enabled>true</enabled><name>x</name></feature>"
             "</features></user-settings>"),
         [](auto& s) { return s.GetFields().empty() && !s.IsFeatureEnabled(L"x"); }},
        {"later feature replaces",
         Document(
             "<user-settings><features><feature><name>x</name><enabled>true</enabled></feature>"
             "<feature><name>x</name><enabled>false</enabled></feature></features></"
             "user-settings>"),
         [](auto& s) { return !s.IsFeatureEnabled(L"x"); }},
        {"unknown child skipped with its subtree",
         Document("<server-messages><upgrade><odd><required-version>9</required-version></odd>"
                  "<required-version>1</required-version></upgrade></server-messages>"),
         [](auto& s) { return s.GetRequiredVersion() == L"1"; }},
        {"user id without domain gives no address",
         Document("<user-settings><user-id>a</user-id></user-settings>"),
         [](auto& s) { return s.GetUserAddress().empty(); }},
        {"lenient expiry", Document("<configuration-expires>soon</configuration-expires>"),
         [](auto& s) { return s.GetConfigurationExpires(5) == 5; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so nothing carries over. A document that throws here would
        // end the whole test, so such documents belong in the next test.
        const RemoteSettings settings(c.document);
        EXPECT_TRUE(c.holds(settings));
    }
}

TEST(RemoteSettingsTest, UnreadableDocumentsFailAsAWhole) {
    // These numbers are strict: 1800s throws, while the exchange period and the configuration
    // expiry above fall back when they hold letters. 99999999999 is beyond the 32-bit maximum of
    // 2147483647. The last document declares an external entity and must be refused, not expanded.
    const std::string cases[] = {
        "<user-info><user-settings>",                                      // truncated
        "not xml at all",                                                  // not XML
        Configuration("<session-expires>1800s</session-expires>"),         // strict number
        Configuration("<rtp-start-port></rtp-start-port>"),                // strict, empty
        Configuration("<send-tos>99999999999</send-tos>"),                 // out of range
        Configuration("<send-tos>+-5</send-tos>"),                         // two signs
        Document(R"(<user-settings><roles>a\x</roles></user-settings>)"),  // bad escape
        Document(R"(<user-settings><roles>a\</roles></user-settings>)"),   // escape at the end
        "<!DOCTYPE user-info [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><user-info>&e;</user-info>",
    };
    for (const auto& document : cases) {
        // The braces are needed: with parentheses the statement would declare a
        // default-constructed variable named document, and nothing would be parsed or thrown.
        EXPECT_THROW(RemoteSettings{document}, mdl::SettingsException) << document;
    }
}

TEST(RemoteSettingsTest, GetActivityInfoBuildsIconAndText) {
    // Not const, because attaching the recorder needs a changeable object.
    RemoteSettings s(
        Document("<user-settings><activities><activity id='on' available='1'>On</activity>"
                 "<activity id='none'>None</activity></activities></user-settings>"));
    struct Case {
        std::wstring id;
        // Availability passed in by the caller; it counts only when useGiven is set, otherwise the
        // activity's own value is used.
        int given;
        bool onPhone, decorate, idle, useGiven;
        std::wstring icon, text, name;
        int availability;
        bool found;
    };
    // The given value is on a different scale from the result: 0 comes back as 1 (green), 2 as 0
    // (red) and 7 as -1 (empty icon, no text). The phone part of the icon name appears in the rows
    // where onPhone and decorate are both set and the activity is available; idle then chooses
    // between phone_idle and phone_chat. An activity without availability keeps the bare empty
    // icon even with all three flags set.
    const Case cases[] = {
        {L"on", 0, true, true, true, false, L"green_stat_phone_idle.png", L"Available", L"On", 1,
         true},
        {L"on", 0, true, true, false, false, L"green_stat_phone_chat.png", L"Available", L"On", 1,
         true},
        {L"on", 0, false, false, false, false, L"green_stat.png", L"Available", L"On", 1, true},
        {L"none", 0, true, true, true, false, L"empty_stat.png", L"", L"None", -1, true},
        {L"on", 2, false, false, false, true, L"red_stat.png", L"Please don't disturb", L"On", 0,
         true},
        {L"on", 0, false, false, false, true, L"green_stat.png", L"Available", L"On", 1, true},
        {L"on", 7, false, true, false, true, L"empty_stat.png", L"", L"On", -1, true},
        {L"gone", 1, true, true, true, false, L"empty_stat.png", L"", L"gone", -1, false},
    };
    MissRecorder recorder;
    recorder.Attach(s);
    for (const auto& c : cases) {
        // The old text shows that the call overwrites it, also when the result is an empty string.
        std::wstring name, icon, text = L"stale";
        // Goes in as the given value and comes back as the resulting one, so it needs a copy for
        // each case.
        int availability = c.given;
        // One recorder serves all the cases, so it must be emptied before each call for the count
        // below to hold.
        recorder.misses.clear();
        EXPECT_EQ(s.GetActivityInfo(c.id, name, availability, icon, text, c.onPhone, c.decorate,
                                    c.idle, c.useGiven),
                  c.found);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(text, c.text);
        // For the unknown activity the id comes back as the name.
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(availability, c.availability);
        EXPECT_EQ(recorder.misses.size(), c.found ? 0u : 1u);
    }
}

TEST(RemoteSettingsTest, LookupMissesAreReportedOnce) {
    RemoteSettings s(testsupport::FullConfigurationDocument());
    MissRecorder recorder;
    recorder.Attach(s);
    std::wstring name;
    EXPECT_FALSE(s.GetRoleName(L"ghost", name));
    // A missing role still fills the output, with the id; a missing field, below, leaves its
    // output alone.
    EXPECT_EQ(name, L"ghost");
    mdl::FieldInfo field{L"keep", L"keep"};
    EXPECT_FALSE(s.GetField(L"nofield", field));
    EXPECT_EQ(field.id, L"keep");
    EXPECT_FALSE(s.IsFeatureEnabled(L"ghost"));  // no report
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"role", L"ghost"}, {L"orliskfield", L"nofield"}};
    // Comparing the whole list also proves that the feature lookup added no third entry.
    EXPECT_EQ(recorder.misses, expected);
}

TEST(RemoteSettingsTest, ServerBaseUrlNeedsASplittableAddress) {
    EXPECT_EQ(RemoteSettings(Configuration("<set-presence-url>https://h:1/p</set-presence-url>"))
                  .GetServerBaseUrl(L"d"),
              L"https://h:1");
    EXPECT_EQ(RemoteSettings(Configuration("<set-presence-url/>")).GetServerBaseUrl(L"d"), L"d");
}

}  // namespace
