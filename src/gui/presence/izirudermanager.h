#pragma once

#include <vector>

#include <boost/function.hpp>
#include <boost/signals2/connection.hpp>

namespace mdl {

class IZiruDerItem;

// The process-wide registry of published status cards, which the side panels of the main
// views follow. It does not own the cards. GUI thread only.
class IZiruDerManager {
public:
    virtual ~IZiruDerManager() = default;

    virtual void AddItem(IZiruDerItem* item) = 0;
    virtual void RemoveItem(IZiruDerItem* item) = 0;
    virtual bool HasCallItems() const = 0;
    // Registration order.
    virtual std::vector<IZiruDerItem*> GetItems() const = 0;
    virtual std::vector<IZiruDerItem*> GetCallItems() const = 0;
    virtual std::vector<IZiruDerItem*> GetPresenceItems() const = 0;
    // With `presenceAndCallsOnly`, later additions of other types are not announced; the flag
    // belongs to the registry, so the last connect decides it for every listener.
    virtual boost::signals2::connection ConnectItemAdded(
        const boost::function<void(IZiruDerItem*)>& slot, bool presenceAndCallsOnly) = 0;
    virtual boost::signals2::connection ConnectItemRemoved(
        const boost::function<void(IZiruDerItem*)>& slot) = 0;
    // True when the first call card arrives, false when the last one goes.
    virtual boost::signals2::connection ConnectCallItemsChanged(
        const boost::function<void(bool)>& slot) = 0;
};

}  // namespace mdl
