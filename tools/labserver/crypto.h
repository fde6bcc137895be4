#pragma once

#include <string>

namespace labserver {

std::string Md5Hex(const std::string& bytes);
std::string Base64Encode(const std::string& bytes);
// Standard alphabet; false on malformed input.
bool Base64Decode(const std::string& text, std::string& bytes);
std::string RandomHex(std::size_t bytes);
// Comparison whose time does not depend on where the texts differ.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

}  // namespace labserver
