#pragma once

#include <string>

#include "engine/core/ioutboundcallroutingentry.h"

namespace mdl::callrouting {

// The value object of one caller identity; new entries are UNKNOWN, inactive and empty.
class OutboundCallRoutingEntry final : public IOutboundCallRoutingEntry {
public:
    OutboundCallRoutingEntry() = default;
    explicit OutboundCallRoutingEntry(const IOutboundCallRoutingEntry& other);

    void SetNumber(const std::wstring& number) override { number_ = number; }
    void SetType(OutboundCallRoutingType type) override { type_ = type; }
    void SetName(const std::wstring& name) override { name_ = name; }
    void SetGroupId(const std::wstring& groupId) override { groupId_ = groupId; }
    void SetActive(bool active) override { active_ = active; }
    std::wstring GetNumber() const override { return number_; }
    OutboundCallRoutingType GetType() const override { return type_; }
    std::wstring GetName() const override { return name_; }
    std::wstring GetGroupId() const override { return groupId_; }
    bool IsActive() const override { return active_; }
    bool IsAnonymous() const override { return groupId_ == L"0" && type_ == ANONYMOUS; }

    // The exact, case-sensitive server text; UNKNOWN for any other.
    void SetTypeFromText(const std::wstring& text);
    // The set request's body: {"groupId": .., "type": ..} in the indented form, UTF-8.
    std::string ToJson() const;
    // Texts compared ignoring letter case, type and active flag exactly.
    bool operator==(const OutboundCallRoutingEntry& other) const;

    // The server text of a type; empty for UNKNOWN.
    static std::wstring TypeText(OutboundCallRoutingType type);

private:
    std::wstring number_;
    OutboundCallRoutingType type_ = UNKNOWN;
    std::wstring name_;
    std::wstring groupId_;
    bool active_ = false;
};

}  // namespace mdl::callrouting
