#pragma once

#include <list>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/account/servicemanager.h"
#include "engine/presence/ipresencemanager.h"

namespace mdl {
class AsyncExec;
class IHttpAccount;
class IUserAccount;
class IUserTicketManager;
}  // namespace mdl

namespace mdl::timezone {
class ITimeZoneManager;
}

namespace mdl::presence {

class PresenceRequest;

// The account's presence schedule service: each operation is one REST request under the
// provisioned presence API address, with the account's CONTACT ticket, sent by the account's
// HTTP manager (credentials only to the server's own https origins). Path segments and query
// values are escaped. Created and started with the account's services; stopping it drops the
// requests under way without a report. GUI thread.
class PresenceManager final : public IPresenceManager, public Network::ServiceManager {
public:
    // Status given to the listener of a save that was refused before anything was sent.
    static constexpr long kRefused = 400;

    PresenceManager(IUserAccount& account, IHttpAccount& httpAccount, IUserTicketManager& tickets,
                    timezone::ITimeZoneManager& timeZones);
    ~PresenceManager() override;

    boost::signals2::connection SavePresences(const std::wstring& user,
                                              std::shared_ptr<PresenceDocument> document,
                                              Listener listener) override;
    boost::signals2::connection GetEvents(const std::wstring& user,
                                          const boost::posix_time::ptime& startUtc,
                                          const boost::posix_time::ptime& endUtc, Listener listener,
                                          EventType type) override;
    boost::signals2::connection GetMonthEvents(const std::wstring& user, int year, int month,
                                               Listener listener) override;
    boost::signals2::connection DeletePresence(const std::wstring& user,
                                               std::shared_ptr<Presence> presence,
                                               Listener listener) override;

protected:
    void DoStart() override { started_ = true; }
    void DoStop() override;

private:
    struct PendingSave;

    boost::signals2::connection GetPeriod(const std::wstring& user,
                                          const boost::posix_time::ptime& startUtc,
                                          const boost::posix_time::ptime& endUtc, Listener listener,
                                          const wchar_t* eventType);
    // The collection address, or one presence's address when `presenceId` is not empty, with
    // the ticket as its first parameter.
    std::wstring Address(const std::wstring& user, const std::wstring& presenceId) const;
    PresenceRequest& NewRequest(const std::wstring& url, Listener listener,
                                boost::signals2::connection& connection);
    boost::signals2::connection SendSave(const std::wstring& user, const PresenceDocument& document,
                                         Listener listener);
    void OnTimeZoneOffset(PendingSave& save, long status, long offsetMs);
    void Forget(PendingSave& save);
    // Tells `listener` on the next turn of the loop, never from inside the caller's call.
    boost::signals2::connection ReportLater(Listener listener, long status);

    IUserAccount& account_;
    IHttpAccount& httpAccount_;
    IUserTicketManager& tickets_;
    timezone::ITimeZoneManager& timeZones_;
    bool started_ = false;
    std::list<std::unique_ptr<PresenceRequest>> requests_;
    std::list<std::unique_ptr<PendingSave>> saves_;
    std::list<std::unique_ptr<AsyncExec>> reports_;
};

}  // namespace mdl::presence
