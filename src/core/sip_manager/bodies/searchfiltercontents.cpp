#include "sip_manager/bodies/searchfiltercontents.h"

#include "sip_manager/bodies/bodynamespaces.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace mdl {

SearchFilterContents::SearchFilterContents() : ContentsBase(GetStaticType()) {}

SearchFilterContents::SearchFilterContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

SearchFilterContents::~SearchFilterContents() = default;

const sip::Mime& SearchFilterContents::GetStaticType() {
    static const sip::Mime type("application", "searchfilter+xml");
    return type;
}

bool SearchFilterContents::Init() { return Register(GetStaticType()); }

std::ostream& SearchFilterContents::encodeParsed(std::ostream& out) const {
    const std::wstring ns(bodyns::kVendorSearch);
    XmlElement root(ns, L"search");
    root.SetAttribute(std::wstring(bodyns::kXmlns), L"xmlns", ns);
    root.SetAttribute(ns, L"query", query_);
    root.SetAttribute(ns, L"highlight", highlight_);
    return WriteXml(out, root);
}

}  // namespace mdl
