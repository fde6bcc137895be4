#pragma once

#include <string>
#include <string_view>

namespace sip {

// Received text handed to a lazily parsed object (a body, a header value): a copy of the bytes,
// kept until the object is read and for encoding it unchanged. A value type.
class HeaderFieldValue {
public:
    HeaderFieldValue() = default;
    explicit HeaderFieldValue(std::string_view text) : mText(text) {}

    const std::string& getBuffer() const { return mText; }
    std::size_t getLength() const { return mText.size(); }

private:
    std::string mText;
};

}  // namespace sip
