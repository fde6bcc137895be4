#pragma once

#include <string>

namespace gui {

// Puts the text on the system clipboard; nothing happens when the clipboard cannot be opened.
// GUI thread only.
void CopyTextToClipboard(const std::wstring& text);

}  // namespace gui
