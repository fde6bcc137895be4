#pragma once

#include <string>
#include <string_view>

#include "sipstack/message/parameters.h"

namespace sip {

// A media type "type/subtype;params" (Content-Type, Accept). Type and subtype compare without
// case; parameters do not take part in comparison. A value type.
class Mime : public Parameters {
public:
    Mime() = default;
    Mime(std::string_view type, std::string_view subtype) : mType(type), mSubType(subtype) {}
    explicit Mime(std::string_view text) { parse(text); }

    std::string& type() { return mType; }
    const std::string& type() const { return mType; }
    std::string& subType() { return mSubType; }
    const std::string& subType() const { return mSubType; }

    void parse(std::string_view text);
    void encode(std::string& out) const;
    std::string toString() const;

    bool operator==(const Mime& other) const;
    bool operator!=(const Mime& other) const { return !(*this == other); }
    bool operator<(const Mime& other) const;

private:
    std::string mType;
    std::string mSubType;
};

}  // namespace sip
