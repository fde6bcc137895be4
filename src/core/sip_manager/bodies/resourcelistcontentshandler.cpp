#include "sip_manager/bodies/resourcelistcontentshandler.h"

#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/resourcelistcontents.h"
#include "sipstack/message/parseexception.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

sip::Uri UriOf(const std::wstring& text, const char* error) {
    try {
        return bodytext::ToUri(text);
    } catch (const sip::ParseException&) {
        throw XMLSAX::ParseException(error);
    }
}

std::optional<bool> PartialOf(const std::wstring& fullState) {
    if (fullState == L"0" || fullState == L"false") return true;
    if (fullState == L"1" || fullState == L"true") return false;
    return std::nullopt;
}

int StateOf(const std::wstring& state) {
    if (state == L"active") return RlmiInstance::active;
    if (state == L"pending") return RlmiInstance::pending;
    if (state == L"terminated") return RlmiInstance::terminated;
    return -1;
}

}  // namespace

void ResourceListContentsHandler::StartElement(const SaxName& name,
                                               const SaxAttributes& attributes) {
    text_.clear();
    if (name.Is(bodyns::kRlmi, L"list")) {
        StartList(attributes);
    } else if (name.Is(bodyns::kRlmi, L"resource") && inList_) {
        resource_ = std::make_unique<RlmiResource>(
            UriOf(attributes.GetValueOrEmpty(L"uri"), "Invalid uri attribute"));
        inResource_ = true;
    } else if (name.Is(bodyns::kRlmi, L"instance") && inResource_) {
        StartInstance(attributes);
    }
}

void ResourceListContentsHandler::StartList(const SaxAttributes& attributes) {
    inList_ = true;
    document_.listUri_ = UriOf(attributes.GetValueOrEmpty(L"uri"), "Invalid uri attribute");
    const auto version = bodytext::ToInt32(attributes.GetValueOrEmpty(L"version"));
    if (!version) throw XMLSAX::ParseException("Invalid version attribute");
    document_.version_ = *version;
    const auto partial = PartialOf(attributes.GetValueOrEmpty(L"fullState"));
    if (!partial) throw XMLSAX::ParseException("Invalid fullState attribute");
    document_.partial_ = *partial;
    if (const std::wstring cid = attributes.GetValueOrEmpty(L"cid"); !cid.empty())
        document_.cid_ = cid;
    const std::wstring related = attributes.GetValue(bodyns::kVendorRlmi, L"related").value_or(L"");
    if (!related.empty()) document_.relatedUri_ = UriOf(related, "Invalid related uri attribute");
}

void ResourceListContentsHandler::StartInstance(const SaxAttributes& attributes) {
    const std::wstring id = attributes.GetValueOrEmpty(L"id");
    const int state = StateOf(attributes.GetValueOrEmpty(L"state"));
    if (id.empty() || state < 0) return;
    RlmiInstance instance(id, state);
    if (const std::wstring reason = attributes.GetValueOrEmpty(L"reason"); !reason.empty())
        instance.SetReason(reason);
    if (const std::wstring cid = attributes.GetValueOrEmpty(L"cid"); !cid.empty())
        instance.SetCid(cid);
    resource_->AddInstance(instance);
}

void ResourceListContentsHandler::Characters(std::wstring_view text) {
    text_ += bodytext::Trim(text);
}

void ResourceListContentsHandler::EndElement(const SaxName& name) {
    if (name.Is(bodyns::kRlmi, L"name")) {
        if (resource_) resource_->SetName(text_);
    } else if (name.Is(bodyns::kRlmi, L"resource") && inResource_) {
        document_.AddResource(*resource_);
        resource_.reset();
        inResource_ = false;
    } else if (name.Is(bodyns::kRlmi, L"list")) {
        inList_ = false;
    }
    text_.clear();
}

}  // namespace mdl
