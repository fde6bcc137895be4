#include "sip_manager/bodies/resourcelistcontents.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sip_manager/bodies/resourcelistcontentshandler.h"
#include "sipstack/message/parsebuffer.h"

namespace mdl {
namespace {

orlisk::LogChannel g_resourceListContentsChannel(L"sipmanager");

}  // namespace

ResourceListContents::ResourceListContents() : ContentsBase(GetStaticType()) {}

ResourceListContents::ResourceListContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

ResourceListContents::~ResourceListContents() = default;

const sip::Mime& ResourceListContents::GetStaticType() {
    static const sip::Mime type("application", "rlmi+xml");
    return type;
}

bool ResourceListContents::Init() { return Register(GetStaticType()); }

std::int32_t ResourceListContents::GetVersion() const {
    checkParsed();
    return version_.value_or(0);
}

bool ResourceListContents::IsPartial() const {
    checkParsed();
    return partial_.value_or(false);
}

bool ResourceListContents::GetRelatedUri(sip::Uri& uri) const {
    if (!relatedUri_) return false;
    uri = *relatedUri_;
    return true;
}

ResourceListContents::Resources& ResourceListContents::GetResources() {
    markChanged();
    return resources_;
}

void ResourceListContents::AddResource(const RlmiResource& resource) {
    resources_.emplace(resource.GetUri(), resource);
}

void ResourceListContents::parse(sip::ParseBuffer& pb) {
    const std::string_view text = BodyText(pb.rest());
    ORLISK_LOG(g_resourceListContentsChannel, orlisk::sev::trace)
        << L"ResourceListContents::parse, Parsing " << std::string(text);
    ResourceListContentsHandler handler(*this);
    if (const auto error = ReadXmlBody(L"ResourceListContents::parse", text, handler)) throw *error;
    if (!listUri_ || !version_ || !partial_) {
        throw XMLSAX::ParseException(
            "ResourceListContents::parse, invalid resource list document!");
    }
}

}  // namespace mdl
