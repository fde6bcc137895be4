#pragma once

#include <optional>
#include <string>

namespace mdl {
class UserAccountEventInfo;
struct RemoteSettingsFailure;
}  // namespace mdl

// The sign-in dialog's decisions that need no window: how a typed server address becomes a URL,
// when a field counts as filled, which banner an outcome shows. Stateless; any thread.
namespace gui::signin {

// The banner codes of the sign-in dialog; their texts come from BannerText.
enum Banner : int {
    kBannerNone = 0,
    kBannerInvalidNumber = 1,
    kBannerLoginFailed = 2,
    kBannerWrongPassword = 3,
    kBannerWrongUserOrNumber = 4,
    kBannerMalformedAddress = 5,
    kBannerInvalidCode = 6,
    kBannerServerNotFound = 7,
    kBannerPasswordExpired = 8,
    kBannerAccountDisabled = 9,
    kBannerInvalidServerName = 10,
    kBannerNoRoute = 11,
    kBannerNetworkDisconnected = 12,
    // Failures with texts of their own; 13, 17 and 19 without one keep the previous text.
    kBannerNotResponding = 14,
    kBannerUntrustedServer = 15,
    kBannerPlainHttp = 16,
    kBannerKeyringLocked = 18,
    kBannerCodeSent = 20,
};

// The translated text of a banner code; nullopt for codes that keep the text shown before.
std::optional<std::wstring> BannerText(int code);
// Whether the banner reports a failure (red) rather than an idle or successful state.
bool IsFailureBanner(int code);

// Leading and trailing white space removed (the default locale's classification).
std::wstring TrimText(const std::wstring& text);
// TrimText, then one trailing "/" removed.
std::wstring TrimServerText(const std::wstring& text);
// TrimText, then every space removed.
std::wstring RemoveSpaces(const std::wstring& text);
// TrimText, then every tab removed.
std::wstring RemoveTabs(const std::wstring& text);
// The first line of a field's text.
std::wstring FirstLine(const std::wstring& text);

enum class ServerUrlCheck { kValid, kMalformed, kNotTls };

// Builds the server's URL from a server field's text: the first line, trimmed, one trailing "/"
// dropped, "https://" put in front when it names no scheme. Valid when the scheme is exactly
// "https" and the host has more than 2 characters; then `url` receives the URL and is otherwise
// left alone. "http" is refused on its own (kNotTls): credentials only travel over TLS.
ServerUrlCheck NormaliseServerUrl(const std::wstring& field, std::wstring& url);

// A key pressed in a field whose content has a minimum length.
struct FieldKey {
    enum class Kind { kTyped, kBackspace, kDelete, kEnter };
    Kind kind = Kind::kTyped;
    bool modified = false;  // the field has been edited or filled from the store
    int length = 0;
    int selectionLength = 0;
    bool caretAtEnd = true;
    int minimum = 0;
};

// Whether the field holds at least its minimum once the key has had its effect. An unmodified
// field never counts as filled.
bool IsFilledAfterKey(const FieldKey& key);

// How the activation's code field enables "Activate" for an accepted key: at least 7 characters
// before Backspace, at least 5 before any other accepted key.
bool EnablesActivateAfterKey(int length, FieldKey::Kind kind);

// What the login page does with an account event.
struct AccountOutcome {
    enum class Kind { kWait, kSignedIn, kFailed };
    Kind kind = Kind::kWait;
    int banner = kBannerNone;
    bool showResetLink = false;
};

// The outcome of an account event of `type`; `info` are its details (may be null) and
// `configuration` the remote-settings manager's last failure (may be null), which tells why a
// configuration download without a server reason failed.
AccountOutcome ClassifyAccountEvent(int type, const mdl::UserAccountEventInfo* info,
                                    const mdl::RemoteSettingsFailure* configuration);

// The banner of a finished code request (0: the code was sent).
int CodeRequestBanner(long httpStatus, long resultCode);
// The banner of a finished activation (0: activated).
int ActivationBanner(long httpStatus, long resultCode);

}  // namespace gui::signin
