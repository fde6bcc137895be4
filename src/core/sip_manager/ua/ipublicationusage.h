#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>

#include "sip_manager/ua/istoppableusage.h"

namespace sip {
class Contents;
}

namespace mdl {

// What the engine holds for state it keeps published (RFC 3903): it publishes again after a
// failure, backing off, until a failure that cannot pass. GUI thread.
class IPublicationUsage : public IStoppableUsage {
public:
    // The entity tag of the published state, for a usage that replaces this one.
    virtual std::optional<std::string> GetSipIfMatch() const = 0;
    virtual void Update(const sip::Contents& body) = 0;
    // The status code of each failure (0 when the server removed the state).
    virtual boost::signals2::connection ConnectOnTerminated(std::function<void(long)> slot) = 0;
};

}  // namespace mdl
