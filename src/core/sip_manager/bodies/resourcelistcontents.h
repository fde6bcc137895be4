#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "sip_manager/bodies/rlmiresource.h"
#include "sipstack/message/contentsbase.h"
#include "sipstack/message/uri.h"

namespace mdl {

// The resource list meta-information "application/rlmi+xml" (RFC 4662) that leads the
// multipart NOTIFY bodies of list subscriptions: the list's version and whether it is partial,
// its resources with their instances, and which body part carries each resource's document.
// Only received; read on first access. A value type owned by its SIP message; read on the
// thread that runs the dialogs.
class ResourceListContents : public sip::ContentsBase<ResourceListContents> {
public:
    using Resources = std::map<sip::Uri, RlmiResource>;

    ResourceListContents();
    ResourceListContents(const sip::HeaderFieldValue& text, const sip::Mime& type);
    ResourceListContents(const ResourceListContents& other) = default;
    ResourceListContents& operator=(const ResourceListContents&) = delete;
    ~ResourceListContents() override;

    static const sip::Mime& GetStaticType();
    static bool Init();

    // Read the body first when needed; always present after a successful read.
    std::int32_t GetVersion() const;
    // True when the NOTIFY carries only changes (fullState false).
    bool IsPartial() const;
    // Without reading the body: call one of the other accessors first.
    bool GetRelatedUri(sip::Uri& uri) const;
    // Reads the body first when needed and marks it changed.
    Resources& GetResources();
    // Adds a copy under its URI; a URI already present keeps its first resource.
    void AddResource(const RlmiResource& resource);

    // Writes nothing: the program never sends this body.
    std::ostream& encodeParsed(std::ostream& out) const override { return out; }
    void parse(sip::ParseBuffer& pb) override;
    const char* errorContext() const override { return "ResourceListContents"; }

private:
    friend class ResourceListContentsHandler;

    std::optional<sip::Uri> listUri_;
    std::optional<std::int32_t> version_;
    std::optional<bool> partial_;
    std::optional<std::wstring> cid_;
    std::optional<sip::Uri> relatedUri_;
    Resources resources_;
};

static const bool invokeResourceListContentsInit = ResourceListContents::Init();

}  // namespace mdl
