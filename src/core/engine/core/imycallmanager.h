#pragma once

#include <memory>
#include <string>

namespace sip {
class NameAddr;
}

namespace mdl {

class Contact;
class ICallControl;
class IRemoteCallManager;

// The account's manager of the user's own calls as the server reports them, among them the
// calls on the user's other devices that this computer controls through the server's
// call-control API. GUI thread only.
class IMyCallManager {
public:
    virtual ~IMyCallManager() = default;

    // A call-control call to `destination` on the device of `deviceType`, kept by the manager;
    // it starts on ICallControl::InitOutgoing. `contact` may be null.
    virtual std::shared_ptr<ICallControl> CreateHttpChannel(const std::wstring& destination,
                                                            std::shared_ptr<Contact> contact,
                                                            const std::wstring& deviceType,
                                                            const std::wstring& device) = 0;
    // The same for an address, whose identity gives the destination and the contact.
    virtual std::shared_ptr<ICallControl> CreateHttpChannelForAddress(
        const sip::NameAddr& target, const std::wstring& deviceType,
        const std::wstring& device) = 0;
    virtual IRemoteCallManager& GetRemoteCallManager() = 0;
};

}  // namespace mdl
