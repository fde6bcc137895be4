#include "lumbrix/controlproperty.h"

#include "platform/com/comerror.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

std::wstring GetControlProperty(com::ICommandBarControl& control, const wchar_t* name) {
    wchar_t* value = nullptr;
    com::ThrowIfFailed(control.GetProperty(name, &value), com::ICommandBarControl::kIid);
    std::wstring copy = value ? value : L"";
    com::CoTaskMemFree(value);
    return copy;
}

void PutControlProperty(com::ICommandBarControl& control, const wchar_t* name,
                        const std::wstring& value) {
    com::ThrowIfFailed(control.PutProperty(name, value.c_str()), com::ICommandBarControl::kIid);
}

}  // namespace lumbrix
