/*
 * Turns what the user types and what the server or network reports into values a dialog can act
 * on, keeping no state between calls. Field text is trimmed, stripped of one character or parsed
 * into an https URL, and key presses are weighed against a minimum length. Account events and HTTP
 * results become banner codes: a reason given by the server is looked at before a TLS or transfer
 * cause, and a general banner takes what is left. BannerText then turns the code into translated
 * text.
 */
#include "signin/signinrules.h"

#include <algorithm>
#include <cwctype>

#include <curl/curl.h>
#include <wx/intl.h>
#include <wx/uri.h>

#include "engine/core/useraccountevent.h"
#include "engine/core/useraccounteventinfo.h"
#include "engine/remotesettings/remotesettingsfailure.h"

namespace gui::signin {

namespace {

constexpr int kMinimumHostLength = 3;

bool IsSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// Trimming takes any white space off the ends, while inside the text only the given character
// goes: with a space to remove, " 12 3\t4 " becomes "123\t4".
std::wstring Without(const std::wstring& text, wchar_t removed) {
    std::wstring result = TrimText(text);
    std::erase(result, removed);
    return result;
}

// The banner of a transfer that got no HTTP answer, by libcurl's result code; `otherwise` for
// causes the user cannot act on.
int TransferBanner(long resultCode, int otherwise) {
    switch (resultCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return kBannerServerNotFound;
        case CURLE_OPERATION_TIMEDOUT: return kBannerNotResponding;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return kBannerUntrustedServer;
        default: return otherwise;
    }
}

// Why a configuration download without a server reason failed.
int ConfigurationBanner(const mdl::RemoteSettingsFailure* failure) {
    // The transfer code is read only when the failure says it has one; otherwise the cause is
    // unknown and the general banner is used.
    if (failure == nullptr || !failure->hasTransferCode) return kBannerLoginFailed;
    return TransferBanner(failure->transferCode, kBannerLoginFailed);
}

// The reset link is tied to the banner here, so an expired password offers it whichever event
// reported it.
AccountOutcome Failed(int banner) {
    return {AccountOutcome::Kind::kFailed, banner, banner == kBannerPasswordExpired};
}

// The server's reason codes 701 and 702, as the account reports them (1 and 2).
std::optional<int> ReasonBanner(int failure) {
    if (failure == 1) return kBannerAccountDisabled;
    if (failure == 2) return kBannerPasswordExpired;
    return std::nullopt;
}

}  // namespace

std::optional<std::wstring> BannerText(int code) {
    switch (code) {
        // An empty string clears the banner, unlike nullopt, which leaves the old text standing.
        case kBannerNone: return std::wstring();
        case kBannerInvalidNumber: return _("Invalid number.").ToStdWstring();
        case kBannerLoginFailed:
            return _("Login failed. This may be due to several reasons including wrong "
                     "username/password, unauthorised usage or network problems. Please try "
                     "again later. Consult your administrator if the the problem persists.")
                .ToStdWstring();
        case kBannerWrongPassword: return _("Wrong username or password.").ToStdWstring();
        case kBannerWrongUserOrNumber: return _("Wrong username or number.").ToStdWstring();
        case kBannerMalformedAddress: return _("Malformed server address.").ToStdWstring();
        case kBannerInvalidCode: return _("Invalid activation code.").ToStdWstring();
        case kBannerServerNotFound: return _("Server not found.").ToStdWstring();
        case kBannerPasswordExpired: return _("Your password has expired.").ToStdWstring();
        case kBannerAccountDisabled: return _("Your account is disabled.").ToStdWstring();
        case kBannerInvalidServerName: return _("Invalid server name.").ToStdWstring();
        case kBannerNoRoute: return _("Check your connection. No route to server.").ToStdWstring();
        case kBannerNetworkDisconnected:
            return _("Check your connection. Network disconnected.").ToStdWstring();
        case kBannerNotResponding: return _("The server is not responding").ToStdWstring();
        case kBannerUntrustedServer:
            return _("Security alert: Unable to verify the server").ToStdWstring();
        case kBannerPlainHttp: return _("Malformed server address. Use https.").ToStdWstring();
        case kBannerKeyringLocked:
            return _("Your keyring is locked: the password cannot be stored safely and was not "
                     "saved, and no new key was made. Unlock the keyring, then log in again.")
                .ToStdWstring();
        case kBannerCodeSent:
            return _("An activation code is sent to you. Check your messages.").ToStdWstring();
        default: return std::nullopt;
    }
}

// Covers 1 to 19, including codes that have no text of their own.
bool IsFailureBanner(int code) { return code > kBannerNone && code < kBannerCodeSent; }

std::wstring TrimText(const std::wstring& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), IsSpace);
    // base() of the reverse search points just past the last character to keep. For blank text the
    // first search stops at the end and this one at the beginning, so the range is not ascending
    // and the result is empty.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsSpace).base();
    return first < last ? std::wstring(first, last) : std::wstring();
}

std::wstring TrimServerText(const std::wstring& text) {
    std::wstring result = TrimText(text);
    // Only one slash goes: "host//" becomes "host/".
    if (result.ends_with(L'/')) result.pop_back();
    return result;
}

std::wstring RemoveSpaces(const std::wstring& text) { return Without(text, L' '); }

std::wstring RemoveTabs(const std::wstring& text) { return Without(text, L'\t'); }

