/*
 * Keeps a map from a call's address to its card item in step with the call manager: the created
 * signal adds an entry, the terminated signal erases it, and the card goes with its item.
 */
#include "calls/remotepersonalcallhandler.h"

namespace gui {

RemotePersonalCallHandler::RemotePersonalCallHandler(
    mdl::IRemoteCallManager& calls, boost::weak_ptr<mdl::IZiruDerManager> cards,
    RemotePersonalCallItem::AnswerPlaces answerPlaces)
    : m_cards(std::move(cards)), m_answerPlaces(std::move(answerPlaces)) {
    m_createdConnection =
        calls.ConnectOnRemoteCallCreated([this](const auto& call) { OnRemoteCallCreated(call); });
    m_terminatedConnection = calls.ConnectOnRemoteCallTerminated(
        [this](const auto& call) { OnRemoteCallTerminated(call); });
}

RemotePersonalCallHandler::~RemotePersonalCallHandler() = default;

const RemotePersonalCallItem* RemotePersonalCallHandler::FindItem(
    const mdl::IRemoteCallChannel* call) const {
    const auto found = m_items.find(call);
    return found != m_items.end() ? found->second.get() : nullptr;
}

// The item shares ownership of the call, so the address used as key cannot pass to another call
// while the entry exists.
void RemotePersonalCallHandler::OnRemoteCallCreated(const mdl::IRemoteCallManager::CallPtr& call) {
    // A second report of the same call replaces its item, and with it the card.
    m_items[call.get()] = std::make_shared<RemotePersonalCallItem>(call, m_cards, m_answerPlaces);
}

void RemotePersonalCallHandler::OnRemoteCallTerminated(
    const mdl::IRemoteCallManager::CallPtr& call) {
    // Erasing by key does nothing for a call that has no item.
    m_items.erase(call.get());
}

}  // namespace gui
