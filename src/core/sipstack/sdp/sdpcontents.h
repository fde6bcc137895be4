#pragma once

#include <memory>

#include "sipstack/message/contentsbase.h"
#include "sipstack/sdp/sdpsession.h"

namespace sip {

// An application/sdp body (RFC 4566), read into an SdpSession on first access. A value type.
class SdpContents : public ContentsBase<SdpContents> {
public:
    using Session = SdpSession;

    SdpContents();
    SdpContents(const HeaderFieldValue& text, const Mime& type);

    static const Mime& getStaticType();
    static bool init();

    const Session& session() const;
    Session& session();

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(ParseBuffer& pb) override;
    const char* errorContext() const override { return "SdpContents"; }

private:
    Session mSession;
};

static const bool invokeSdpContentsInit = SdpContents::init();

}  // namespace sip
