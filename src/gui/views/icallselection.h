#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {
class ILocalCallChannel;
}

namespace gui {

// A list of the local calls as the views ask it for the call the user picked. GUI thread only.
class ICallSelection {
public:
    virtual ~ICallSelection() = default;
    // The call of the selected row; none without one.
    virtual std::shared_ptr<mdl::ILocalCallChannel> GetSelectedLocalCall() const = 0;
    // The call of the current (focused) row; none without one.
    virtual std::shared_ptr<mdl::ILocalCallChannel> GetCurrentLocalCall() const = 0;
    // Runs the slot each time another row becomes the current one.
    virtual boost::signals2::connection ConnectCurrentCallChanged(std::function<void()> slot) = 0;
};

}  // namespace gui
