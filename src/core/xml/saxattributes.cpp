#include "xml/saxattributes.h"

#include <utility>

void SaxAttributes::Add(SaxName name, std::wstring value) {
    attributes_.push_back(Attribute{std::move(name), std::move(value)});
}

std::optional<std::wstring> SaxAttributes::GetValue(std::wstring_view namespaceUri,
                                                    std::wstring_view localName) const {
    for (const Attribute& attribute : attributes_) {
        if (attribute.name.Is(namespaceUri, localName)) return attribute.value;
    }
    return std::nullopt;
}

std::optional<std::wstring> SaxAttributes::GetValueByQualifiedName(
    std::wstring_view qualifiedName) const {
    for (const Attribute& attribute : attributes_) {
        if (attribute.name.qualifiedName == qualifiedName) return attribute.value;
    }
    return std::nullopt;
}

std::wstring SaxAttributes::GetValueOrEmpty(std::wstring_view qualifiedName) const {
    return GetValueByQualifiedName(qualifiedName).value_or(std::wstring());
}
