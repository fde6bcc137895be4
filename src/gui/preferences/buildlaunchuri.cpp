/*
 * Fills an application's launch URI with call data in two passes. The first runs the regex rules
 * over the four values, and the second escapes each result and puts it in place of its
 * placeholder. All work happens on local copies and `uri` is assigned last, which is what keeps it
 * untouched on failure.
 */
#include "preferences/buildlaunchuri.h"

#include <array>
#include <exception>

#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>

#include "orliskutils/urlescape.h"

namespace mdl {

bool BuildLaunchUri(std::wstring& uri, const ExternalApplication& application,
                    const std::wstring& number, const std::wstring& name,
                    const std::wstring& metaText, const std::wstring& transferredBy) {
    struct Slot {
        const wchar_t* placeholder;
        const std::wstring& supplied;
        // Starts as the supplied text, so a placeholder without a usable rule still gets its plain
        // value.
        std::wstring value;
    };
    std::array<Slot, 4> slots{{{kCallingNumber, number, number},
                               {kCallingName, name, name},
                               {kMetaText, metaText, metaText},
                               {kTransferredBy, transferredBy, transferredBy}}};
    try {
        for (const ExternalApplicationExpression& rule : application.expressions) {
            if (rule.matchExpression.empty() || rule.replaceExpression.empty()) continue;
            // Compiled before the variable is looked at: a broken expression fails the build
            // whatever it names.
            const boost::wregex expression(rule.matchExpression);
            for (Slot& slot : slots) {
                if (rule.variable != slot.placeholder) continue;
                // Every rule starts from the value as supplied; the last rule on a placeholder
                // decides.
                slot.value =
                    boost::regex_replace(slot.supplied, expression, rule.replaceExpression);
                break;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    std::wstring result = application.launchUri;
    for (const Slot& slot : slots) {
        boost::algorithm::replace_all(result, slot.placeholder,
                                      orlisk::UrlEscape(slot.value, true));
    }
    uri = std::move(result);
    return true;
}

}  // namespace mdl
