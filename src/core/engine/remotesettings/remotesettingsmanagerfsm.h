#pragma once

#include <boost/statechart/event.hpp>
#include <boost/statechart/state_machine.hpp>
#include <list>
#include <memory>
#include <string>

#include "engine/remotesettings/configrequest.h"

// The state machine of one configuration request; included only by the remote settings
// manager's sources (boost.statechart is heavy).
namespace mdl {
class ISettingsManager;
class IUserTicketManager;
class RemoteSettings;
class RemoteSettingsManager;
class RSMData;
namespace labels {
class IPhoneLabelManager;
}
}  // namespace mdl

namespace mdl::rsmfsm {

struct EvGetConfig : boost::statechart::event<EvGetConfig> {
    EvGetConfig(ConfigRequest request, bool force) : request(std::move(request)), force(force) {}
    ConfigRequest request;
    bool force;
};

struct EvConfigReadFromCache : boost::statechart::event<EvConfigReadFromCache> {
    EvConfigReadFromCache(std::shared_ptr<RSMData> cache, std::shared_ptr<RemoteSettings> settings)
        : cache(std::move(cache)), settings(std::move(settings)) {}
    std::shared_ptr<RSMData> cache;
    std::shared_ptr<RemoteSettings> settings;
};

struct EvGetConfigDone : boost::statechart::event<EvGetConfigDone> {
    long transferCode = 0;
    long status = 0;
    std::list<std::wstring> headerLines;
    std::shared_ptr<RemoteSettings> settings;  // null when none was read
    std::wstring body;
    // Set instead of a download that would have sent the credentials in the clear.
    std::wstring withheldFrom;
};

struct EvGetTicketsDone : boost::statechart::event<EvGetTicketsDone> {
    explicit EvGetTicketsDone(long status) : status(status) {}
    long status;
};

struct StateIdle;

// Carries out one configuration request of the remote settings manager: download (or the
// cache), the cache write handed to the manager, ticket fetch when the configuration asks for one,
// hand-over to the manager, then the phone labels. Owned by the manager, which replaces it for
// every request; GUI thread. Events are processed synchronously.
class RemoteSettingsManagerFsm
    : public boost::statechart::state_machine<RemoteSettingsManagerFsm, StateIdle> {
public:
    RemoteSettingsManagerFsm(RemoteSettingsManager& manager, ISettingsManager& settingsStore,
                             IUserTicketManager& tickets, labels::IPhoneLabelManager& phoneLabels);
    ~RemoteSettingsManagerFsm() override;

    // Enters the initial state.
    void Start();
    void Deliver(const EvGetConfig& event);
    // Every event goes through here: the manager stays alive for the reaction, whose listeners
    // may let it go (and with it this machine, once the reaction is over).
    void Process(const boost::statechart::event_base& event);

    RemoteSettingsManager& manager;
    ISettingsManager& settingsStore;
    IUserTicketManager& tickets;
    labels::IPhoneLabelManager& phoneLabels;
    // The result on its way to the manager; of a download, its timing only.
    std::shared_ptr<RSMData> cache;
    std::string documentText;
    std::shared_ptr<RemoteSettings> settings;
};

}  // namespace mdl::rsmfsm
