#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mdl {

// An element of a document the program writes (SIP bodies, REST request bodies): its name in a
// namespace, its attributes and its children (elements and texts, in order). Built by a body
// writer, serialised with mdl::WriteXml and dropped; owned by whoever built it, any thread.
class XmlElement {
public:
    struct Attribute {
        std::wstring namespaceUri;
        std::wstring qualifiedName;
        std::wstring value;
    };
    using Child = std::variant<std::unique_ptr<XmlElement>, std::wstring>;

    // An empty `namespaceUri` makes a name without namespace, written exactly as given.
    XmlElement(std::wstring namespaceUri, std::wstring qualifiedName);
    ~XmlElement();
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;
    XmlElement(XmlElement&&) = default;
    XmlElement& operator=(XmlElement&&) = default;

    // Appends a child element and returns it; the reference stays valid while this one lives.
    XmlElement& AppendElement(std::wstring namespaceUri, std::wstring qualifiedName);
    // Appends a text node, also an empty one (which keeps the element out of the
    // empty-element form).
    void AppendText(std::wstring text);
    // Sets an attribute, replacing one with the same namespace URI and local name. Namespace
    // declarations ("xmlns", "xmlns:p") may be set but are not written: the writer declares the
    // namespaces the names use.
    void SetAttribute(std::wstring namespaceUri, std::wstring qualifiedName, std::wstring value);

    const std::wstring& NamespaceUri() const { return namespaceUri_; }
    const std::wstring& QualifiedName() const { return qualifiedName_; }
    const std::vector<Attribute>& Attributes() const { return attributes_; }
    const std::vector<Child>& Children() const { return children_; }

    // The part of a qualified name before ":" (empty when there is none) and the part after it.
    // A name without namespace has no prefix: its local name is the whole name.
    static std::wstring_view PrefixOf(std::wstring_view namespaceUri,
                                      std::wstring_view qualifiedName);
    static std::wstring_view LocalNameOf(std::wstring_view namespaceUri,
                                         std::wstring_view qualifiedName);

private:
    std::wstring namespaceUri_;
    std::wstring qualifiedName_;
    std::vector<Attribute> attributes_;
    std::vector<Child> children_;
};

}  // namespace mdl
