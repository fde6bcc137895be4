#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

#include "engine/core/availability.h"
#include "engine/core/currentactivity.h"
#include "engine/core/idname.h"

namespace mdl::presence {

// The user's own presence: the setters send a change to the server, and the kept state changes
// only when the server's own presence document comes back through the own subscription. GUI
// thread.
class IPersonalPresenceManager {
public:
    using Connection = boost::signals2::connection;

    virtual ~IPersonalPresenceManager() = default;

    // Always over the contact-information API. `end` is UTC, not-a-date-time for none; the
    // until-next-working-day flag wins over it.
    virtual void SetPresence(const std::wstring& activity, Availability availability,
                             bool untilNextWorkingDay, const boost::posix_time::ptime& end,
                             bool forcePremappedDiversion) = 0;
    // These send only where the configuration names a set-presence address.
    virtual void SetActivity(const std::wstring& activity, const std::wstring& endText) = 0;
    virtual void SetActivityUntilNextWorkingDay(const std::wstring& activity, bool untilNext) = 0;
    virtual void SetRole(const std::wstring& role) = 0;
    virtual void SetNote(const std::wstring& note) = 0;
    virtual void PublishPresence(const std::wstring& activity, const std::wstring& endText,
                                 const std::wstring& role, const std::wstring& note) = 0;

    virtual CurrentActivity GetActivity() const = 0;
    virtual Availability GetAvailability() const = 0;
    virtual std::wstring GetRole() const = 0;
    virtual std::wstring GetNote() const = 0;
    virtual std::wstring GetCard() const = 0;
    virtual bool IsEndTimePassed() const = 0;
    // ISO UTC text; empty when the activity has no end time.
    virtual const std::wstring& GetEndTime() const = 0;
    // The provisioned ones, in provisioned order.
    virtual std::vector<IdName> GetRoles() const = 0;
    virtual std::vector<IdName> GetActivities() const = 0;

    // After each set-presence request, accepted by the server or not.
    virtual Connection ConnectPublishResult(std::function<void()> slot) = 0;
    // The same with its result: 0, the HTTP status, or the transfer result code without one.
    virtual Connection ConnectSetPresenceResult(std::function<void(long)> slot) = 0;
    // The own presence record changed or its end time passed.
    virtual Connection ConnectPresenceChanged(std::function<void()> slot) = 0;
    virtual Connection ConnectCardChanged(std::function<void(const std::wstring&)> slot) = 0;
    // The device publication failed with this SIP status; it publishes again by itself.
    virtual Connection ConnectPublicationTerminated(std::function<void(long)> slot) = 0;
    // The own subscription ended for a reason that is neither a lost server nor a disabled user.
    virtual Connection ConnectSubscriptionEnded(std::function<void(long)> slot) = 0;
};

}  // namespace mdl::presence
