#include "commandbar.h"

namespace mailhost {

CommandBar::CommandBar(const std::wstring& name)
    : properties_{{L"Name", name}, {L"Position", L"1"}, {L"RowIndex", L"0"},  {L"Top", L"0"},
                  {L"Left", L"0"}, {L"Visible", L"1"},  {L"Protection", L"0"}} {}

com::HRESULT CommandBar::GetProperty(const wchar_t* name, wchar_t** value) {
    return properties_.Get(name, value, deleted_);
}

com::HRESULT CommandBar::PutProperty(const wchar_t* name, const wchar_t* value) {
    return properties_.Put(name, value, deleted_);
}

com::HRESULT CommandBar::GetControls(com::ICommandBarControls** controls) {
    if (!controls) return com::E_POINTER;
    *controls = nullptr;
    if (deleted_) return com::E_FAIL;
    *controls = controls_.Get();
    (*controls)->AddRef();
    return com::S_OK;
}

com::HRESULT CommandBar::Delete() {
    if (deleted_) return com::E_FAIL;
    deleted_ = true;
    // Controls the add-in still holds leave with their bar.
    while (!controls_->Entries().empty()) controls_->Entries().back()->Delete(true);
    return com::S_OK;
}

std::wstring CommandBar::Property(const std::wstring& name) const {
    return properties_.Value(name);
}

}  // namespace mailhost
