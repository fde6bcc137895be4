#pragma once

#include "sipstack/message/nameaddr.h"
#include "sipstack/message/stringcategory.h"

namespace mdl {

// A text header value read as a name-address on first use (the ACD support header of an
// incoming INVITE). A failed read throws sip::ParseException and is tried again on the next
// call. A value type, used on the GUI thread.
class LazyNameAddr {
public:
    explicit LazyNameAddr(const sip::StringCategory& value) : mText(value) {}

    const sip::NameAddr& Get();

private:
    sip::NameAddr mNameAddr;
    sip::StringCategory mText;
    bool mParsed = false;
};

}  // namespace mdl
