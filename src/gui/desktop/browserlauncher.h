#pragma once

#include <string>

// Opens `url` in the user's web browser: the first command of $BROWSER that starts (a
// colon-separated list, as xdg-utils reads it) when it is set, else the desktop's default through
// the toolkit. The URL is one argument of the command, never a shell's text. False when nothing
// could be started. GUI thread.
bool OpenInDefaultBrowser(const std::wstring& url);
