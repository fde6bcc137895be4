#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether two short texts, such as names, are equal. Compared in line: a call into the C
// library costs more than comparing the few characters of a name.
inline bool SameShortText(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// The name of an element or attribute as a namespace-aware reader reports it: the namespace URI
// (empty for none or for a prefix the document never declared), the local name, and the
// qualified name as written in the document, prefix included. Plain value.
struct SaxName {
    std::wstring namespaceUri;
    std::wstring localName;
    std::wstring qualifiedName;

    bool Is(std::wstring_view uri, std::wstring_view local) const {
        return SameShortText(localName, local) && SameShortText(namespaceUri, uri);
    }
};
