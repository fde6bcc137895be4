#pragma once

#include <map>
#include <memory>

#include <boost/weak_ptr.hpp>

#include "calls/remotepersonalcallitem.h"
#include "engine/core/iremotecallmanager.h"

namespace gui {

// Follows the calls the server reports on the user's own line and keeps one status card per
// call, shown while the user speaks on another of the user's devices. Made by the application
// for the account's remote calls and kept while they exist; GUI thread only.
class RemotePersonalCallHandler {
public:
    RemotePersonalCallHandler(mdl::IRemoteCallManager& calls,
                              boost::weak_ptr<mdl::IZiruDerManager> cards,
                              RemotePersonalCallItem::AnswerPlaces answerPlaces);
    virtual ~RemotePersonalCallHandler();
    RemotePersonalCallHandler(const RemotePersonalCallHandler&) = delete;
    RemotePersonalCallHandler& operator=(const RemotePersonalCallHandler&) = delete;

    // The item of a call, or null.
    const RemotePersonalCallItem* FindItem(const mdl::IRemoteCallChannel* call) const;

private:
    void OnRemoteCallCreated(const mdl::IRemoteCallManager::CallPtr& call);
    void OnRemoteCallTerminated(const mdl::IRemoteCallManager::CallPtr& call);

    boost::weak_ptr<mdl::IZiruDerManager> m_cards;
    RemotePersonalCallItem::AnswerPlaces m_answerPlaces;
    std::map<const mdl::IRemoteCallChannel*, std::shared_ptr<RemotePersonalCallItem>> m_items;
    mdl::IRemoteCallManager::Connection m_createdConnection;
    mdl::IRemoteCallManager::Connection m_terminatedConnection;
};

}  // namespace gui
