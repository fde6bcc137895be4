#include "sipstack/message/multipartrelatedcontents.h"

#include "sipstack/message/contentsfactory.h"

namespace sip {

MultipartRelatedContents::MultipartRelatedContents() : MultipartMixedContents(getStaticType()) {}

MultipartRelatedContents::MultipartRelatedContents(const HeaderFieldValue& text, const Mime& type)
    : MultipartMixedContents(text, type) {}

const Mime& MultipartRelatedContents::getStaticType() {
    static const Mime type("multipart", "related");
    return type;
}

bool MultipartRelatedContents::init() {
    static ContentsFactory<MultipartRelatedContents> factory;
    return true;
}

std::unique_ptr<Contents> MultipartRelatedContents::clone() const {
    return std::make_unique<MultipartRelatedContents>(*this);
}

}  // namespace sip
