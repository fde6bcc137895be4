#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/message/methodtypes.h"

namespace sip {

// The CSeq value: a 32-bit sequence number and a method. A value type.
class CSeqCategory {
public:
    CSeqCategory() = default;
    explicit CSeqCategory(std::string_view text);

    std::uint32_t& sequence() { return mSequence; }
    std::uint32_t sequence() const { return mSequence; }
    MethodTypes method() const { return getMethodType(mMethod); }
    void setMethod(MethodTypes method) { mMethod = getMethodName(method); }
    // The method as written (the only way to see an UNKNOWN method's name).
    std::string& unknownMethodName() { return mMethod; }
    const std::string& unknownMethodName() const { return mMethod; }

    void parse(std::string_view text);
    void encode(std::string& out) const;

private:
    std::uint32_t mSequence = 0;
    std::string mMethod;
};

}  // namespace sip
