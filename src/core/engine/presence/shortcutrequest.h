#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/signal.hpp>

#include "engine/rest/managerobject.h"

namespace mdl::presence {

// A request of the shortcut manager that delivers (status, Value) once to the slots connected
// to it and then leaves the manager's request list, which destroys it. GUI thread.
template <typename Value>
class ShortcutRequest : public request::RequestObject {
public:
    using Slot = std::function<void(long status, Value value)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    Connection Connect(Slot slot) {
        return std::make_shared<boost::signals2::scoped_connection>(
            result_.connect(std::move(slot)));
    }

protected:
    explicit ShortcutRequest(request::ManagerObject& owner) : owner_(owner) {}

    // The last step of a request: the removal may destroy it.
    void Deliver(long status, Value value) {
        const auto self = shared_from_this();
        result_(status, std::move(value));
        owner_.RemoveRequest(this);
    }

private:
    request::ManagerObject& owner_;
    boost::signals2::signal<void(long, Value)> result_;
};

}  // namespace mdl::presence
