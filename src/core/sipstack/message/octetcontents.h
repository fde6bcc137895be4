#pragma once

#include <string>

#include "sipstack/message/contentsbase.h"

namespace sip {

// A body kept as bytes: application/octet-stream, and any body whose type has no registered
// body type (it keeps its own MIME type). A value type.
class OctetContents : public ContentsBase<OctetContents> {
public:
    OctetContents(const HeaderFieldValue& text, const Mime& type);
    explicit OctetContents(const std::string& octets);

    static const Mime& getStaticType();
    static bool init();

    const std::string& octets() const;
    std::string& octets();

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(ParseBuffer& pb) override;
    const char* errorContext() const override { return "OctetContents"; }

private:
    std::string mOctets;
};

}  // namespace sip
