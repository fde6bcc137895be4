#include "engine/webapi/accountserviceevents.h"

#include <string>

#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotecallmanager.h"
#include "engine/messaging/iqueuemanager.h"
#include "engine/webapi/jsonflag.h"
#include "engine/webapi/publishtree.h"
#include "engine/webapi/remotecalltree.h"

namespace sdk::rest {

namespace {

using Tree = boost::property_tree::wptree;

Tree QueueTree(const mdl::QueueInfo& queue) {
    Tree tree;
    tree.put(L"id", queue.id);
    tree.put(L"domain", queue.domain);
    tree.put(L"isActive", JsonFlag(queue.active));
    tree.put(L"isNightmote", JsonFlag(queue.nightmode));
    tree.put(L"type", queue.queueType);
    tree.put(L"reason", queue.reason);
    tree.put(L"description", queue.description);
    tree.put(L"length", std::to_wstring(queue.length));
    tree.put(L"next", queue.next);
    tree.put(L"last", queue.last);
    tree.put(L"agents", std::to_wstring(queue.agents));
    tree.put(L"freeAgent", std::to_wstring(queue.freeAgents));
    return tree;
}

}  // namespace

AccountServiceEvents::AccountServiceEvents(mdl::IQueueManager* queues,
                                           mdl::IRemoteCallManager* remoteCalls,
                                           mdl::notifchannel::INotificationChannelManager& channels)
    : queues_(queues), remoteCalls_(remoteCalls), channels_(channels) {}

void AccountServiceEvents::Start() {
    if (queues_) {
        // A subscription's end leaves the list as it was, and pages still hear of it.
        queueConnections_.emplace_back(
            queues_->ConnectQueuesUpdated([this] { OnQueuesChanged(); }));
        queueConnections_.emplace_back(
            queues_->ConnectSubscriptionTerminated([this](long) { OnQueuesChanged(); }));
    }
    if (remoteCalls_) {
        callConnections_.push_back(remoteCalls_->ConnectOnRemoteCallCreated(
            [this](const std::shared_ptr<mdl::IRemoteCallChannel>& call) {
                if (call) OnRemoteCallCreated(*call);
            }));
        callConnections_.push_back(remoteCalls_->ConnectOnRemoteCallTerminated(
            [this](const std::shared_ptr<mdl::IRemoteCallChannel>& call) {
                if (call) OnRemoteCallTerminated(*call);
            }));
    }
}

void AccountServiceEvents::OnQueuesChanged() {
    Tree tree;
    tree.put(L"eventType", L"queueEvent");
    Tree list;
    for (const auto& queue : queues_->GetQueues()) list.push_back({L"", QueueTree(queue)});
    tree.add_child(L"queues", list);
    PublishTree(channels_, "queueEvent", tree);
}

void AccountServiceEvents::OnRemoteCallCreated(const mdl::IRemoteCallChannel& call) {
    PublishTree(channels_, "remoteCallCreated", RemoteCallTree(call, RemoteCallForm::Event));
}

void AccountServiceEvents::OnRemoteCallTerminated(const mdl::IRemoteCallChannel& call) {
    Tree tree;
    tree.put(L"eventType", L"remoteCallTerminated");
    tree.put(L"callId", call.GetCallId());
    PublishTree(channels_, "remoteCallTerminated", tree);
}

}  // namespace sdk::rest
