/*
 * Holds the published cards as plain pointers in the order they registered, and reports arrivals,
 * departures and the coming and going of call cards through signals. AddItem and RemoveItem change
 * the list before they signal, so a slot that asks for the items sees the new state. The call
 * count decides when callItemsChanged_ fires.
 */
#include "presence/zirudermanager.h"

#include <algorithm>

#include "appservices/iappservices.h"
#include "presence/iziruderitem.h"

namespace mdl {

boost::weak_ptr<IZiruDerManager> ZiruDerManager::OfApplication() {
    IAppServices* services = GetAppServices();
    return services ? services->GetZiruDerManager() : boost::weak_ptr<IZiruDerManager>();
}

void ZiruDerManager::AddItem(IZiruDerItem* item) {
    // A card's own published flag keeps it from registering twice.
    items_.push_back(item);
    const int type = item->GetType();
    const bool shown = type == ZiruDerItemType::Presence || type == ZiruDerItemType::Call;
    if (!presenceAndCallsOnly_ || shown) itemAdded_(item);
    // Counted before the signal, so a slot that asks HasCallItems during the first call card
    // already gets true; a second call card only raises the count.
    if (type == ZiruDerItemType::Call && callItems_++ == 0) callItemsChanged_(true);
}

void ZiruDerManager::RemoveItem(IZiruDerItem* item) {
    auto found = std::find(items_.begin(), items_.end(), item);
    if (found == items_.end()) return;
    items_.erase(found);
    itemRemoved_(item);
    // The card is read once more after the slots have run, so it must outlive itemRemoved_.
    if (item->GetType() == ZiruDerItemType::Call && --callItems_ == 0) callItemsChanged_(false);
}

std::vector<IZiruDerItem*> ZiruDerManager::GetCallItems() const {
    return ItemsOfType(ZiruDerItemType::Call);
}

std::vector<IZiruDerItem*> ZiruDerManager::GetPresenceItems() const {
    return ItemsOfType(ZiruDerItemType::Presence);
}

std::vector<IZiruDerItem*> ZiruDerManager::ItemsOfType(int type) const {
    std::vector<IZiruDerItem*> result;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(result),
                 [type](const IZiruDerItem* item) { return item->GetType() == type; });
    return result;
}

boost::signals2::connection ZiruDerManager::ConnectItemAdded(
    const boost::function<void(IZiruDerItem*)>& slot, bool presenceAndCallsOnly) {
    // One flag serves the whole registry: the latest connection sets the filter for earlier slots
    // too.
    presenceAndCallsOnly_ = presenceAndCallsOnly;
    return itemAdded_.connect(slot);
}

boost::signals2::connection ZiruDerManager::ConnectItemRemoved(
    const boost::function<void(IZiruDerItem*)>& slot) {
    return itemRemoved_.connect(slot);
}

boost::signals2::connection ZiruDerManager::ConnectCallItemsChanged(
    const boost::function<void(bool)>& slot) {
    return callItemsChanged_.connect(slot);
}

}  // namespace mdl
