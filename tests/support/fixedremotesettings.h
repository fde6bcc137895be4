#pragma once

#include <string>

#include "engine/remotesettings/remotesettings.h"
#include "orliskutils/stringutils.h"

namespace testsupport {

// A provisioned configuration that names only a user address ("user@domain"), read from a
// document as the server would send it.
class FixedRemoteSettings final : public mdl::RemoteSettings {
public:
    explicit FixedRemoteSettings(const std::wstring& userAddress)
        : RemoteSettings(Document(userAddress)) {}

private:
    static std::string Document(const std::wstring& userAddress) {
        const auto at = userAddress.rfind(L'@');
        const std::wstring user = userAddress.substr(0, at);
        const std::wstring domain =
            at == std::wstring::npos ? std::wstring() : userAddress.substr(at + 1);
        return "<user-info><user-settings><user-id>" + orlisk::XmlEscapeUtf8(user) +
               "</user-id></user-settings><sip-server-settings><domain>" +
               orlisk::XmlEscapeUtf8(domain) + "</domain></sip-server-settings></user-info>";
    }
};

}  // namespace testsupport
