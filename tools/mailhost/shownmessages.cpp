#include "shownmessages.h"

#include <mutex>

#include "orliskutils/textconversion.h"

namespace mailhost {

namespace {

std::mutex g_mutex;
std::vector<ShownMessage> g_shown;

}  // namespace

std::vector<ShownMessage> ShownMessages() {
    std::lock_guard lock(g_mutex);
    return g_shown;
}

}  // namespace mailhost

extern "C" int MessageBoxW(void*, const wchar_t* text, const wchar_t* caption, unsigned) {
    constexpr int kOk = 1;
    std::lock_guard lock(mailhost::g_mutex);
    mailhost::g_shown.push_back({orlisk::ToNarrowString(text ? text : L""),
                                 orlisk::ToNarrowString(caption ? caption : L"")});
    return kOk;
}
