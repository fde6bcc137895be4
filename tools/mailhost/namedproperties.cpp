#include "namedproperties.h"

#include "platform/com/taskallocator.h"

namespace mailhost {

NamedProperties::NamedProperties(
    std::initializer_list<std::map<std::wstring, std::wstring>::value_type> values)
    : values_(values) {}

com::HRESULT NamedProperties::Get(const wchar_t* name, wchar_t** value, bool deleted) const {
    if (!name || !value) return com::E_POINTER;
    *value = nullptr;
    if (deleted) return com::E_FAIL;
    const auto found = values_.find(name);
    if (found == values_.end()) return com::E_INVALIDARG;
    *value = com::AllocCoTaskMemString(found->second);
    return com::S_OK;
}

com::HRESULT NamedProperties::Put(const wchar_t* name, const wchar_t* value, bool deleted) {
    if (!name || !value) return com::E_POINTER;
    if (deleted) return com::E_FAIL;
    const auto found = values_.find(name);
    if (found == values_.end()) return com::E_INVALIDARG;
    found->second = value;
    return com::S_OK;
}

std::wstring NamedProperties::Value(const std::wstring& name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::wstring() : found->second;
}

}  // namespace mailhost
