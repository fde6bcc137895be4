/*
 * Vets a link by its scheme and characters, and starts the browser only for one that passes.
 */
#include "chat/safelink.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>

#include "desktop/browserlauncher.h"
#include "orliskutils/logstatement.h"

namespace gui {
namespace {

orlisk::LogChannel channel(L"gui");

constexpr std::array<std::wstring_view, 3> kSchemes{L"http://", L"https://", L"mailto:"};

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix) {
    if (text.size() <= prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](wchar_t a, wchar_t b) {
        return a == static_cast<wchar_t>(std::towlower(b));
    });
}

}  // namespace

bool IsSafeLink(const std::wstring& link) {
    const bool knownScheme = std::any_of(kSchemes.begin(), kSchemes.end(), [&](auto scheme) {
        return StartsWithNoCase(link, scheme);
    });
    return knownScheme && std::none_of(link.begin(), link.end(), [](wchar_t c) {
               return std::iswspace(c) || std::iswcntrl(c);
           });
}

bool OpenSafeLink(const std::wstring& link) {
    if (!IsSafeLink(link)) {
        ORLISK_LOG(channel, orlisk::sev::warning) << L"OpenSafeLink: refused " << link;
        return false;
    }
    return OpenInDefaultBrowser(link);
}

}  // namespace gui
