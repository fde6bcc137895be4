#pragma once

#include <map>
#include <string>

namespace mdl {

class ISettingsManager;

// A batch of settings (texts, integers, booleans) written together: filled with its setters and
// applied to the store when it goes out of scope, so that listeners hear of the whole batch once. A
// key set twice keeps its last value; an empty batch writes nothing. Lives on the stack of the GUI
// thread; the store must outlive it.
class SettingsChangeSet {
public:
    // `persist` 1 writes to the settings file; 0 keeps the values for the current run.
    SettingsChangeSet(ISettingsManager& store, int persist);
    ~SettingsChangeSet();
    SettingsChangeSet(const SettingsChangeSet&) = delete;
    SettingsChangeSet& operator=(const SettingsChangeSet&) = delete;

    void SetString(const std::wstring& key, const std::wstring& value);
    void SetText(const std::wstring& key, const wchar_t* value);
    void SetInt(const std::wstring& key, int value);
    void SetBool(const std::wstring& key, bool value);

    bool Empty() const { return strings_.empty() && ints_.empty() && bools_.empty(); }
    const std::map<std::wstring, std::wstring>& Strings() const { return strings_; }
    const std::map<std::wstring, int>& Ints() const { return ints_; }
    const std::map<std::wstring, bool>& Bools() const { return bools_; }
    bool Persist() const { return persist_ != 0; }

private:
    ISettingsManager& store_;
    int persist_;
    std::map<std::wstring, std::wstring> strings_;
    std::map<std::wstring, int> ints_;
    std::map<std::wstring, bool> bools_;
};

}  // namespace mdl
