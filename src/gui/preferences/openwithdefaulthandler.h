#pragma once

#include <string>

namespace mdl {

// Opens `target` with the desktop's default handler for its scheme or file type (GIO), as one
// value: never split into arguments, never given to a shell. An absolute path is opened as its
// file:// URI; anything else must be a URI with a scheme. True when the handler was started.
bool OpenWithDefaultHandler(const std::wstring& target);

}  // namespace mdl
