#pragma once

#include <string>

#include "engine/iremotesettings.h"

namespace testsupport {

// A provisioned configuration that holds only what a test puts in it.
class FixedRemoteSettings final : public mdl::IRemoteSettings {
public:
    explicit FixedRemoteSettings(std::wstring userAddress) : userAddress_(std::move(userAddress)) {}
    std::wstring GetUserAddress() const override { return userAddress_; }

private:
    std::wstring userAddress_;
};

}  // namespace testsupport
