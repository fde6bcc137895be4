#pragma once

#include <string>

#include "sipstack/message/nameaddr.h"

namespace mdl {

// The identity of a remote party as calls and contacts exchange it: its SIP name-address and
// whether the party withheld its identity. A value type.
class RemoteId {
public:
    RemoteId() = default;
    RemoteId(const sip::NameAddr& nameAddr, bool anonymous)
        : nameAddr_(nameAddr), anonymous_(anonymous) {}

    // The identity of a caller as its request names it; anonymous when the caller withheld it
    // in the form RFC 3323 4.1.1.3 recommends ("Anonymous" <sip:anonymous@anonymous.invalid>).
    static RemoteId FromCaller(const sip::NameAddr& caller);

    bool IsAnonymous() const { return anonymous_; }
    // The display name, else the user part (a number), else the whole address, else "<error>".
    std::wstring GetDisplayString() const;
    const sip::NameAddr& GetNameAddr() const { return nameAddr_; }
    // Takes the identity of `nameAddr`; the anonymous flag stays.
    void SetFromNameAddr(const sip::NameAddr& nameAddr) { nameAddr_ = nameAddr; }

private:
    sip::NameAddr nameAddr_;
    bool anonymous_ = false;
};

}  // namespace mdl
