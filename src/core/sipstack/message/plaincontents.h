#pragma once

#include <string>

#include "sipstack/message/contentsbase.h"

namespace sip {

// A text/plain body (instant messages, simple INFO payloads). A value type.
class PlainContents : public ContentsBase<PlainContents> {
public:
    PlainContents();
    PlainContents(const HeaderFieldValue& text, const Mime& type);
    explicit PlainContents(const std::string& text, const Mime& type = getStaticType());

    static const Mime& getStaticType();
    static bool init();

    const std::string& text() const;
    std::string& text();

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(ParseBuffer& pb) override;
    const char* errorContext() const override { return "PlainContents"; }

private:
    std::string mText;
};

static const bool invokePlainContentsInit = PlainContents::init();

}  // namespace sip
