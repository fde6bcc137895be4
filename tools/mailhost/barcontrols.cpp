#include "barcontrols.h"

namespace mailhost {

BarControls::BarControls() : entries_(std::make_shared<BarControl::Siblings>()) {}

com::HRESULT BarControls::Add(int type, bool temporary, com::ICommandBarControl** control) {
    if (!control) return com::E_POINTER;
    *control = nullptr;
    if (type != 1 && type != 10) return com::E_INVALIDARG;
    com::ComPtr<BarControl> added(new BarControl(type, temporary, entries_));
    entries_->push_back(added);
    *control = added.Get();
    (*control)->AddRef();
    return com::S_OK;
}

com::HRESULT BarControls::GetCount(int* count) {
    if (!count) return com::E_POINTER;
    *count = static_cast<int>(entries_->size());
    return com::S_OK;
}

com::HRESULT BarControls::Item(int index, com::ICommandBarControl** control) {
    if (!control) return com::E_POINTER;
    *control = nullptr;
    if (index < 1 || index > static_cast<int>(entries_->size())) return com::E_INVALIDARG;
    *control = (*entries_)[index - 1].Get();
    (*control)->AddRef();
    return com::S_OK;
}

}  // namespace mailhost
