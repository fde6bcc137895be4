#pragma once

#include <string>

#include "platform/com/icommandbarcontrol.h"

namespace lumbrix {

// A command-bar control's property by its object-model name. Both raise com::_com_error when
// the control refuses.
std::wstring GetControlProperty(com::ICommandBarControl& control, const wchar_t* name);
void PutControlProperty(com::ICommandBarControl& control, const wchar_t* name,
                        const std::wstring& value);

}  // namespace lumbrix
