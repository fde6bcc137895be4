#pragma once

namespace mdl {

// Which media encryption new calls of the account ask for. Used on the GUI thread.
class ISecurityManager {
public:
    virtual ~ISecurityManager() = default;

    // 0 off, 1 prefer SRTP, 2 SRTP mandatory; read from the provisioned configuration at each
    // call.
    virtual int GetPreferedRTPEncryptionLevel() const = 0;
};

}  // namespace mdl
