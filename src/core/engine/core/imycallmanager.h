#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
}

namespace mdl {

class Contact;
class IHttpCallChannel;
class ILocalCallChannel;
class IRemoteCallChannel;
class IRemoteCallManager;

// The account's manager of the user's own calls as the server reports them, among them the
// calls on the user's other devices that this computer controls through the server's
// call-control API (HTTP call channels). GUI thread only.
class IMyCallManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using ChannelPtr = std::shared_ptr<IHttpCallChannel>;
    using ChannelSlot = std::function<void(const ChannelPtr&)>;

    virtual ~IMyCallManager() = default;

    // A call-control call to `destination` on the device of `deviceType`, kept by the manager
    // (an HTTP call channel, handed out as the call the user placed); it starts on
    // ICallControl::InitOutgoing. `contact` may be null.
    virtual std::shared_ptr<ILocalCallChannel> CreateHttpChannel(
        const std::wstring& destination, std::shared_ptr<Contact> contact,
        const std::wstring& deviceType, const std::wstring& answerPlaceType) = 0;
    // The same for an address, whose identity gives the destination and the contact; null when
    // the address names no party.
    virtual std::shared_ptr<ILocalCallChannel> CreateHttpChannelForAddress(
        const sip::NameAddr& target, const std::wstring& deviceType,
        const std::wstring& answerPlaceType) = 0;
    // A channel for a known call on another device and its CTI call id, to control that call
    // (a pick-up); not bound to the call.
    virtual ChannelPtr CreateHttpChannel(const std::shared_ptr<IRemoteCallChannel>& remoteCall,
                                         const std::wstring& ctiCallId) = 0;
    virtual IRemoteCallManager& GetRemoteCallManager() = 0;

    virtual Connection ConnectHttpChannelCreated(ChannelSlot slot) = 0;
    // A channel left the manager: its call ended, or its placement was refused.
    virtual Connection ConnectHttpChannelTerminated(ChannelSlot slot) = 0;
    virtual std::size_t GetHttpChannelCount() const = 0;
    // In the order they were created or bound.
    virtual std::vector<ChannelPtr> GetHttpChannels() const = 0;
};

}  // namespace mdl
