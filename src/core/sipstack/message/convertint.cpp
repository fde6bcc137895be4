#include "sipstack/message/convertint.h"

#include <limits>

#include "sipstack/message/sipchars.h"

namespace sip {

int convertInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (chars::IsWs(text[i]) || text[i] == '\r' || text[i] == '\n')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long value = 0;
    for (; i < text.size() && chars::IsDigit(text[i]) && value <= kLimit; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

}  // namespace sip
