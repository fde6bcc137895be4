#pragma once

#include <string>

namespace labserver {

// `text` (UTF-8) with the XML special characters escaped, fit for element text and attributes.
std::string XmlEscape(const std::string& text);
// "<name>escaped value</name>"
std::string Element(const std::string& name, const std::string& value);

}  // namespace labserver
