#include "support/memorysettingsmanager.h"

#include <set>

#include "engine/core/deviceactivationrecord.h"
#include "engine/core/settingnotfound.h"
#include "engine/core/settingschangeset.h"
#include "engine/core/settingtext.h"
#include "orliskutils/textconversion.h"

namespace testsupport {

namespace {

const std::wstring kActivationKey = L"/server/device-activation-info";

std::wstring Normalised(const std::wstring& key) {
    return key.starts_with(L"/") ? key : L"/" + key;
}

}  // namespace

const std::wstring* MemorySettingsManager::Find(const std::wstring& key) const {
    auto it = values_.find(Normalised(key));
    return it == values_.end() ? nullptr : &it->second;
}

std::optional<std::wstring> MemorySettingsManager::FindString(const std::wstring& key) const {
    // With a device activation record, the record answers for the server's address and user.
    const std::wstring normalised = Normalised(key);
    if (normalised == L"/server/address" || normalised == L"/server/user-name" ||
        normalised == L"/server/user-pwd") {
        if (HasDeviceActivationTicket()) {
            const mdl::DeviceActivationInfo info =
                mdl::ParseActivationResponse(orlisk::ToNarrowString(*Find(kActivationKey)));
            if (normalised == L"/server/address") return info.baseUrl;
            return normalised == L"/server/user-name" ? info.userId : std::wstring();
        }
    }
    if (const auto* value = Find(key)) return *value;
    return std::nullopt;
}

std::wstring MemorySettingsManager::GetString(const std::wstring& key) const {
    if (auto value = FindString(key)) return *std::move(value);
    throw mdl::SettingNotFound(key);
}

std::wstring MemorySettingsManager::GetString(const std::wstring& key,
                                              const std::wstring& defaultValue) const {
    // Only a malformed activation record throws here.
    try {
        return FindString(key).value_or(defaultValue);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

int MemorySettingsManager::GetInt(const std::wstring& key) const {
    const auto* text = Find(key);
    const auto value = text ? mdl::ParseSettingInt(*text) : std::nullopt;
    if (!value) throw mdl::SettingNotFound(key);
    return *value;
}

int MemorySettingsManager::GetInt(const std::wstring& key, int defaultValue) const {
    const auto* text = Find(key);
    return text ? mdl::ParseSettingInt(*text).value_or(defaultValue) : defaultValue;
}

bool MemorySettingsManager::GetBool(const std::wstring& key) const {
    const auto* text = Find(key);
    const auto value = text ? mdl::ParseSettingBool(*text) : std::nullopt;
    if (!value) throw mdl::SettingNotFound(key);
    return *value;
}

bool MemorySettingsManager::GetBool(const std::wstring& key, bool defaultValue) const {
    const auto* text = Find(key);
    return text ? mdl::ParseSettingBool(*text).value_or(defaultValue) : defaultValue;
}

bool MemorySettingsManager::Store(const std::wstring& key, const std::wstring& value) {
    const std::wstring normalised = Normalised(key);
    const auto* old = Find(normalised);
    const bool changed = !old || *old != value;
    values_[normalised] = value;
    return changed;
}

void MemorySettingsManager::ApplyChangeSet(const mdl::SettingsChangeSet& changes) {
    if (changes.Empty()) return;
    ++appliedBatches_;
    std::set<std::shared_ptr<boost::signals2::signal<void()>>> toCall;
    auto note = [&](const std::wstring& key, const std::wstring& value) {
        if (!Store(key, value)) return;
        for (const auto& [listenerKey, signal] : listeners_) {
            if (Normalised(key).starts_with(listenerKey)) toCall.insert(signal);
        }
    };
    for (const auto& [key, value] : changes.Strings()) note(key, value);
    for (const auto& [key, value] : changes.Ints()) note(key, mdl::FormatSettingInt(value));
    for (const auto& [key, value] : changes.Bools()) note(key, mdl::FormatSettingBool(value));
    for (const auto& signal : toCall) (*signal)();
}

bool MemorySettingsManager::HasDeviceActivationTicket() const {
    const auto* record = Find(kActivationKey);
    if (!record) return false;
    try {
        return !mdl::ParseActivationResponse(orlisk::ToNarrowString(*record)).ticket.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring MemorySettingsManager::GetDeviceActivationInfo() const {
    return HasDeviceActivationTicket() ? *Find(kActivationKey) : std::wstring();
}

mdl::ISettingsManager::Connection MemorySettingsManager::ConnectSettingChanged(
    const std::wstring& key, std::function<void()> slot) {
    auto& signal = listeners_[Normalised(key)];
    if (!signal) signal = std::make_shared<boost::signals2::signal<void()>>();
    return std::make_shared<boost::signals2::scoped_connection>(signal->connect(std::move(slot)));
}

void MemorySettingsManager::Seed(const std::wstring& key, const std::wstring& value) {
    values_[Normalised(key)] = value;
}

bool MemorySettingsManager::Has(const std::wstring& key) const { return Find(key) != nullptr; }

}  // namespace testsupport
