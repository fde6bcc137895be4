#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/imycallmanager.h"
#include "engine/remotecalls/httpcallchannel.h"
#include "engine/remotecalls/remotecallmanager.h"

namespace mdl {

namespace callcontrol {
class CallControlManager;
}

// The account's remote calls with, on top, the user's own calls on controllable devices as HTTP
// call channels: the channels of the calls the user places on another device, each bound to its
// call's dialog by the server's call id, and, with call control switched on
// ("/general/enable-call-control"), a channel for every new call of the user on a controllable
// answer place. A channel leaves when its call ends or its placement is refused. The dialog of a
// call placed here may come before the server's answer names the call: while a placed call waits
// for its id, new remote calls wait with it, and each binds to it or gets a channel of its own once
// no placed call waits any more. One of the account's services, and its remote call manager; GUI
// thread only.
class MyCallsManager final : public RemoteCallManager, public IMyCallManager {
public:
    using Connection = IMyCallManager::Connection;
    using ChannelPtr = IMyCallManager::ChannelPtr;

    // `accountControl` is the account's call-control client, whose selected device type new
    // channels of known calls take; it may be null.
    MyCallsManager(IUserAccount& account, IHttpAccount& http, Network::IServiceManager& group,
                   const HttpCallChannel::Services& channelServices,
                   std::shared_ptr<callcontrol::CallControlManager> accountControl);
    ~MyCallsManager() override;

    std::shared_ptr<ILocalCallChannel> CreateHttpChannel(
        const std::wstring& destination, std::shared_ptr<Contact> contact,
        const std::wstring& deviceType, const std::wstring& answerPlaceType) override;
    std::shared_ptr<ILocalCallChannel> CreateHttpChannelForAddress(
        const sip::NameAddr& target, const std::wstring& deviceType,
        const std::wstring& answerPlaceType) override;
    ChannelPtr CreateHttpChannel(const std::shared_ptr<IRemoteCallChannel>& remoteCall,
                                 const std::wstring& ctiCallId) override;
    IRemoteCallManager& GetRemoteCallManager() override { return *this; }
    Connection ConnectHttpChannelCreated(ChannelSlot slot) override;
    Connection ConnectHttpChannelTerminated(ChannelSlot slot) override;
    std::size_t GetHttpChannelCount() const override { return channels_.size(); }
    std::vector<ChannelPtr> GetHttpChannels() const override;

    // IRemoteCallManager, seen through either base.
    using RemoteCallManager::ConnectClickToCallResult;
    using RemoteCallManager::ConnectOnRemoteCallCreated;
    using RemoteCallManager::ConnectOnRemoteCallTerminated;
    using RemoteCallManager::GetRemoteCalls;
    using RemoteCallManager::RequestClickToCall;

protected:
    void DoStop() override;

private:
    struct Entry {
        std::shared_ptr<HttpCallChannel> channel;
        ICallControl::Connection refused;
        ICallControl::Connection named;
    };

    bool IsCallControlEnabled() const;
    // Appends `channel`, binds it to `remoteCall` when one is given, and announces it.
    void Add(const std::shared_ptr<HttpCallChannel>& channel, const wchar_t* where,
             const CallPtr& remoteCall = nullptr);
    void OnRemoteCallCreated(const CallPtr& remoteCall);
    // Binds `remoteCall` to the placed channel the server named by its call id; whether one was.
    bool BindToPlacedChannel(const CallPtr& remoteCall);
    bool AnyAwaitsCallId() const;
    // A channel for a new call of the user on a controllable answer place; none for others.
    void Adopt(const CallPtr& remoteCall);
    // The held remote calls, once a placed call's id came or its placement was refused.
    void ReleaseHeld();
    void OnRemoteCallTerminated(const CallPtr& remoteCall);
    void OnChannelStateChanged(HttpCallChannel* channel);
    // Takes the first channel of `callId` out of the list; null when none.
    std::shared_ptr<HttpCallChannel> TakeHttpChannel(const std::wstring& callId);

    IUserAccount& account_;
    HttpCallChannel::Services channelServices_;
    std::shared_ptr<callcontrol::CallControlManager> accountControl_;
    std::vector<Entry> channels_;
    // Remote calls that came while a placed call still awaited its id, oldest first.
    std::vector<CallPtr> held_;
    boost::signals2::signal<void(const ChannelPtr&)> channelCreated_;
    boost::signals2::signal<void(const ChannelPtr&)> channelTerminated_;
    // Made last in the constructor and dropped first: these run before every other observer.
    IRemoteCallManager::Connection remoteCreated_;
    IRemoteCallManager::Connection remoteTerminated_;
};

}  // namespace mdl
