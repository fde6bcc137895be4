#include "xml/writexml.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orliskutils/textconversion.h"

namespace mdl {
namespace {

constexpr std::wstring_view kXmlUri = L"http://www.w3.org/XML/1998/namespace";

// XML 1.0 section 2.2, production [2] Char.
bool IsXmlChar(wchar_t c) {
    const auto code = static_cast<char32_t>(c);
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

void AppendEscaped(std::wstring& out, std::wstring_view text, bool inAttribute) {
    for (wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            // Kept as references so that line-end and attribute-value normalisation (XML 1.0
            // sections 2.11 and 3.3.3) give the reader back the same characters.
            case L'\r': out += L"&#13;"; break;
            case L'"': out += inAttribute ? L"&quot;" : L"\""; break;
            case L'\n': out += inAttribute ? L"&#10;" : L"\n"; break;
            case L'\t': out += inAttribute ? L"&#9;" : L"\t"; break;
            default: out += IsXmlChar(c) ? c : L'\uFFFD';
        }
    }
}

bool IsNamespaceDeclaration(const XmlElement::Attribute& attribute) {
    const std::wstring_view name = attribute.qualifiedName;
    return name == L"xmlns" || name.starts_with(L"xmlns:");
}

struct Binding {
    std::wstring prefix;
    std::wstring uri;
};

// Serialises one tree, keeping the namespace bindings in scope of the element being written.
class Writer {
public:
    explicit Writer(std::wstring& out) : out_(out) {
        scope_.push_back({L"xml", std::wstring(kXmlUri)});
    }

    void WriteElement(const XmlElement& element) {
        const std::size_t outerScope = scope_.size();
        const std::vector<Binding> declarations = NewDeclarations(element);
        out_ += L'<';
        out_ += element.QualifiedName();
        WriteAttributes(element);
        WriteDeclarations(declarations);
        if (element.Children().empty()) {
            out_ += L"/>";
        } else {
            out_ += L'>';
            for (const XmlElement::Child& child : element.Children()) WriteChild(child);
            out_ += L"</";
            out_ += element.QualifiedName();
            out_ += L'>';
        }
        scope_.resize(outerScope);
    }

private:
    std::wstring_view Lookup(std::wstring_view prefix) const {
        for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
            if (it->prefix == prefix) return it->uri;
        }
        return {};
    }

    // Binds `prefix` to `uri` unless the scope already does; a prefix this element has bound
    // already keeps its first binding.
    void Bind(std::wstring_view prefix, std::wstring_view uri, std::size_t elementScope,
              std::vector<Binding>& declarations) {
        if (Lookup(prefix) == uri) return;
        const auto own = [&](const Binding& b) { return b.prefix == prefix; };
        if (std::any_of(scope_.begin() + static_cast<std::ptrdiff_t>(elementScope), scope_.end(),
                        own))
            return;
        scope_.push_back({std::wstring(prefix), std::wstring(uri)});
        declarations.push_back(scope_.back());
    }

    std::vector<Binding> NewDeclarations(const XmlElement& element) {
        const std::size_t elementScope = scope_.size();
        std::vector<Binding> declarations;
        // A name without namespace has no prefix; binding it to "" undeclares a default
        // namespace that an enclosing element set.
        Bind(XmlElement::PrefixOf(element.NamespaceUri(), element.QualifiedName()),
             element.NamespaceUri(), elementScope, declarations);
        for (const XmlElement::Attribute& attribute : element.Attributes()) {
            const std::wstring_view attributePrefix =
                XmlElement::PrefixOf(attribute.namespaceUri, attribute.qualifiedName);
            if (IsNamespaceDeclaration(attribute) || attributePrefix.empty()) continue;
            Bind(attributePrefix, attribute.namespaceUri, elementScope, declarations);
        }
        std::sort(declarations.begin(), declarations.end(), [](const Binding& a, const Binding& b) {
            return std::pair(a.uri, a.prefix) < std::pair(b.uri, b.prefix);
        });
        return declarations;
    }

    void WriteAttributes(const XmlElement& element) {
        std::vector<const XmlElement::Attribute*> written;
        for (const XmlElement::Attribute& attribute : element.Attributes()) {
            if (!IsNamespaceDeclaration(attribute)) written.push_back(&attribute);
        }
        std::stable_sort(written.begin(), written.end(), [](const auto* a, const auto* b) {
            return std::pair(std::wstring_view(a->namespaceUri),
                             XmlElement::LocalNameOf(a->namespaceUri, a->qualifiedName)) <
                   std::pair(std::wstring_view(b->namespaceUri),
                             XmlElement::LocalNameOf(b->namespaceUri, b->qualifiedName));
        });
        for (const XmlElement::Attribute* attribute : written) {
            WriteAttribute(attribute->qualifiedName, attribute->value);
        }
    }

    void WriteDeclarations(const std::vector<Binding>& declarations) {
        for (const Binding& binding : declarations) {
            WriteAttribute(binding.prefix.empty() ? L"xmlns" : L"xmlns:" + binding.prefix,
                           binding.uri);
        }
    }

    void WriteAttribute(std::wstring_view name, std::wstring_view value) {
        out_ += L' ';
        out_ += name;
        out_ += L"=\"";
        AppendEscaped(out_, value, true);
        out_ += L'"';
    }

    void WriteChild(const XmlElement::Child& child) {
        if (const auto* element = std::get_if<std::unique_ptr<XmlElement>>(&child)) {
            WriteElement(**element);
        } else {
            AppendEscaped(out_, std::get<std::wstring>(child), false);
        }
    }

    std::wstring& out_;
    std::vector<Binding> scope_;
};

}  // namespace

std::ostream& WriteXml(std::ostream& out, const XmlElement& documentElement) {
    std::wstring text = L"<?xml version=\"1.0\"?>\n";
    Writer(text).WriteElement(documentElement);
    return out << orlisk::ToNarrowString(text);
}

}  // namespace mdl
