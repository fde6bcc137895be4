// The sign-in dialog's decisions without a display: server addresses, field rules and the banner
// each outcome shows.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include "engine/core/useraccountevent.h"
#include "engine/core/useraccounteventinfo.h"
#include "engine/remotesettings/remotesettingsfailure.h"
#include "orliskutils/textconversion.h"
#include "signin/signinrules.h"

namespace {

using namespace gui::signin;
using Kind = FieldKey::Kind;
using Outcome = AccountOutcome::Kind;

// One row of the address table: the text as typed, the verdict on it and the URL expected to come
// out.
struct UrlCase {
    const wchar_t* field;
    ServerUrlCheck check;
    // Null for a refused field. The loop then expects the output string to keep the value it held
    // before the call.
    const wchar_t* url;  // what the field becomes when valid
};

// Runs each field text through NormaliseServerUrl and checks both the verdict and the output
// string, so a refusal that still wrote a partial URL would fail here.
TEST(SignInRules, ServerAddressesBecomeHttpsUrlsOrAreRefused) {
    const UrlCase cases[] = {
        {L"pbx.example.com", ServerUrlCheck::kValid, L"https://pbx.example.com"},
        {L"  https://pbx.example.com/  ", ServerUrlCheck::kValid, L"https://pbx.example.com"},
        {L"https://127.0.0.1:8443", ServerUrlCheck::kValid, L"https://127.0.0.1:8443"},
        {L"127.0.0.1:8443", ServerUrlCheck::kValid, L"https://127.0.0.1:8443"},
        {L"https://pbx.example.com/base", ServerUrlCheck::kValid, L"https://pbx.example.com/base"},
        {L"https://pbx.example.com\nsecond line", ServerUrlCheck::kValid,
         L"https://pbx.example.com"},
        // Credentials travel only over TLS.
        {L"http://pbx.example.com", ServerUrlCheck::kNotTls, nullptr},
        {L"HTTPS://pbx.example.com", ServerUrlCheck::kMalformed, nullptr},
        {L"ftp://pbx.example.com", ServerUrlCheck::kMalformed, nullptr},
        {L"https://ab", ServerUrlCheck::kMalformed, nullptr},
        {L"ab", ServerUrlCheck::kMalformed, nullptr},
        {L"", ServerUrlCheck::kMalformed, nullptr},
        {L"https://", ServerUrlCheck::kMalformed, nullptr},
    };
    for (const UrlCase& c : cases) {
        // A marker no address can produce, set afresh for each row, so a write on refusal shows up
        // and no URL carries over from the row before.
        std::wstring url = L"untouched";
        EXPECT_EQ(NormaliseServerUrl(c.field, url), c.check) << orlisk::ToNarrowString(c.field);
        EXPECT_EQ(url, c.url ? c.url : L"untouched") << orlisk::ToNarrowString(c.field);
    }
}

// Each cleaner has its own reach: TrimText touches only the ends, while RemoveSpaces and
// RemoveTabs also take characters out of the middle.
TEST(SignInRules, TextCleanersTrimAndDropWhatCannotBeTyped) {
    EXPECT_EQ(TrimText(L" \t alice \n"), L"alice");
    EXPECT_EQ(TrimText(L"   "), L"");
    // Only one trailing slash goes: of the two after a.b, one is still there in the result.
    EXPECT_EQ(TrimServerText(L" https://a.b// "), L"https://a.b/");
    EXPECT_EQ(RemoveSpaces(L" 12 3 4 "), L"1234");
    // The outer spaces go as well as the inner tab.
    EXPECT_EQ(RemoveTabs(L" al\tice "), L"alice");
    EXPECT_EQ(FirstLine(L"one\ntwo"), L"one");
}

// One key press with the state of the field just before it, and whether the field counts as filled
// once the key has taken effect.
struct KeyCase {
    const char* name;
    FieldKey key;
    bool filled;
};

// The length in each key is the one before the press, so the rule must work out the length to come
// and compare that with the minimum.
TEST(SignInRules, AFieldIsFilledAfterAKeyWhenItReachesItsMinimum) {
    // Key values in order: kind, edited, length, selected characters, caret at the end, minimum.
    // With a minimum of 4, typing at 3 gives 4 and fills the field, and backspace at 4 leaves 3
    // and does not. Delete at the end removes nothing, so 4 stays 4, but inside the text it leaves
    // 3. Backspace over 2 selected of 8 leaves 6. A field never edited is not filled even at 10
    // characters.
    const KeyCase cases[] = {
        {"the fourth character", {Kind::kTyped, true, 3, 0, true, 4}, true},
        {"the third character", {Kind::kTyped, true, 2, 0, true, 4}, false},
        {"never edited", {Kind::kTyped, false, 10, 0, true, 4}, false},
        {"backspace below", {Kind::kBackspace, true, 4, 0, true, 4}, false},
        {"backspace above", {Kind::kBackspace, true, 5, 0, true, 4}, true},
        {"enter at the minimum", {Kind::kEnter, true, 4, 0, true, 4}, true},
        {"enter below", {Kind::kEnter, true, 3, 0, true, 4}, false},
        {"delete at the end", {Kind::kDelete, true, 4, 0, true, 4}, true},
        {"delete inside", {Kind::kDelete, true, 4, 0, false, 4}, false},
        {"typing over a selection", {Kind::kTyped, true, 5, 3, true, 4}, true},
        {"deleting a selection", {Kind::kDelete, true, 5, 3, false, 4}, false},
        {"backspace keeps enough", {Kind::kBackspace, true, 8, 2, true, 4}, true},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(IsFilledAfterKey(c.key), c.filled) << c.name;
}

// The count passed in is the one before the key takes effect: typing at 5 makes 6 and enables the
// button, typing at 4 makes only 5.
TEST(SignInRules, ActivateIsEnabledWhileTheSixthDigitIsTyped) {
    EXPECT_TRUE(EnablesActivateAfterKey(5, Kind::kTyped));
    EXPECT_FALSE(EnablesActivateAfterKey(4, Kind::kTyped));
    EXPECT_TRUE(EnablesActivateAfterKey(5, Kind::kDelete));
    // Backspace at 6 leaves 5 digits, one too few; at 7 it leaves 6, which is enough.
    EXPECT_FALSE(EnablesActivateAfterKey(6, Kind::kBackspace));
    EXPECT_TRUE(EnablesActivateAfterKey(7, Kind::kBackspace));
}

// One account event with the failure codes that come with it, and the outcome and banner it must
// lead to. No row sets more than one of the three codes, so the table does not fix which would
// win.
struct EventCase {
    const char* name;
    int type;
    int configurationFailure;
    int registrationFailure;
    // Zero can stand for none because CURLE_OK, which is no failure, has that value.
    int transferCode;  // of the configuration download; 0: none recorded
    Outcome outcome;
    int banner;
};

// Feeds every row through ClassifyAccountEvent and checks the outcome kind, the banner and the
// reset link together.
TEST(SignInRules, EachAccountFailureShowsItsOwnBanner) {
    using Event = mdl::UserAccountEvent;
    // Failure codes 1 and 2 mean disabled and expired in both the configuration and the
    // registration field. Some event types settle the banner by themselves, with all codes zero:
    // kCreated, for one, is expected to report a lost network.
    const EventCase cases[] = {
        {"signed in", Event::kRegistered, 0, 0, 0, Outcome::kSignedIn, kBannerNone},
        {"registering", Event::kRegistering, 0, 0, 0, Outcome::kWait, kBannerNone},
        {"unregistered", Event::kUnregistered, 0, 0, 0, Outcome::kWait, kBannerNone},
        {"idle", Event::kIdle, 0, 0, 0, Outcome::kWait, kBannerNone},
        {"wrong password", Event::kConfigurationFailed, 3, 0, 0, Outcome::kFailed,
         kBannerWrongPassword},
        {"disabled", Event::kConfigurationFailed, 1, 0, 0, Outcome::kFailed,
         kBannerAccountDisabled},
        {"expired", Event::kConfigurationFailed, 2, 0, 0, Outcome::kFailed, kBannerPasswordExpired},
        {"withheld", Event::kConfigurationFailed, 4, 0, 0, Outcome::kFailed, kBannerLoginFailed},
        {"refused connection", Event::kConfigurationFailed, 0, 0, CURLE_COULDNT_CONNECT,
         Outcome::kFailed, kBannerServerNotFound},
        {"no such host", Event::kConfigurationFailed, 0, 0, CURLE_COULDNT_RESOLVE_HOST,
         Outcome::kFailed, kBannerServerNotFound},
        {"time-out", Event::kConfigurationFailed, 0, 0, CURLE_OPERATION_TIMEDOUT, Outcome::kFailed,
         kBannerNotResponding},
        {"untrusted", Event::kConfigurationFailed, 0, 0, CURLE_PEER_FAILED_VERIFICATION,
         Outcome::kFailed, kBannerUntrustedServer},
        {"other transfer failure", Event::kConfigurationFailed, 0, 0, CURLE_RECV_ERROR,
         Outcome::kFailed, kBannerLoginFailed},
        {"no cause", Event::kConfigurationFailed, 0, 0, 0, Outcome::kFailed, kBannerLoginFailed},
        {"registrar: disabled", Event::kRegistrationFailed, 0, 1, 0, Outcome::kFailed,
         kBannerAccountDisabled},
        {"registrar: expired", Event::kRegistrationFailed, 0, 2, 0, Outcome::kFailed,
         kBannerPasswordExpired},
        {"registrar: other", Event::kRegistrationFailed, 0, 0, 0, Outcome::kFailed,
         kBannerLoginFailed},
        {"network lost", Event::kCreated, 0, 0, 0, Outcome::kFailed, kBannerNetworkDisconnected},
        {"bad server name", Event::kNetworkLostKind1, 0, 0, 0, Outcome::kFailed,
         kBannerInvalidServerName},
        {"no route", Event::kNetworkLostKind2, 0, 0, 0, Outcome::kFailed, kBannerNoRoute},
    };
    for (const EventCase& c : cases) {
        // Built anew for each row, so no code from an earlier row can influence the next.
        mdl::UserAccountEventInfo info;
        info.configurationFailure = c.configurationFailure;
        info.registrationFailure = c.registrationFailure;
        mdl::RemoteSettingsFailure failure;
        // The flag tells a recorded code from none; a row with 0 therefore tests the case where
        // details exist but name no transfer error.
        failure.hasTransferCode = c.transferCode != 0;
        failure.transferCode = c.transferCode;
        const AccountOutcome outcome = ClassifyAccountEvent(c.type, &info, &failure);
        EXPECT_EQ(outcome.kind, c.outcome) << c.name;
        EXPECT_EQ(outcome.banner, c.banner) << c.name;
        // The reset link goes with the expired-password banner and no other, whether the expiry
        // was reported by the configuration download or by the registrar.
        EXPECT_EQ(outcome.showResetLink, c.banner == kBannerPasswordExpired) << c.name;
    }
}

// Both detail pointers may be null: the classifier must then fall back to the general login banner
// instead of reading through them.
TEST(SignInRules, FailuresWithoutDetailsShowTheGeneralText) {
    using Event = mdl::UserAccountEvent;
    for (const int type : {Event::kRegistrationFailed, Event::kConfigurationFailed})
        EXPECT_EQ(ClassifyAccountEvent(type, nullptr, nullptr).banner, kBannerLoginFailed);
    mdl::UserAccountEventInfo info;
    // With no failure code set, the TLS failure alone must turn the general banner into the
    // untrusted-server one, even though the transfer details are null.
    info.tlsFailure = sip::TlsFailure::Kind::kCertificateUntrusted;
    EXPECT_EQ(ClassifyAccountEvent(Event::kRegistrationFailed, &info, nullptr).banner,
              kBannerUntrustedServer);
}

// One HTTP result and the banner it gives for each of the two requests, asking for a code and
// activating with it.
struct StatusCase {
    // Zero when the transfer failed before any HTTP status arrived; the curl result then picks the
    // banner.
    long httpStatus;
    long resultCode;
    int codeRequest;
    int activation;
};

// The same result can read differently per request: 400 means an invalid code only on activation,
// and 403 or 404 blame the user or number only when a code is requested. Transfer failures give
// both requests the same banner. CURLE_RECV_ERROR shows server not found here, whereas an account
// event with that code shows the general login failure.
TEST(SignInRules, RequestResultsPickTheirBanners) {
    const StatusCase cases[] = {
        {200, CURLE_OK, kBannerCodeSent, kBannerNone},
        // A 200 whose record cannot be read grants nothing.
        {200, CURLE_WEIRD_SERVER_REPLY, kBannerLoginFailed, kBannerLoginFailed},
        {400, CURLE_OK, kBannerLoginFailed, kBannerInvalidCode},
        {403, CURLE_OK, kBannerWrongUserOrNumber, kBannerLoginFailed},
        {404, CURLE_OK, kBannerWrongUserOrNumber, kBannerLoginFailed},
        {500, CURLE_OK, kBannerLoginFailed, kBannerLoginFailed},
        {0, CURLE_COULDNT_CONNECT, kBannerServerNotFound, kBannerServerNotFound},
        {0, CURLE_RECV_ERROR, kBannerServerNotFound, kBannerServerNotFound},
        {0, CURLE_OPERATION_TIMEDOUT, kBannerNotResponding, kBannerNotResponding},
        {0, CURLE_PEER_FAILED_VERIFICATION, kBannerUntrustedServer, kBannerUntrustedServer},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(CodeRequestBanner(c.httpStatus, c.resultCode), c.codeRequest)
            << c.httpStatus << " " << c.resultCode;
        EXPECT_EQ(ActivationBanner(c.httpStatus, c.resultCode), c.activation)
            << c.httpStatus << " " << c.resultCode;
    }
}

TEST(SignInRules, WrongCredentialsReadDifferentlyFromTheGeneralFailure) {
    EXPECT_EQ(BannerText(kBannerWrongPassword), L"Wrong username or password.");
    // Guards against the two banners sharing one text, which would hide from the user that the
    // credentials were the cause.
    EXPECT_NE(BannerText(kBannerLoginFailed), BannerText(kBannerWrongPassword));
    EXPECT_EQ(BannerText(kBannerPlainHttp), L"Malformed server address. Use https.");
    // Codes without a text of their own keep what the banner said before.
    for (const int code : {13, 17, 19, 21}) EXPECT_FALSE(BannerText(code)) << code;
    EXPECT_TRUE(IsFailureBanner(kBannerServerNotFound));
    EXPECT_FALSE(IsFailureBanner(kBannerNone));
    // A code-sent banner has something to show but reports success, so a banner other than
    // kBannerNone is not by itself a failure.
    EXPECT_FALSE(IsFailureBanner(kBannerCodeSent));
}

}  // namespace
