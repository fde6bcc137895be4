#include "lumbrix/taskstring.h"

#include "platform/com/taskallocator.h"

namespace lumbrix {

com::HRESULT CopyOut(std::wstring_view text, wchar_t** out) {
    if (!out) return com::E_POINTER;
    *out = com::AllocCoTaskMemString(text);
    return *out ? com::S_OK : com::E_OUTOFMEMORY;
}

}  // namespace lumbrix
