#include "lumbrix/formattext.h"

namespace lumbrix {

std::wstring FormatText(const std::wstring& text, const std::wstring& argument) {
    static const std::wstring kPlaceholder = L"%1%";
    std::wstring result;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(kPlaceholder, start)) != std::wstring::npos;
         start = at + kPlaceholder.size())
        result.append(text, start, at - start).append(argument);
    return result.append(text, start);
}

}  // namespace lumbrix
