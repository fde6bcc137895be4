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
// Built by the parser for one callback; plain value. The parser reuses one list for every start
// tag (Clear keeps the storage), so names and values are copied into strings that already have
// room for them.
class SaxAttributes {
public:
    struct Attribute {
        SaxName name;
        std::wstring value;
    };

    void Add(SaxName name, std::wstring value);
    // Appends an attribute named `name` and returns its value, emptied, for the caller to fill.
    // A `lasting` name stays unchanged for as long as this list is filled (the parser keeps it):
    // it is copied only when its place held another name before.
    std::wstring& AddEmpty(const SaxName& name, bool lasting = false);
    void Clear() { count_ = 0; }

    std::size_t Count() const { return count_; }
    const Attribute& operator[](std::size_t index) const { return attributes_[index]; }
    auto begin() const { return attributes_.begin(); }
    auto end() const { return attributes_.begin() + static_cast<std::ptrdiff_t>(count_); }

    // The value of the attribute with this namespace URI (empty for none) and local name.
    std::optional<std::wstring> GetValue(std::wstring_view namespaceUri,
                                         std::wstring_view localName) const;
    // The value of the attribute written with exactly this qualified name.
    std::optional<std::wstring> GetValueByQualifiedName(std::wstring_view qualifiedName) const;
    // The same, empty when there is no such attribute: for readers to which an absent
    // attribute and an empty one mean the same.
    std::wstring GetValueOrEmpty(std::wstring_view qualifiedName) const;

private:
    // The first count_ are the list; the rest are storage kept from longer lists.
    std::vector<Attribute> attributes_;
    // The lasting name each place was copied from, or null.
    std::vector<const SaxName*> copiedFrom_;
    std::size_t count_ = 0;
};
