#include "orliskutils/validators.h"

#include <boost/regex.hpp>

#include <stdexcept>

namespace orlisk {

namespace {

// Compiled once; boost's compiled expressions may be shared between threads for matching.
const boost::wregex& WebAddressExpression() {
    static const boost::wregex expression(
        LR"(^(http|https)://([(a-z|0-9)\-\_\.]+[:]?[0-9]*)(/{0,1}.*))");
    return expression;
}

const boost::wregex& EmailExpression() {
    static const boost::wregex expression(
        LR"([a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\.[a-z0-9!#$%&'*+/=?^_`{|}~-]+)*@)"
        LR"((?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)");
    return expression;
}

// The longest text the phone expression can match: a prefix character, ten runs of at most
// 1 + 20 + 1 + 4 characters, and a final "*" or "#". Anything longer is refused before matching,
// since the engine spends time in proportion to the length before giving up.
constexpr std::size_t kLongestPhoneNumber = 1 + 10 * 26 + 1;

const boost::wregex& PhoneExpression() {
    static const boost::wregex expression(
        LR"(^([\+\*#a-zA-Z])?([-_\(\) ]?[\d\*#]{1,20}[\+-_\(\) a-zA-Z]?[a-zA-Z]{0,4}){2,10}([\*#]?)$)");
    return expression;
}

const boost::wregex& NotDialableExpression() {
    static const boost::wregex expression(LR"([^\+\*#0-9a-zA-Z])");
    return expression;
}

// A whole-text match. Patterns with nested repetition can exceed the engine's complexity limit
// on long hostile input; boost then throws a runtime_error, which counts as no match.
bool MatchesWhole(const std::wstring& text, const boost::wregex& expression,
                  boost::wsmatch& groups) {
    try {
        return boost::regex_match(text, groups, expression);
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool MatchesWhole(const std::wstring& text, const boost::wregex& expression) {
    boost::wsmatch groups;
    return MatchesWhole(text, expression, groups);
}

}  // namespace

bool SplitUrl(const std::wstring& address, std::wstring& scheme, std::wstring& host,
              std::wstring& path) {
    boost::wsmatch groups;
    if (!MatchesWhole(address, WebAddressExpression(), groups) || groups.size() < 4) return false;
    scheme = groups[1].str();
    host = groups[2].str();
    path = groups[3].str();
    return true;
}

bool IsValidEmailAddress(const std::wstring& text) { return MatchesWhole(text, EmailExpression()); }

bool IsValidPhoneNumber(const std::wstring& text) {
    const std::wstring dialable = StripNonDialCharacters(text);
    return dialable.size() <= kLongestPhoneNumber && MatchesWhole(dialable, PhoneExpression());
}

std::wstring StripNonDialCharacters(std::wstring text) {
    return boost::regex_replace(text, NotDialableExpression(), std::wstring());
}

bool IsInternalNumberType(const std::string& numberType) {
    return numberType == "internal" || numberType == "fnr";
}

}  // namespace orlisk
