#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/presence/itimezonemanager.h"
#include "engine/rest/managerobject.h"

namespace mdl {
class IHttpManager;
class IUserAccount;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::qmxapi {
class IApiRequestQueue;
}

namespace mdl::timezone {

class TimeZone;
struct TimeZoneDocument;

// The account's time-zone service over the provisioned time-zone address (else
// "{server base}/api/contacts/v1/info/timezones"), with the CONTACT ticket added by its queue
// for the server's own origins. The list is fetched at start when the ticket is known and after
// every successful ticket fetch; only a 200 that reads counts, and each answer replaces the
// list (an error empties it). Query values are escaped. One of the account's services, which
// the account, HTTP manager and ticket manager outlive; GUI thread.
class TimeZoneManager final : public ITimeZoneManager,
                              public Network::ServiceManager,
                              public request::ManagerObject {
public:
    using Connection = ITimeZoneManager::Connection;

    TimeZoneManager(IUserAccount& account, std::weak_ptr<IHttpManager> http,
                    IUserTicketManager& tickets);
    ~TimeZoneManager() override;

    bool HasTimeZones() const override { return loaded_; }
    Connection ConnectTimeZonesUpdated(std::function<void()> slot) override;
    TimeZones GetTimeZones() const override;
    Connection GetOffsetWhen(const boost::posix_time::ptime& whenUtc, const std::wstring& tzid,
                             OffsetSlot slot) override;

protected:
    void DoStart() override;
    void DoStop() override;

private:
    // The list address with its query, or "" when no address is known.
    std::wstring Address() const;
    Connection RequestTimeZones();
    void OnTicketsFetched(long status);
    void OnGetTimeZonesDone(long status, std::shared_ptr<TimeZoneDocument> document);

    IUserAccount& account_;
    std::weak_ptr<IHttpManager> http_;
    IUserTicketManager& tickets_;
    // Made anew at every start: a stop leaves the old one's requests behind.
    std::shared_ptr<qmxapi::IApiRequestQueue> queue_;
    // In ascending order of id, one zone an id (the first the answer gave).
    std::vector<std::shared_ptr<TimeZone>> zones_;
    boost::signals2::signal<void()> updated_;
    Connection listRequest_;
    Connection ticketsFetched_;
    bool running_ = false;
    bool loaded_ = false;
};

}  // namespace mdl::timezone
