#pragma once

#include <string>

namespace mdl::callrouting {

// The kind of a caller identity of the user's line; UNKNOWN stands for any text the server
// sends that is none of the others.
enum OutboundCallRoutingType : int {
    ANONYMOUS = 0,
    ACD = 1,
    ACD_LIGHT = 2,
    ATTENDANT = 3,
    SWITCHBOARD = 4,
    OFFICE_FIXED = 5,
    PRIVATE_FIXED = 6,
    OFFICE_MOBILE = 7,
    PRIVATE_MOBILE = 8,
    UNKNOWN = 9,
};

// One caller identity (routing target) the server offers for outgoing calls. A value handed
// around by shared pointer; GUI thread.
class IOutboundCallRoutingEntry {
public:
    virtual ~IOutboundCallRoutingEntry() = default;

    virtual void SetNumber(const std::wstring& number) = 0;
    virtual void SetType(OutboundCallRoutingType type) = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual void SetGroupId(const std::wstring& groupId) = 0;
    virtual void SetActive(bool active) = 0;
    virtual std::wstring GetNumber() const = 0;
    virtual OutboundCallRoutingType GetType() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual std::wstring GetGroupId() const = 0;
    virtual bool IsActive() const = 0;
    // Group "0" of type ANONYMOUS: calls show no number.
    virtual bool IsAnonymous() const = 0;
};

}  // namespace mdl::callrouting
