#include "sipstack/message/multipartrelatedcontents.h"

namespace sip {

MultipartRelatedContents::MultipartRelatedContents() : ContentsBase(getStaticType()) {}

MultipartRelatedContents::MultipartRelatedContents(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type) {}

const Mime& MultipartRelatedContents::getStaticType() {
    static const Mime type("multipart", "related");
    return type;
}

bool MultipartRelatedContents::init() { return Register(getStaticType()); }

}  // namespace sip
