#pragma once

#include <string>
#include <string_view>

// The name of an element or attribute as a namespace-aware reader reports it: the namespace URI
// (empty for none or for a prefix the document never declared), the local name, and the
// qualified name as written in the document, prefix included. Plain value.
struct SaxName {
    std::wstring namespaceUri;
    std::wstring localName;
    std::wstring qualifiedName;

    bool Is(std::wstring_view uri, std::wstring_view local) const {
        return namespaceUri == uri && localName == local;
    }
};
