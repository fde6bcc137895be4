#pragma once

#include <string>

namespace labserver {

// The text with "<", ">", "&" and '"' escaped, for element text and attribute values.
std::string XmlEscape(const std::string& text);
// <name>escaped value</name>
std::string Element(const std::string& name, const std::string& value);

}  // namespace labserver
