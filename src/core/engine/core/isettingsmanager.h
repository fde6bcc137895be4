#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

class SettingsChangeSet;

// The per-user settings store as the engine sees it: texts under path-like keys such as
// "/server/address" (a leading "/" may be left out). Secret keys (credentials, tickets, the
// device activation record) are kept protected by the store; through this interface they read
// back as the text that was stored. Owned by the application for the life of the process; used
// on the GUI thread only.
class ISettingsManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~ISettingsManager() = default;

    // The text under the key; throws SettingNotFound when there is none.
    virtual std::wstring GetString(const std::wstring& key) const = 0;
    // The text under the key, or `defaultValue` when there is none; never throws for a missing
    // key.
    virtual std::wstring GetString(const std::wstring& key,
                                   const std::wstring& defaultValue) const = 0;

    // The integer under the key (decimal text); throws SettingNotFound when there is none or it
    // is no number.
    virtual int GetInt(const std::wstring& key) const = 0;
    virtual int GetInt(const std::wstring& key, int defaultValue) const = 0;
    // The boolean under the key ("1" or "0"); throws SettingNotFound when there is none or it is
    // neither.
    virtual bool GetBool(const std::wstring& key) const = 0;
    virtual bool GetBool(const std::wstring& key, bool defaultValue) const = 0;

    // Writes the batch's values, then calls once each listener whose key is a prefix of a key
    // whose value changed. Called by the batch itself when it goes out of scope.
    virtual void ApplyChangeSet(const SettingsChangeSet& changes) = 0;

    // True when "/server/device-activation-info" holds a readable device activation record with
    // a non-empty ticket; every failure answers false.
    virtual bool HasDeviceActivationTicket() const = 0;
    // That record's text when HasDeviceActivationTicket answers true, otherwise "".
    virtual std::wstring GetDeviceActivationInfo() const = 0;

    // Calls `slot` after every applied batch that changed a key beginning with `key` (compared
    // as raw text: "/server" hears "/server/address"). The slot stays connected while a copy of
    // the returned handle lives.
    virtual Connection ConnectSettingChanged(const std::wstring& key,
                                             std::function<void()> slot) = 0;

    // The application's version, four dot-separated numbers.
    virtual std::wstring GetApplicationVersion() const = 0;
};

}  // namespace mdl
