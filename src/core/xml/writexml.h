#pragma once

#include <ostream>

#include "xml/xmlelement.h"

namespace mdl {

// Writes a document as UTF-8: the line `<?xml version="1.0"?>`, a line feed, then the element
// tree with no indentation and no white space between elements. Each element's attributes come
// in order of namespace URI and then local name, followed by the namespace declarations the
// element needs that no enclosing element made, in order of namespace URI; an element without
// children takes the empty-element form. Names are written as created; an unprefixed attribute
// stays unprefixed. Texts and attribute values are escaped, and characters XML cannot carry
// become U+FFFD. Returns `out`.
std::ostream& WriteXml(std::ostream& out, const XmlElement& documentElement);

}  // namespace mdl
