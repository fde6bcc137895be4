#pragma once

#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/weak_ptr.hpp>

#include "presence/izirudermanager.h"

namespace mdl {

// The registry of published status cards. The application services create one on first request
// and share it; cards and views keep weak references. GUI thread only.
class ZiruDerManager : public IZiruDerManager {
public:
    ZiruDerManager() = default;
    ZiruDerManager(const ZiruDerManager&) = delete;
    ZiruDerManager& operator=(const ZiruDerManager&) = delete;

    // The application's registry; empty when no application runs.
    static boost::weak_ptr<IZiruDerManager> OfApplication();

    void AddItem(IZiruDerItem* item) override;
    void RemoveItem(IZiruDerItem* item) override;
    bool HasCallItems() const override { return callItems_ > 0; }
    std::vector<IZiruDerItem*> GetItems() const override { return items_; }
    std::vector<IZiruDerItem*> GetCallItems() const override;
    std::vector<IZiruDerItem*> GetPresenceItems() const override;
    boost::signals2::connection ConnectItemAdded(const boost::function<void(IZiruDerItem*)>& slot,
                                                 bool presenceAndCallsOnly) override;
    boost::signals2::connection ConnectItemRemoved(
        const boost::function<void(IZiruDerItem*)>& slot) override;
    boost::signals2::connection ConnectCallItemsChanged(
        const boost::function<void(bool)>& slot) override;

private:
    std::vector<IZiruDerItem*> ItemsOfType(int type) const;

    std::vector<IZiruDerItem*> items_;
    int callItems_ = 0;
    bool presenceAndCallsOnly_ = false;
    boost::signals2::signal<void(IZiruDerItem*)> itemAdded_;
    boost::signals2::signal<void(IZiruDerItem*)> itemRemoved_;
    boost::signals2::signal<void(bool)> callItemsChanged_;
};

}  // namespace mdl
