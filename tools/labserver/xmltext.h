#pragma once

#include <optional>
#include <string>
#include <vector>

namespace labserver {

// The text with "<", ">", "&" and '"' escaped, for element text and attribute values.
std::string XmlEscape(const std::string& text);
// <name>escaped value</name>
std::string Element(const std::string& name, const std::string& value);
// Undoes the escapes of "<", ">" and "&".
std::string XmlUnescape(std::string text);
// The text of the first element `name` in a client's flat XML (no CDATA, no comments), with
// "&lt;", "&gt;" and "&amp;" read back; nullopt when there is none or it holds elements.
std::optional<std::string> ChildText(const std::string& xml, const std::string& name);

// The raw text of each `<name>..</name>` of a client's flat XML, in order, `name` qualified as
// written (such as "t:Address").
std::vector<std::string> ElementTexts(const std::string& xml, const std::string& name);

}  // namespace labserver
