#pragma once

#include <string>

namespace lumbrix {

// A message with an OK button, no icon and no owner window. The host process plays the
// desktop: it offers "MessageBoxW" to its add-ins; without one the message goes to standard
// error.
void ShowMessageBox(const std::wstring& text, const std::wstring& caption);

}  // namespace lumbrix
