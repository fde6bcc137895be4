#include "engine/core/settingschangeset.h"

#include "engine/core/isettingsmanager.h"
#include "orliskutils/catchall.h"

namespace mdl {

SettingsChangeSet::SettingsChangeSet(ISettingsManager& store, int persist)
    : store_(store), persist_(persist) {}

SettingsChangeSet::~SettingsChangeSet() {
    if (Empty()) return;
    // A destructor must not throw: a store that fails to apply is logged.
    try {
        store_.ApplyChangeSet(*this);
    }
    ORLISK_CATCH_ALL
}

void SettingsChangeSet::SetString(const std::wstring& key, const std::wstring& value) {
    strings_[key] = value;
}

void SettingsChangeSet::SetText(const std::wstring& key, const wchar_t* value) {
    SetString(key, value ? std::wstring(value) : std::wstring());
}

void SettingsChangeSet::SetInt(const std::wstring& key, int value) { ints_[key] = value; }

void SettingsChangeSet::SetBool(const std::wstring& key, bool value) { bools_[key] = value; }

}  // namespace mdl
