// The desktop's message box as the add-in finds it in its process: the test program plays the
// mail client and records what it was asked to show.
#include "messageboxes.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_shownMutex;
std::vector<lumbrixtest::Shown> g_shown;

}  // namespace

extern "C" __attribute__((visibility("default"))) int MessageBoxW(void*, const wchar_t* text,
                                                                  const wchar_t* caption,
                                                                  unsigned) {
    std::lock_guard lock(g_shownMutex);
    g_shown.push_back({text, caption});
    return 1;
}

namespace lumbrixtest {

std::vector<Shown> TakeShown() {
    std::lock_guard lock(g_shownMutex);
    return std::exchange(g_shown, {});
}

}  // namespace lumbrixtest
