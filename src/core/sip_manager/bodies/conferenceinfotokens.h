#pragma once

#include <memory>

#include "xml/saxtoken.h"

namespace mdl {
class AdHocConfEvent;
}

namespace xml::conferenceinfo {

// The document level of a conference-info document (RFC 4575 section 5): a "conference-info"
// root fills the event through the tokens below it; any other root is skipped. Elements are
// matched by local name, and the vendor's recording state also by namespace. Lives for one
// read, on the reading thread.
class XmlDocumentToken : public SaxToken {
public:
    explicit XmlDocumentToken(mdl::AdHocConfEvent& event) : event_(event) {}

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override;

private:
    mdl::AdHocConfEvent& event_;
};

}  // namespace xml::conferenceinfo
