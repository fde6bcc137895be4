#pragma once

#include <string_view>

#include "engine/presence/presencedocument.h"

namespace mdl::presence {

// Fills `document` from a server reply whose root is `presences` or a single `presence`.
// Unknown elements are skipped with their content; unreadable values leave their field as it
// was. Throws XMLSAX::ParseException for a document that is not well-formed.
void ReadPresenceDocument(std::string_view utf8Reply, PresenceDocument& document);

}  // namespace mdl::presence
