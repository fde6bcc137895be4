#include "platform/keyfilesecurity.h"

#include "platform/linux/linuxsecurity.h"

namespace mdl {

std::shared_ptr<ISecurity> CreateKeyFileSecurity(const std::filesystem::path& keyFile) {
    LinuxSecurity::Options options;
    options.keyFile = keyFile;
    options.useSecretService = false;
    return std::make_shared<LinuxSecurity>(options);
}

}  // namespace mdl
