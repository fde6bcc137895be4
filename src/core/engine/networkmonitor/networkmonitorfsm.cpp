#include "engine/networkmonitor/networkmonitorfsm.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/simple_state.hpp>
#include <boost/statechart/transition.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace sc = boost::statechart;

namespace mdl::network::fsm {

namespace {
orlisk::LogChannel channel(L"networkmonitor");
}

struct NetworkConnected;
struct NetworkConnectedPendingDisconnect;

struct NetworkDisconnected : sc::simple_state<NetworkDisconnected, NetworkMonitorFsm> {
    using reactions = boost::mpl::list<sc::custom_reaction<EvNetworkConnected>,
                                       sc::custom_reaction<EvNetworkDisconnected>>;
    NetworkDisconnected() {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"NetworkDisconnected::NetworkDisconnected: Enter";
    }
    ~NetworkDisconnected() {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"NetworkDisconnected::~NetworkDisconnected: Exit";
    }
    sc::result react(const EvNetworkConnected& event) {
        outermost_context().connectionState = Connected;
        outermost_context().localAddress = event.localAddress;
        return transit<NetworkConnected>();
    }
    sc::result react(const EvNetworkDisconnected& event) {
        outermost_context().connectionState = event.state;
        outermost_context().localAddress.clear();
        return discard_event();
    }
};

// Connected: a later success with another address changes nothing; the address stays the one
// the connection was made with.
struct NetworkConnected : sc::simple_state<NetworkConnected, NetworkMonitorFsm> {
    using reactions =
        boost::mpl::list<sc::custom_reaction<EvNetworkConnected>,
                         sc::transition<EvNetworkDisconnected, NetworkConnectedPendingDisconnect>>;
    NetworkConnected() {
        ORLISK_LOG(channel, orlisk::sev::trace) << L"NetworkConnected::NetworkConnected: Enter";
    }
    ~NetworkConnected() {
        ORLISK_LOG(channel, orlisk::sev::trace) << L"NetworkConnected::~NetworkConnected: Exit";
    }
    sc::result react(const EvNetworkConnected&) { return discard_event(); }
};

// Connected as far as anyone is told, while failed checks are counted up to the limit.
struct NetworkConnectedPendingDisconnect
    : sc::simple_state<NetworkConnectedPendingDisconnect, NetworkMonitorFsm> {
    using reactions = boost::mpl::list<sc::transition<EvNetworkConnected, NetworkConnected>,
                                       sc::custom_reaction<EvNetworkDisconnected>>;
    NetworkConnectedPendingDisconnect() {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"NetworkConnectedPendingDisconnect::NetworkConnectedPendingDisconnect: Enter";
    }
    ~NetworkConnectedPendingDisconnect() {
        ORLISK_LOG(channel, orlisk::sev::trace)
            << L"NetworkConnectedPendingDisconnect::~NetworkConnectedPendingDisconnect: Exit";
    }
    sc::result react(const EvNetworkDisconnected& event) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"NetworkConnectedPendingDisconnect::react: EvNetworkDisconnected: count=" << count;
        NetworkMonitorFsm& machine = outermost_context();
        if (count < machine.pendingLimit) {
            ++count;
            return discard_event();
        }
        machine.connectionState = event.state;
        machine.localAddress.clear();
        return transit<NetworkDisconnected>();
    }

    int count = 1;
};

NetworkMonitorFsm::NetworkMonitorFsm(int limit) : pendingLimit(limit) {}

NetworkMonitorFsm::~NetworkMonitorFsm() { terminate(); }

void NetworkMonitorFsm::Initiate() { initiate(); }

void NetworkMonitorFsm::Terminate() { terminate(); }

void NetworkMonitorFsm::ProcessConnected(const std::string& address) {
    process_event(EvNetworkConnected(address));
}

void NetworkMonitorFsm::ProcessDisconnected(ConnectionState state) {
    process_event(EvNetworkDisconnected(state));
}

}  // namespace mdl::network::fsm