// Without a line break find returns npos, and substr then takes the whole text.
std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

ServerUrlCheck NormaliseServerUrl(const std::wstring& field, std::wstring& url) {
    const std::wstring line = FirstLine(field);
    wxURI uri(TrimServerText(line));
    // Without a scheme wxURI reads "myhost" as a path and finds no server, so the text is parsed
    // again with the scheme in front.
    if (!uri.HasScheme() || uri.GetScheme().empty()) uri = wxURI(L"https://" + line);
    if (!uri.HasScheme() || !uri.HasServer()) return ServerUrlCheck::kMalformed;
    if (uri.GetServer().length() < kMinimumHostLength) return ServerUrlCheck::kMalformed;
    // Must come before the general scheme test, which would report plain http as malformed and
    // lose its separate banner.
    if (uri.GetScheme() == "http") return ServerUrlCheck::kNotTls;
    if (uri.GetScheme() != "https") return ServerUrlCheck::kMalformed;
    url = uri.BuildURI().ToStdWstring();
    return ServerUrlCheck::kValid;
}

// The length is the one before the key acts, so the key's effect is added first. With a minimum of
// 5, typing at length 4 gives 5 and passes, while Backspace at length 5 gives 4 and fails.
bool IsFilledAfterKey(const FieldKey& key) {
    if (!key.modified) return false;
    int effect = 1;
    switch (key.kind) {
        case FieldKey::Kind::kTyped: break;
        case FieldKey::Kind::kBackspace: effect = -1; break;
        case FieldKey::Kind::kEnter: effect = 0; break;
        // Delete at the end of the text has nothing after the caret to remove.
        case FieldKey::Kind::kDelete: effect = key.caretAtEnd ? 0 : -1; break;
    }
    if (key.length + effect < key.minimum) return false;
    // A removing key takes the whole selection, not one character: Backspace at length 6 with 3
    // selected passes the test above with 5, but leaves 3 and ends as not filled below a minimum
    // of 5.
    if (key.length - key.selectionLength >= key.minimum) return true;
    return key.kind != FieldKey::Kind::kBackspace && key.kind != FieldKey::Kind::kDelete;
}

bool EnablesActivateAfterKey(int length, FieldKey::Kind kind) {
    // Both limits come to 6 characters after a single-character change: 7 less one erased, or 5
    // plus one typed.
    return kind == FieldKey::Kind::kBackspace ? length >= 7 : length >= 5;
}

AccountOutcome ClassifyAccountEvent(int type, const mdl::UserAccountEventInfo* info,
                                    const mdl::RemoteSettingsFailure* configuration) {
    using Event = mdl::UserAccountEvent;
    switch (type) {
        case Event::kRegistered: return {AccountOutcome::Kind::kSignedIn};
        case Event::kRegistrationFailed: {
            if (info == nullptr) return Failed(kBannerLoginFailed);
            // The server's own reason wins over a TLS failure reported in the same details.
            if (const auto banner = ReasonBanner(info->registrationFailure)) return Failed(*banner);
            if (info->tlsFailure != sip::TlsFailure::Kind::kNone)
                return Failed(kBannerUntrustedServer);
            return Failed(kBannerLoginFailed);
        }
        case Event::kConfigurationFailed: {
            // Missing details count as 0, no server reason, so the transfer failure gets to decide
            // the banner below.
            const int failure = info ? info->configurationFailure : 0;
            if (const auto banner = ReasonBanner(failure)) return Failed(*banner);
            if (failure == 3) return Failed(kBannerWrongPassword);
            if (failure == 0) return Failed(ConfigurationBanner(configuration));
            return Failed(kBannerLoginFailed);
        }
        case Event::kCreated: return Failed(kBannerNetworkDisconnected);
        case Event::kNetworkLostKind1: return Failed(kBannerInvalidServerName);
        case Event::kNetworkLostKind2: return Failed(kBannerNoRoute);
        // The default outcome is kWait with no banner, so other events do not end the attempt.
        default: return {};
    }
}

int CodeRequestBanner(long httpStatus, long resultCode) {
    // A success status is not enough: the transfer can still end with an error after the status
    // arrived, so libcurl's result must be CURLE_OK too.
    if (httpStatus >= 200 && httpStatus < 300)
        return resultCode == CURLE_OK ? kBannerCodeSent : kBannerLoginFailed;
    if (httpStatus == 403 || httpStatus == 404) return kBannerWrongUserOrNumber;
    // Status 0 means no HTTP answer came, so libcurl's result names the cause: a timeout gives
    // kBannerNotResponding, and a result TransferBanner does not list gives kBannerServerNotFound.
    if (httpStatus == 0) return TransferBanner(resultCode, kBannerServerNotFound);
    return kBannerLoginFailed;
}

int ActivationBanner(long httpStatus, long resultCode) {
    // A 200 whose record could not be read comes with a result code: nothing was granted.
    if (httpStatus >= 200 && httpStatus < 300)
        return resultCode == CURLE_OK ? kBannerNone : kBannerLoginFailed;
    // Here 400 is the status that blames the typed code; 403 and 404, which a code request maps to
    // a wrong user or number, end in the general banner.
    if (httpStatus == 400) return kBannerInvalidCode;
    if (httpStatus == 0) return TransferBanner(resultCode, kBannerServerNotFound);
    return kBannerLoginFailed;
}

}  // namespace gui::signin
