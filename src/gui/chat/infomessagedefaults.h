#pragma once

#include <string>

namespace gui {

// The call-information templates used while the user has stored none, translated at the moment
// of use. Their placeholders ("$CALLINGNAME", "$CALLINGTIME", ...) are filled when a message is
// composed.
std::wstring DefaultInfoEmailSubject();
std::wstring DefaultInfoEmailMessage();
std::wstring DefaultInfoSmsMessage();

}  // namespace gui
