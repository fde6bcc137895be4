#pragma once

#include <string_view>

#include "platform/com/hresult.h"

namespace lumbrix {

// Hands `text` out as a task-allocated string: E_POINTER without a place for it,
// E_OUTOFMEMORY when memory runs out.
com::HRESULT CopyOut(std::wstring_view text, wchar_t** out);

}  // namespace lumbrix
