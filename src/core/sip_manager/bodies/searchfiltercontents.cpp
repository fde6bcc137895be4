#include "sip_manager/bodies/searchfiltercontents.h"

#include "sip_manager/bodies/bodynamespaces.h"
#include "sipstack/message/contentsfactory.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace mdl {

SearchFilterContents::SearchFilterContents() : Contents(GetStaticType()) {}

SearchFilterContents::SearchFilterContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : Contents(text, type) {}

SearchFilterContents::~SearchFilterContents() = default;

const sip::Mime& SearchFilterContents::GetStaticType() {
    static const sip::Mime type("application", "searchfilter+xml");
    return type;
}

bool SearchFilterContents::Init() {
    static const sip::ContentsFactory<SearchFilterContents> factory(GetStaticType());
    return true;
}

std::unique_ptr<sip::Contents> SearchFilterContents::clone() const {
    return std::make_unique<SearchFilterContents>(*this);
}

std::ostream& SearchFilterContents::encodeParsed(std::ostream& out) const {
    const std::wstring ns(bodyns::kVendorSearch);
    XmlElement root(ns, L"search");
    root.SetAttribute(std::wstring(bodyns::kXmlns), L"xmlns", ns);
    root.SetAttribute(ns, L"query", query_);
    root.SetAttribute(ns, L"highlight", highlight_);
    return WriteXml(out, root);
}

}  // namespace mdl
