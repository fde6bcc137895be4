#pragma once

#include <string>

#include "platform/com/comerror.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

// A command bar's or control's property by its object-model name. Both raise com::_com_error
// when the object refuses.
template <typename Object>
std::wstring GetControlProperty(Object& object, const wchar_t* name) {
    wchar_t* value = nullptr;
    com::ThrowIfFailed(object.GetProperty(name, &value), Object::kIid);
    std::wstring copy = value ? value : L"";
    com::CoTaskMemFree(value);
    return copy;
}

template <typename Object>
void PutControlProperty(Object& object, const wchar_t* name, const std::wstring& value) {
    com::ThrowIfFailed(object.PutProperty(name, value.c_str()), Object::kIid);
}

}  // namespace lumbrix
