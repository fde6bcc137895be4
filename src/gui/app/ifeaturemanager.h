#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace gui {
class AbstractView;
}

namespace mdl {

// What the program sees of the feature manager: the main view it owns and the optional views
// the user may pick. GUI thread only.
class IFeatureManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IFeatureManager() = default;

    // The current main view, or null.
    virtual gui::AbstractView* GetView() = 0;
    // The optional views, ascending: 0 ACD agent, 1 attendant, 2 premium attendant.
    virtual std::vector<int> GetAvailableViews() = 0;
    virtual Connection ConnectAvailableViewsChanged(std::function<void()> slot) = 0;
    // The user asked for the new version the server names: its download page opens.
    virtual void StartUpgrade() = 0;
};

}  // namespace mdl
