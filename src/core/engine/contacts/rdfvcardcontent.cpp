#include "engine/contacts/rdfvcardcontent.h"

#include <algorithm>

#include "xml/saxattributes.h"
#include "xml/saxname.h"

namespace mdl {
namespace {

constexpr std::wstring_view kVcardTypes = L"http://www.w3.org/2001/vcard-rdf/3.0#";

void SetIfNotEmpty(std::wstring& field, const std::wstring& value) {
    if (!value.empty()) field = value;
}

}  // namespace

bool RdfVcardContent::Property::HasType(std::wstring_view type) const {
    const std::wstring full = std::wstring(kVcardTypes) + std::wstring(type);
    return std::find(types.begin(), types.end(), full) != types.end();
}

const std::wstring& RdfVcardContent::Property::Sub(std::wstring_view name) const {
    static const std::wstring kNone;
    for (const Pair& pair : subProperties) {
        if (pair.first == name) return pair.second;
    }
    return kNone;
}

void RdfVcardContent::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    const std::wstring& q = name.qualifiedName;
    // The document element holds descriptions; taken for a property it would swallow a first
    // property written without "rdf:parseType" as its sub-property.
    if (q == L"rdf:RDF") return;
    if (q == L"rdf:Description") {
        description_.emplace();
    } else if (attributes.GetValueOrEmpty(L"rdf:parseType") == L"Resource") {
        property_ = Property{q, {}, {}, {}};
    } else if (q == L"rdf:value") {
        text_.emplace();
    } else if (q == L"rdf:type") {
        if (property_) property_->types.push_back(attributes.GetValueOrEmpty(L"rdf:resource"));
    } else if (q == L"orlisk:field") {
        const std::wstring id = attributes.GetValueOrEmpty(L"orlisk:id");
        if (!id.empty()) {
            field_ = ContactInfo::CustomField{id, attributes.GetValueOrEmpty(L"orlisk:name"), {}};
            text_.emplace();
        }
    } else if (q == L"orlisk:phoneLabel" || q == L"vCard:FN" || property_) {
        // Outside a property the formatted name is a pair of the description itself.
        subProperty_ = Pair{q, {}};
    } else {
        // A property written as one element: its attributes are its sub-properties (the
        // picture's "rdf:resource", for one).
        property_ = Property{q, {}, {}, {}};
        for (const SaxAttributes::Attribute& attribute : attributes) {
            StorePair({attribute.name.qualifiedName, attribute.value});
        }
    }
}

void RdfVcardContent::Characters(std::wstring_view text) {
    if (text_) {
        text_->append(text);
    } else if (subProperty_) {
        subProperty_->second.append(text);
    }
}

void RdfVcardContent::EndElement(const SaxName& name) {
    const std::wstring& q = name.qualifiedName;
    if (q == L"rdf:value") {
        if (property_ && text_) property_->value = *text_;
        text_.reset();
    } else if (q == L"orlisk:field") {
        if (field_) {
            if (text_) field_->value = *text_;
            text_.reset();
            if (description_) description_->fields.push_back(*field_);
            field_.reset();
        }
    } else if (subProperty_ && subProperty_->first == q) {
        Pair pair = std::move(*subProperty_);
        subProperty_.reset();
        StorePair(std::move(pair));
    } else if (property_ && property_->name == q) {
        if (description_) description_->properties.push_back(std::move(*property_));
        property_.reset();
    } else if (q == L"rdf:Description") {
        if (description_) ConvertDescription();
        description_.reset();
        property_.reset();
        subProperty_.reset();
        text_.reset();
        field_.reset();
    }
}

void RdfVcardContent::StorePair(Pair pair) {
    if (property_) {
        property_->subProperties.push_back(std::move(pair));
    } else if (description_) {
        description_->pairs.push_back(std::move(pair));
    }
}

void RdfVcardContent::ConvertDescription() {
    const auto named = std::find_if(description_->pairs.begin(), description_->pairs.end(),
                                    [](const Pair& pair) { return pair.first == L"vCard:FN"; });
    if (named != description_->pairs.end()) SetIfNotEmpty(target_.fullName, named->second);
    for (const Property& property : description_->properties) ConvertProperty(property);
    if (!description_->fields.empty()) target_.fields = description_->fields;
}

void RdfVcardContent::ConvertProperty(const Property& p) {
    if (p.name == L"vCard:TEL") {
        const ContactInfo::PhoneEntry entry{p.value, p.Sub(L"orlisk:phoneLabel")};
        if (p.HasType(L"pref")) {
            target_.preferredNumber = p.value;
        } else if (p.HasType(L"fax")) {
            (p.HasType(L"work")   ? target_.workFaxNumbers
             : p.HasType(L"home") ? target_.homeFaxNumbers
                                  : target_.otherFaxNumbers)
                .push_back(entry);
        } else if (p.HasType(L"cell")) {
            target_.mobileNumbers.push_back(entry);
        } else if (p.HasType(L"voice")) {
            (p.HasType(L"work")   ? target_.workNumbers
             : p.HasType(L"home") ? target_.homeNumbers
                                  : target_.otherNumbers)
                .push_back(entry);
        }
    } else if (p.name == L"vCard:N") {
        SetIfNotEmpty(target_.givenName, p.Sub(L"vCard:Given"));
        SetIfNotEmpty(target_.familyName, p.Sub(L"vCard:Family"));
    } else if (p.name == L"vCard:EMAIL") {
        if (p.HasType(L"internet")) target_.email = p.value;
    } else if (p.name == L"vCard:ADR") {
        SetIfNotEmpty(target_.postOfficeBox, p.Sub(L"vCard:Pobox"));
        SetIfNotEmpty(target_.street, p.Sub(L"vCard:Street"));
        SetIfNotEmpty(target_.locality, p.Sub(L"vCard:Locality"));
        SetIfNotEmpty(target_.region, p.Sub(L"vCard:Region"));
        SetIfNotEmpty(target_.postalCode, p.Sub(L"vCard:Pcode"));
        SetIfNotEmpty(target_.country, p.Sub(L"vCard:Country"));
    } else if (p.name == L"vCard:ORG") {
        SetIfNotEmpty(target_.company, p.Sub(L"vCard:Orgname"));
        SetIfNotEmpty(target_.department, p.Sub(L"vCard:Orgunit"));
    } else if (p.name == L"vCard:PHOTO") {
        SetIfNotEmpty(target_.photoType, p.Sub(L"vCard:TYPE"));
        SetIfNotEmpty(target_.photoAddress, p.Sub(L"rdf:resource"));
    } else if (p.name == L"orlisk:sip") {
        if (p.HasType(L"internet")) target_.sipAddress = p.value;
    }
}

}  // namespace mdl
