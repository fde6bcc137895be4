#include "platform/com/guid.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <boost/uuid/uuid_io.hpp>

namespace com {

void guiddetail::ThrowNotAGuid(std::string_view text) {
    throw std::invalid_argument("not a GUID: " + std::string(text));
}

std::string GuidToString(const GUID& guid) {
    std::string text = boost::uuids::to_string(guid);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "{" + text + "}";
}

}  // namespace com
