#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/contactinfo.h"
#include "xml/isaxcontenthandler.h"
#include "xml/isaxerrorhandler.h"
#include "xml/parseexception.h"

namespace mdl {

// Walks an RDF vCard (the W3C vCard-in-RDF vocabulary plus the server's "orlisk" elements) and
// fills a contact record as each "rdf:Description" ends. Elements are matched by their qualified
// names as written, so a document that binds the vocabularies to other prefixes fills nothing.
// One object reads one document; the record must outlive it.
class RdfVcardContent final : public ISaxContentHandler, public ISaxErrorHandler {
public:
    explicit RdfVcardContent(ContactInfo& target) : target_(target) {}

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override;

    void Warning(const XMLSAX::ParseException&) override {}
    void Error(const XMLSAX::ParseException&) override {}
    void FatalError(const XMLSAX::ParseException& error) override { error_ = error; }

    // The last fatal error, if the document had one.
    const std::optional<XMLSAX::ParseException>& GetError() const { return error_; }

private:
    using Pair = std::pair<std::wstring, std::wstring>;
    struct Property {
        std::wstring name;
        std::wstring value;
        std::vector<std::wstring> types;
        std::vector<Pair> subProperties;

        bool HasType(std::wstring_view type) const;
        const std::wstring& Sub(std::wstring_view name) const;
    };
    struct Description {
        std::vector<Pair> pairs;
        std::vector<Property> properties;
        std::vector<ContactInfo::CustomField> fields;
    };

    void StorePair(Pair pair);
    void ConvertDescription();
    void ConvertProperty(const Property& property);

    std::optional<XMLSAX::ParseException> error_;
    std::optional<Description> description_;
    std::optional<Property> property_;
    std::optional<Pair> subProperty_;
    std::optional<std::wstring> text_;
    std::optional<ContactInfo::CustomField> field_;
    ContactInfo& target_;
};

}  // namespace mdl
