#include "xml/xmlelement.h"

#include <utility>

namespace mdl {

XmlElement::XmlElement(std::wstring namespaceUri, std::wstring qualifiedName)
    : namespaceUri_(std::move(namespaceUri)), qualifiedName_(std::move(qualifiedName)) {}

XmlElement& XmlElement::AppendElement(std::wstring namespaceUri, std::wstring qualifiedName) {
    auto child = std::make_unique<XmlElement>(std::move(namespaceUri), std::move(qualifiedName));
    XmlElement& result = *child;
    children_.emplace_back(std::move(child));
    return result;
}

void XmlElement::AppendText(std::wstring text) { children_.emplace_back(std::move(text)); }

// Out of line: inlined into the vector's growth, GCC 12 at -O2 takes the deletion of a moved-from
// child for a delete at an offset into the vector's storage (a false -Wfree-nonheap-object).
XmlElement::~XmlElement() = default;

void XmlElement::SetAttribute(std::wstring namespaceUri, std::wstring qualifiedName,
                              std::wstring value) {
    const std::wstring_view localName = LocalNameOf(namespaceUri, qualifiedName);
    for (Attribute& attribute : attributes_) {
        if (attribute.namespaceUri == namespaceUri &&
            LocalNameOf(attribute.namespaceUri, attribute.qualifiedName) == localName) {
            attribute.qualifiedName = std::move(qualifiedName);
            attribute.value = std::move(value);
            return;
        }
    }
    attributes_.push_back(
        Attribute{std::move(namespaceUri), std::move(qualifiedName), std::move(value)});
}

std::wstring_view XmlElement::PrefixOf(std::wstring_view namespaceUri,
                                       std::wstring_view qualifiedName) {
    const std::size_t colon = qualifiedName.find(L':');
    if (namespaceUri.empty() || colon == std::wstring_view::npos) return {};
    return qualifiedName.substr(0, colon);
}

std::wstring_view XmlElement::LocalNameOf(std::wstring_view namespaceUri,
                                          std::wstring_view qualifiedName) {
    const std::size_t colon = qualifiedName.find(L':');
    if (namespaceUri.empty() || colon == std::wstring_view::npos) return qualifiedName;
    return qualifiedName.substr(colon + 1);
}

}  // namespace mdl
