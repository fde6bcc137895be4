#pragma once

#include <string>

namespace mdl {

// A party that follows one presence entity closely, as a list's contact follows its member:
// told of each new document and of the end of the entity's subscription, before the entity's
// signals, without a connection of its own (a long list has one follower per member). GUI
// thread.
class IPresentityFollower {
public:
    virtual void OnPresentityDocument() = 0;
    virtual void OnPresentitySubscriptionSignal(long code, const std::wstring& detail) = 0;

protected:
    ~IPresentityFollower() = default;
};

}  // namespace mdl
