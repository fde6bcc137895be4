#pragma once

#include "sipstack/message/contentsbase.h"
#include "sipstack/message/multipartmixedcontents.h"

namespace sip {

// A multipart/related body (RFC 2387): parts that make up one document, such as a resource
// list with the presence documents it refers to by Content-ID. A value type.
class MultipartRelatedContents
    : public ContentsBase<MultipartRelatedContents, MultipartMixedContents> {
public:
    MultipartRelatedContents();
    MultipartRelatedContents(const HeaderFieldValue& text, const Mime& type);

    static const Mime& getStaticType();
    static bool init();

    const char* errorContext() const override { return "MultipartRelatedContents"; }
};

static const bool invokeMultipartRelatedContentsInit = MultipartRelatedContents::init();

}  // namespace sip
