#pragma once

#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

namespace com {

// Class, interface and library identifiers of the contract.
using GUID = boost::uuids::uuid;

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional, either case); throws
// std::invalid_argument for any other text. Meant for the contract's literal identifiers.
GUID GuidFromString(std::string_view text);

// Upper case in braces, the form the registry keys use.
std::string GuidToString(const GUID& guid);

}  // namespace com
