#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace mdl::webserver {

// The JSON text of a tree whose values are all strings, in the pretty form local pages read:
// four-space indentation, one member per line, a line break at the end; children with empty
// names form an array and an empty tree is the empty string. Characters that are neither
// printable ASCII nor U+005D..U+00FF become \uXXXX escapes, those beyond the Basic
// Multilingual Plane as surrogate pairs. Returns UTF-8. Throws std::invalid_argument for a
// node holding both a value and children.
std::string PrettyJson(const boost::property_tree::wptree& tree);

}  // namespace mdl::webserver
