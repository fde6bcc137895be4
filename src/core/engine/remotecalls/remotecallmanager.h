#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/core/iremotesettingsmanager.h"
#include "sipstack/message/uri.h"

namespace mdl {

class AsyncExec;
class DialogInfo;
class IDialogSubscription;
class IHttpAccount;
class IHttpRequest;
class IRemoteSettings;
class IUserAccount;
class RemoteCallChannel;

// Follows the user's calls wherever they run through the "dialog" subscription of the
// account's call list ("myCalls" at the user's domain, or the provisioned call-list URI): one
// remote call per SIP call id, created by its first dialog and ended with its last dialog or the
// subscription. A changed call-list URI restarts the service on the new resource. Also sends
// the click-to-call request. One of the account's services; GUI thread only.
class RemoteCallManager : public IRemoteCallManager, public Network::ServiceManager {
public:
    using Connection = IRemoteCallManager::Connection;

    // `group` is the account's service group, which restarts this service.
    RemoteCallManager(IUserAccount& account, IHttpAccount& http, Network::IServiceManager& group);
    ~RemoteCallManager() override;

    bool RequestClickToCall(const sip::NameAddr& answerPlace, const sip::NameAddr& target) override;
    Connection ConnectClickToCallResult(std::function<void(int)> slot) override;
    std::vector<CallPtr> GetRemoteCalls() const override;
    Connection ConnectOnRemoteCallCreated(CallSlot slot) override;
    Connection ConnectOnRemoteCallTerminated(CallSlot slot) override;

    // The resource the service subscribes to while started.
    const sip::Uri& GetResource() const { return resource_; }

protected:
    void DoStart() override;
    void DoStop() override;

private:
    // A table entry: the call and the connection to its end.
    struct Item {
        std::shared_ptr<RemoteCallChannel> channel;
        boost::signals2::scoped_connection terminated;
    };

    void StartSubscription(const sip::Uri& resource);
    void OnDialogAdded(const DialogInfo& dialog);
    void OnDialogUpdated(const DialogInfo& dialog);
    void OnDialogRemoved(const DialogInfo& dialog);
    void OnSubscriptionTerminated(long code);
    void OnRemoteCallTerminated(std::wstring callId);
    void TerminateAll();
    void OnSettingsUpdated(const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings);

    IUserAccount& account_;
    IHttpAccount& http_;
    Network::IServiceManager& group_;
    sip::Uri resource_;
    std::map<std::wstring, Item> calls_;
    std::shared_ptr<IDialogSubscription> subscription_;
    boost::signals2::scoped_connection added_;
    boost::signals2::scoped_connection updated_;
    boost::signals2::scoped_connection removed_;
    // Kept over a stop, so that the end the stop causes still arrives.
    boost::signals2::scoped_connection ended_;
    std::shared_ptr<boost::signals2::scoped_connection> settingsUpdated_;
    std::unique_ptr<IHttpRequest> clickToCall_;
    boost::signals2::scoped_connection clickSucceeded_;
    boost::signals2::scoped_connection clickFailed_;
    boost::signals2::signal<void(int)> clickToCallResult_;
    boost::signals2::signal<void(const CallPtr&)> created_;
    boost::signals2::signal<void(const CallPtr&)> terminated_;
    // The restart after the server lost the subscription.
    std::unique_ptr<AsyncExec> restart_;
};

}  // namespace mdl
