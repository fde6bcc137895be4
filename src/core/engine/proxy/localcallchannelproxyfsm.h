#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "engine/core/ilocalcallchannel.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

class ICallChannelFactory;
class IContact;
class ILocalCallChannelEventEmitter;
class ILocalCallManager;
class IUserAccount;
class IAlertHandler;
class ProxyState;
class VoiceEngine;
struct EvCallChannelAction;
struct ReplaceCallInfo;

// What the further calls of a proxied call are made with: those of the call itself.
struct NewCallKit {
    std::shared_ptr<VoiceEngine> voiceEngine;
    std::shared_ptr<IAlertHandler> alertHandler;
    PreferedRTPEncryptionLevel encryption = kSrtpNone;
};

// The machine of one proxied call: its current inner channel, what describes the call whichever
// channel carries it (name, remote party and contact, start of conversation), the inner
// channels still running, and the state that decides where operations go and which signals
// reach the proxy's listeners. Observers may call back into the proxy from inside its signals,
// so operations and signals are handled at once, also while another is being handled; a state
// left meanwhile stays alive until the outermost handling returns. GUI thread only.
class LocalCallChannelProxyFsm {
public:
    // `factory` builds the further channels a call may need; the emitter, account, manager
    // and factory outlive the machine.
    LocalCallChannelProxyFsm(ILocalCallChannelEventEmitter& emitter, IUserAccount& account,
                             ILocalCallManager* manager, ICallChannelFactory& factory,
                             NewCallKit kit, std::shared_ptr<ILocalCallChannel> channel);
    LocalCallChannelProxyFsm(const LocalCallChannelProxyFsm&) = delete;
    LocalCallChannelProxyFsm& operator=(const LocalCallChannelProxyFsm&) = delete;
    // Exits the current state first, which disconnects its channels.
    ~LocalCallChannelProxyFsm();

    // Enters the normal-call state.
    void Start();
    void Process(EvCallChannelAction& action);
    // The current state; null before Start.
    ProxyState* Current() const { return state_.get(); }
    // Leaves the current state for `next` and enters it.
    void TransitTo(std::unique_ptr<ProxyState> next);

    // A new outgoing call of this call to `target`, not started, kept until it stops; null when
    // the factory cannot build one.
    std::shared_ptr<ILocalCallChannel> CreateCall(const sip::NameAddr& target,
                                                  const ReplaceCallInfo* replace);
    // The provisioned conference factory with the recording marker; false when none parses.
    bool GetRecordingFactory(sip::NameAddr& out) const;

    // Keeps an outgoing inner channel alive until it reports that it has stopped.
    void WatchChannel(const std::shared_ptr<ILocalCallChannel>& channel);
    std::size_t RunningChannels() const { return running_.size(); }

    ILocalCallChannelEventEmitter& Emitter() const { return emitter_; }
    IUserAccount& Account() const { return account_; }
    ILocalCallManager* Manager() const { return manager_; }
    ICallChannelFactory& Factory() const { return factory_; }
    const std::shared_ptr<ILocalCallChannel>& CurrentChannel() const { return channel_; }
    void SetCurrentChannel(std::shared_ptr<ILocalCallChannel> channel);

    const std::wstring& GetName() const { return name_; }
    const sip::NameAddr& GetRemoteNameAddr() const { return remote_; }
    const std::shared_ptr<IContact>& GetRemoteContact() const { return contact_; }
    // Zero until the conversation starts.
    boost::posix_time::time_duration GetDuration() const;
    bool HasConversationStarted() const { return !conversationStart_.is_not_a_date_time(); }
    void StartConversation();
    // A call into a recording conference ("ad-hoc-conf-id" in its target) that the conference
    // did not take as a recording of two: from now on it is an ordinary call.
    bool IgnoresConferenceMarker() const { return ignoreConferenceMarker_; }
    void IgnoreConferenceMarker() { ignoreConferenceMarker_ = true; }

private:
    struct StoppableConnection {
        ICallControl::Connection connection;
        std::shared_ptr<ILocalCallChannel> channel;
    };

    void OnChannelStopped(const ILocalCallChannel* channel);

    ILocalCallChannelEventEmitter& emitter_;
    IUserAccount& account_;
    ILocalCallManager* manager_;
    ICallChannelFactory& factory_;
    NewCallKit kit_;
    std::shared_ptr<ILocalCallChannel> channel_;
    std::wstring name_;
    sip::NameAddr remote_;
    std::shared_ptr<IContact> contact_;
    boost::posix_time::ptime conversationStart_;
    std::vector<StoppableConnection> running_;
    std::unique_ptr<ProxyState> state_;
    // States left while a handling was under way, released when the outermost one returns.
    std::vector<std::unique_ptr<ProxyState>> retired_;
    int depth_ = 0;
    bool ignoreConferenceMarker_ = false;
};

}  // namespace mdl
