#include "lumbrix/messagebox.h"

#include <dlfcn.h>

#include <cstdio>

#include "orliskutils/textconversion.h"

namespace lumbrix {

namespace {

using MessageBoxFunction = int(void* owner, const wchar_t* text, const wchar_t* caption,
                               unsigned type);
constexpr unsigned kOkWithoutIcon = 0;

}  // namespace

void ShowMessageBox(const std::wstring& text, const std::wstring& caption) {
    if (auto* show = reinterpret_cast<MessageBoxFunction*>(dlsym(RTLD_DEFAULT, "MessageBoxW"))) {
        show(nullptr, text.c_str(), caption.c_str(), kOkWithoutIcon);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", orlisk::ToNarrowString(caption).c_str(),
                 orlisk::ToNarrowString(text).c_str());
}

}  // namespace lumbrix
