#include "windowbars.h"

#include <string>

namespace mailhost {

com::HRESULT WindowBars::Add(const wchar_t* name, int position, bool, bool,
                             com::ICommandBar** bar) {
    if (!bar) return com::E_POINTER;
    *bar = nullptr;
    if (!name) return com::E_INVALIDARG;
    com::ComPtr<CommandBar> added(new CommandBar(name));
    const com::HRESULT hr = added->PutProperty(L"Position", std::to_wstring(position).c_str());
    if (com::Failed(hr)) return hr;
    bars_.push_back(added);
    *bar = added.Get();
    added->AddRef();
    return com::S_OK;
}

std::vector<com::ComPtr<CommandBar>> WindowBars::Bars() const {
    std::vector<com::ComPtr<CommandBar>> shown;
    for (const auto& bar : bars_) {
        if (!bar->Deleted()) shown.push_back(bar);
    }
    return shown;
}

}  // namespace mailhost
