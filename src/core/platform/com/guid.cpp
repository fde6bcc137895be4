#include "platform/com/guid.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace com {

GUID GuidFromString(std::string_view text) {
    std::string_view inner = text;
    if (inner.size() == 38 && inner.front() == '{' && inner.back() == '}')
        inner = inner.substr(1, 36);
    bool wellFormed = inner.size() == 36;
    for (std::size_t i = 0; wellFormed && i < inner.size(); ++i) {
        const bool dashPlace = i == 8 || i == 13 || i == 18 || i == 23;
        wellFormed =
            dashPlace ? inner[i] == '-' : std::isxdigit(static_cast<unsigned char>(inner[i])) != 0;
    }
    if (!wellFormed) throw std::invalid_argument("not a GUID: " + std::string(text));
    return boost::uuids::string_generator()(inner.begin(), inner.end());
}

std::string GuidToString(const GUID& guid) {
    std::string text = boost::uuids::to_string(guid);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "{" + text + "}";
}

}  // namespace com
