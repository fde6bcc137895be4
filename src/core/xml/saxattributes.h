#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/saxname.h"

// The attributes of one start tag, in document order. Namespace declarations are included
// (qualified name "xmlns" or "xmlns:prefix", in the namespace reserved for them), so a reader
// that looks attributes up by namespace URI and local name never mistakes one for data.
// Built by the parser for one callback; plain value.
class SaxAttributes {
public:
    struct Attribute {
        SaxName name;
        std::wstring value;
    };

    void Add(SaxName name, std::wstring value);

    std::size_t Count() const { return attributes_.size(); }
    const Attribute& operator[](std::size_t index) const { return attributes_[index]; }
    auto begin() const { return attributes_.begin(); }
    auto end() const { return attributes_.end(); }

    // The value of the attribute with this namespace URI (empty for none) and local name.
    std::optional<std::wstring> GetValue(std::wstring_view namespaceUri,
                                         std::wstring_view localName) const;
    // The value of the attribute written with exactly this qualified name.
    std::optional<std::wstring> GetValueByQualifiedName(std::wstring_view qualifiedName) const;
    // The same, empty when there is no such attribute: for readers to which an absent
    // attribute and an empty one mean the same.
    std::wstring GetValueOrEmpty(std::wstring_view qualifiedName) const;

private:
    std::vector<Attribute> attributes_;
};
