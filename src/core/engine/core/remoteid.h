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
