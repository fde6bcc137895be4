#pragma once

#include <string>
#include <vector>

namespace mailhost {

struct ShownMessage {
    std::string text;
    std::string caption;
};

// Every message box the add-ins showed since the host started, oldest first. Any thread.
std::vector<ShownMessage> ShownMessages();

}  // namespace mailhost

// The host's stand-in for the desktop's message box, which add-ins find in the process by
// name. Records the message and answers OK at once.
extern "C" int MessageBoxW(void* owner, const wchar_t* text, const wchar_t* caption, unsigned type);
