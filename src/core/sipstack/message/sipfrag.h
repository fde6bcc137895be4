#pragma once

#include <memory>

#include "sipstack/message/contentsbase.h"

namespace sip {

class SipMessage;

// A message/sipfrag body (RFC 3420): part of a SIP message, typically the status line that a
// REFER's NOTIFY reports. A value type.
class SipFrag : public ContentsBase<SipFrag> {
public:
    SipFrag();
    SipFrag(const HeaderFieldValue& text, const Mime& type);
    SipFrag(const SipFrag& other);
    SipFrag& operator=(const SipFrag& other);
    ~SipFrag() override;

    static const Mime& getStaticType();
    static bool init();

    const SipMessage& message() const;
    SipMessage& message();

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(ParseBuffer& pb) override;
    const char* errorContext() const override { return "SipFrag"; }

private:
    std::unique_ptr<SipMessage> mMessage;
};

static const bool invokeSipFragInit = SipFrag::init();

}  // namespace sip
