#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sipstack/message/contentsbase.h"

namespace sip {

// A multipart/mixed body (RFC 2046 5.1): parts, each a body of its own type with its part
// headers, separated by the boundary given in the Content-Type. Base of the other multipart
// types. A value type (parts are deep-copied).
class MultipartMixedContents : public ContentsBase<MultipartMixedContents> {
public:
    using Parts = std::vector<std::unique_ptr<Contents>>;

    MultipartMixedContents();
    explicit MultipartMixedContents(const Mime& type);
    MultipartMixedContents(const HeaderFieldValue& text, const Mime& type);
    MultipartMixedContents(const MultipartMixedContents& other);
    MultipartMixedContents& operator=(const MultipartMixedContents& other);
    ~MultipartMixedContents() override;

    static const Mime& getStaticType();
    static bool init();

    const Parts& parts() const;
    Parts& parts();

    std::ostream& encodeParsed(std::ostream& out) const override;
    void parse(ParseBuffer& pb) override;
    const char* errorContext() const override { return "MultipartMixedContents"; }

private:
    void parsePart(std::string_view text);
    void ensureBoundary();

    Parts mParts;
};

static const bool invokeMultipartMixedContentsInit = MultipartMixedContents::init();

}  // namespace sip
