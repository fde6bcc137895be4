#include "gui/desktop/loadlibraryhookimpl.h"

#include <cwctype>

#include "engine/settings/iappsettings.h"
#include "orliskutils/logstatement.h"

namespace localmachine {

namespace {

orlisk::LogChannel g_hookChannel(L"general");

}  // namespace

std::unique_ptr<LoadLibraryHook> LoadLibraryHook::Create(const IAppSettings& settings) {
    return std::make_unique<LoadLibraryHookImpl>(settings.GetValue(L"hooks/exclude-hooks", L""));
}

LoadLibraryHookImpl::LoadLibraryHookImpl(const std::wstring& exclusionList)
    : excluded_(ParseExclusionList(exclusionList)) {
    if (excluded_.empty()) return;
    for (const std::wstring& name : excluded_)
        ORLISK_LOG(g_hookChannel, orlisk::sev::info)
            << L"LoadLibraryHookImpl: \"" << name
            << L"\" is listed to be refused; libraries are not hooked on this system";
}

std::set<std::wstring> LoadLibraryHookImpl::ParseExclusionList(const std::wstring& list) {
    std::set<std::wstring> names;
    if (list.empty()) return names;
    std::wstring field;
    bool quoted = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const wchar_t c = list[i];
        if (c == L'\\' && i + 1 < list.size()) {
            field += list[++i];
        } else if (c == L'"') {
            quoted = !quoted;
        } else if (c == L',' && !quoted) {
            names.insert(field);
            field.clear();
        } else {
            field += c;
        }
    }
    names.insert(field);
    std::set<std::wstring> lowered;
    for (std::wstring name : names) {
        for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
        lowered.insert(name);
    }
    return lowered;
}

}  // namespace localmachine
