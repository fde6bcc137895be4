#pragma once

#include <set>
#include <string>

#include "gui/desktop/loadlibraryhook.h"

namespace localmachine {

// The exclusion set of the library-load hook, parsed from the setting's escaped list.
class LoadLibraryHookImpl final : public LoadLibraryHook {
public:
    explicit LoadLibraryHookImpl(const std::wstring& exclusionList);
    LoadLibraryHookImpl(const LoadLibraryHookImpl&) = delete;
    LoadLibraryHookImpl& operator=(const LoadLibraryHookImpl&) = delete;

    // Fields separated by commas; a backslash takes the next character as it is; double quotes
    // enclose a field that may hold commas. Each field lower-cased; an empty field is an empty
    // name, so a list ending in a comma holds one. An empty list is an empty set.
    static std::set<std::wstring> ParseExclusionList(const std::wstring& list);

    const std::set<std::wstring>& Excluded() const { return excluded_; }

private:
    std::set<std::wstring> excluded_;
};

}  // namespace localmachine
