#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mdl {

class ISecurity;
class ISettingsManager;

namespace rsmfsm {
struct ConfigRequest;
}

// The cached copy of the last downloaded configuration, kept in the user settings store under
// "engine/confData" as a JSON object: the document, when it was downloaded, how long it is valid,
// and for whom and from where it was fetched. The document holds the user's SIP credential, so
// it is kept only in the data-protection layer's form; the password is never kept at all: a
// record belongs to a request when the HMAC-SHA256 of its user and password under the record's
// own random key (itself kept protected) matches. Plain value: made on any thread (the cache
// writer's worker), stored and read on the GUI thread.
class RSMData {
public:
    // Seconds since 1970-01-01 UTC.
    using Seconds = std::int64_t;

    std::wstring userName;
    std::wstring credentialMac;  // hex HMAC-SHA256 of user NUL password
    std::wstring credentialKey;  // base64 of the protected HMAC key
    std::wstring host;           // the configuration URL as requested
    std::wstring downloadTime;   // decimal seconds since 1970
    std::wstring expires;        // decimal seconds of validity after the download
    std::wstring userInfo;       // base64 of the protected document

    // A record of `body` downloaded at `now` for `request`, valid `expiresSeconds`. Throws
    // std::runtime_error when the data-protection layer fails (nothing is then cached).
    static std::shared_ptr<RSMData> Create(ISecurity& security,
                                           const rsmfsm::ConfigRequest& request,
                                           const std::string& body, int expiresSeconds,
                                           Seconds now);

    // The stored record when it belongs to this user, password and URL and is still valid at
    // `now`; throws (SettingNotFound when there is none or it does not match, the JSON reader's
    // exceptions when it is unreadable).
    static std::shared_ptr<RSMData> Load(const ISettingsManager& settings, ISecurity& security,
                                         const rsmfsm::ConfigRequest& request, Seconds now);

    // A record that only knows when it expires: the timing of a download that could not be
    // cached.
    static std::shared_ptr<RSMData> Timing(int expiresSeconds, Seconds now);

    static std::shared_ptr<RSMData> ReadJson(const std::wstring& text);
    static std::wstring WriteJson(const RSMData& data);

    // Writes the record to the settings store as one batch.
    void Store(ISettingsManager& settings) const;

    // Seconds until the record expires; 0 when a stored number cannot be read.
    int ExpiresIn(Seconds now) const;
    // The document; throws std::runtime_error when it cannot be unprotected.
    std::string Configuration(ISecurity& security) const;

    // The settings key of the record.
    static const wchar_t* const kSettingsKey;
};

}  // namespace mdl
