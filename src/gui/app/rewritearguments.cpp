/*
 * Turns bare addresses into options and joins split addresses in one pass over the arguments. At
 * most one address is being collected at a time; it is written out when an argument starting with
 * "-" or the end of the list is reached, so the order of the arguments is kept.
 */
#include "app/rewritearguments.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

// Compares beginnings, so "--tel" alone and "--tel=tel:123" both start an address.
bool StartsAddress(const std::wstring& argument) {
    static constexpr std::array<std::wstring_view, 4> kPrefixes = {L"--tel", L"-tel", L"--callto",
                                                                   L"-callto"};
    for (const std::wstring_view prefix : kPrefixes) {
        if (argument.starts_with(prefix)) return true;
    }
    return false;
}

// "callto:..." as "--callto=callto:...", "tel:..." as "--tel=tel:..."; others unchanged.
std::wstring AsOption(const std::wstring& argument) {
    for (const wchar_t* scheme : {L"callto", L"tel"}) {
        if (argument.starts_with(std::wstring(scheme) + L":"))
            return L"--" + std::wstring(scheme) + L"=" + argument;
    }
    return argument;
}

}  // namespace

std::vector<std::wstring> RewriteArguments(const std::vector<std::wstring>& arguments) {
    std::vector<std::wstring> rewritten;
    std::optional<std::wstring> collecting;
    for (const std::wstring& given : arguments) {
        // Done before the dash test, so a bare "tel:5" met while collecting has become
        // "--tel=tel:5" and ends the address before it.
        const std::wstring argument = AsOption(given);
        if (!collecting) {
            if (StartsAddress(argument))
                collecting = argument;
            else
                rewritten.push_back(argument);
        } else if (argument.starts_with(L"-")) {
            rewritten.push_back(std::move(*collecting));
            collecting.reset();
            rewritten.push_back(argument);
        } else {
            // Joined without a blank: "callto:+1", "555", "12" ends up as
            // "--callto=callto:+155512".
            collecting->append(argument);
        }
    }
    // An address at the end of the list has no later option to write it out.
    if (collecting && !collecting->empty()) rewritten.push_back(std::move(*collecting));
    return rewritten;
}
