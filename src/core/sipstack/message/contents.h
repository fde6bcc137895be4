#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sipstack/message/lazyparser.h"
#include "sipstack/message/mime.h"

namespace sip {

// A message body of some MIME type, read on first access (LazyParser). Body types derive
// from it and register a ContentsFactory for their type, so that received bodies are built as
// the right type. Within a multipart body a part also carries its own headers (Content-ID,
// Content-Disposition, ...). A value type (copied through clone()); owned by its message.
class Contents : public LazyParser {
public:
    Contents(const HeaderFieldValue& text, const Mime& type);
    explicit Contents(const Mime& type);
    Contents(const Contents& other) = default;
    Contents& operator=(const Contents& other) = default;
    ~Contents() override;

    virtual std::unique_ptr<Contents> clone() const = 0;

    const Mime& getType() const { return mType; }
    Mime& getType() { return mType; }
    // The body's bytes as they would be sent.
    std::string getBodyData() const;

    // Part headers other than Content-Type, in order.
    const std::vector<std::pair<std::string, std::string>>& partHeaders() const {
        return mPartHeaders;
    }
    // The first value of a part header, empty when absent.
    std::string getPartHeader(std::string_view name) const;
    void setPartHeader(std::string_view name, std::string_view value);
    void addPartHeader(std::string_view name, std::string_view value);

    // A body of `type` made by the factory registered for it, or an OctetContents that keeps the
    // bytes when no body type is registered for it.
    static std::unique_ptr<Contents> createContents(const Mime& type, std::string_view body);

private:
    Mime mType;
    std::vector<std::pair<std::string, std::string>> mPartHeaders;
};

}  // namespace sip
