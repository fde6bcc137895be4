#pragma once

#include <string>

namespace gui {

// Whether `link`, text a peer sent, may be handed to the browser: an "http:", "https:" or
// "mailto:" address (scheme in any case) without blanks or control characters. Anything else,
// "file:", "smb:" or a scheme some program registered for itself, never is.
bool IsSafeLink(const std::wstring& link);

// Opens a safe link in the user's browser; refuses any other with a log line. False when it
// was refused or nothing could be started. GUI thread.
bool OpenSafeLink(const std::wstring& link);

}  // namespace gui
