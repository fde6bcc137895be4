#pragma once

#include <memory>
#include <optional>
#include <string>

namespace sip {
class Contents;
class NameAddr;
class UserProfile;
}  // namespace sip

namespace mdl {

class IPublicationUsage;

// The engine's entry point for publishing state. GUI thread.
class IPublishUac {
public:
    virtual ~IPublishUac() = default;

    // Publishes `body` for `event` at `target` for `expiry` seconds and keeps it published;
    // `sipIfMatch` names state the server already holds. The caller owns the usage.
    virtual std::shared_ptr<IPublicationUsage> Publish(
        const sip::NameAddr& target, std::shared_ptr<sip::UserProfile> profile,
        const sip::Contents& body, const std::wstring& event, int expiry,
        const std::optional<std::string>& sipIfMatch) = 0;
};

}  // namespace mdl
