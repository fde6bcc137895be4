#pragma once

#include <memory>
#include <string>

#include "sip_manager/bodies/rlmiresource.h"
#include "sip_manager/bodies/xmlbodyhandler.h"

namespace mdl {

class ResourceListContents;

// Reads an RLMI document (RFC 4662 section 5) into a ResourceListContents: the list's
// attributes, then each resource with its name and instances, which reaches the list at its
// end tag. Created for one read of one body, on the reading thread.
class ResourceListContentsHandler : public XmlBodyHandler {
public:
    explicit ResourceListContentsHandler(ResourceListContents& document) : document_(document) {}

    void StartElement(const SaxName& name, const SaxAttributes& attributes) override;
    void EndElement(const SaxName& name) override;
    void Characters(std::wstring_view text) override;

private:
    void StartList(const SaxAttributes& attributes);
    void StartInstance(const SaxAttributes& attributes);

    ResourceListContents& document_;
    std::unique_ptr<RlmiResource> resource_;
    std::wstring text_;
    bool inList_ = false;
    bool inResource_ = false;
};

}  // namespace mdl
