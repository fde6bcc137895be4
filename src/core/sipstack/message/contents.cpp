#include "sipstack/message/contents.h"

#include <sstream>

#include "sipstack/message/contentsfactorybase.h"
#include "sipstack/message/multipartrelatedcontents.h"
#include "sipstack/message/octetcontents.h"
#include "sipstack/message/plaincontents.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipfrag.h"

namespace sip {
namespace {

// The message layer's own body types are registered before the first lookup, whether or not any
// unit that the linker kept includes their headers. Higher layers' types (SDP) register when
// their header is included.
void RegisterBuiltInContents() {
    static const bool registered = OctetContents::init() && PlainContents::init() &&
                                   SipFrag::init() && MultipartMixedContents::init() &&
                                   MultipartRelatedContents::init();
    static_cast<void>(registered);
}

}  // namespace

Contents::Contents(const HeaderFieldValue& text, const Mime& type)
    : LazyParser(text), mType(type) {}

Contents::Contents(const Mime& type) : mType(type) {}

Contents::~Contents() = default;

std::string Contents::getBodyData() const {
    std::ostringstream out;
    encode(out);
    return std::move(out).str();
}

std::string Contents::getPartHeader(std::string_view name) const {
    for (const auto& [headerName, value] : mPartHeaders) {
        if (chars::IEquals(headerName, name)) {
            return value;
        }
    }
    return {};
}

void Contents::setPartHeader(std::string_view name, std::string_view value) {
    for (auto& [headerName, headerValue] : mPartHeaders) {
        if (chars::IEquals(headerName, name)) {
            headerValue = value;
            return;
        }
    }
    addPartHeader(name, value);
}

void Contents::addPartHeader(std::string_view name, std::string_view value) {
    mPartHeaders.emplace_back(name, value);
}

std::unique_ptr<Contents> Contents::createContents(const Mime& type, std::string_view body) {
    RegisterBuiltInContents();
    const HeaderFieldValue text(body);
    if (const ContentsFactoryBase* factory = ContentsFactoryBase::find(type)) {
        return factory->create(text, type);
    }
    return std::make_unique<OctetContents>(text, type);
}

}  // namespace sip
