#include "engine/networkmonitor/pollingnetworkmonitor.h"

#include <algorithm>
#include <atomic>
#include <boost/exception/diagnostic_information.hpp>
#include <thread>

#include "engine/networkmonitor/networkmonitorfsm.h"
#include "orliskutils/jobqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "platform/networkmonitorexception.h"
#include "platform/threadswitcher.h"

namespace mdl::network {

namespace {
orlisk::LogChannel channel(L"networkmonitor");
}

struct PollingNetworkMonitor::Impl {
    // A zero interval would poll without pause and leave the grace undefined.
    Impl(int poll, int grace) : pollIntervalMs(std::max(poll, 1)), disconnectGraceMs(grace) {}

    const int pollIntervalMs;
    const int disconnectGraceMs;
    std::unique_ptr<AsyncExec> pollTimer;
    orlisk::JobQueue jobQueue;
    std::thread worker;
    ThreadSwitcher switcher;
    std::wstring host;
    std::unique_ptr<fsm::NetworkMonitorFsm> fsm;
    // Counts Starts. A check queued before the latest Start is skipped by the worker, and the
    // result of one already running is dropped: the new start decides the state afresh.
    std::atomic<unsigned> generation = 0;
};

PollingNetworkMonitor::PollingNetworkMonitor(int pollIntervalMs, int disconnectGraceMs)
    : impl_(std::make_unique<Impl>(pollIntervalMs, disconnectGraceMs)) {
    impl_->worker = std::thread([queue = &impl_->jobQueue] { queue->RunForever(); });
}

PollingNetworkMonitor::~PollingNetworkMonitor() {
    StopWorker();
    impl_->switcher.Close();
}

void PollingNetworkMonitor::StopWorker() {
    impl_->jobQueue.Stop();
    if (impl_->worker.joinable()) impl_->worker.join();
}

void PollingNetworkMonitor::Start(const std::wstring& host) {
    impl_->host = host;
    ++impl_->generation;
    if (impl_->fsm) impl_->fsm->Terminate();
    impl_->fsm =
        std::make_unique<fsm::NetworkMonitorFsm>(impl_->disconnectGraceMs / impl_->pollIntervalMs);
    impl_->fsm->Initiate();
    // The first check waits for the next loop turn: callers often restart several times in one
    // turn (entering a state, a re-check, a clean-up), and only the last start's check counts.
    impl_->switcher.Post([this, generation = impl_->generation.load()] {
        if (generation == impl_->generation) QueueCheck();
    });
    impl_->pollTimer =
        std::make_unique<AsyncExec>([this] { OnPollTimer(); }, impl_->pollIntervalMs, false);
}

void PollingNetworkMonitor::Restart() { Start(impl_->host); }

ConnectionState PollingNetworkMonitor::GetConnectionState() const {
    return impl_->fsm ? impl_->fsm->connectionState : NotConnected;
}

std::string PollingNetworkMonitor::GetLocalAddress() const {
    return impl_->fsm ? impl_->fsm->localAddress : std::string();
}

void PollingNetworkMonitor::NotifyNetworkChanged() {
    impl_->switcher.Post([this] {
        ORLISK_LOG(channel, orlisk::sev::debug)
            << L"PollingNetworkMonitor::NotifyNetworkChanged, checking now";
        OnPollTimer();
    });
}

void PollingNetworkMonitor::OnPollTimer() {
    if (!impl_->fsm || !impl_->jobQueue.IsEmpty()) return;
    QueueCheck();
}

void PollingNetworkMonitor::QueueCheck() {
    impl_->jobQueue.Post([this, host = impl_->host, address = impl_->fsm->localAddress,
                          generation = impl_->generation.load()] {
        CheckNetworkInThread(host, address, generation);
    });
}

void PollingNetworkMonitor::CheckNetworkInThread(std::wstring host, std::string localAddress,
                                                 unsigned generation) {
    if (generation != impl_->generation) return;
    ConnectionState state = NotConnected;
    DoCheckNetwork(std::move(host), state, localAddress);
    impl_->switcher.Post([this, state, localAddress, generation] {
        if (generation == impl_->generation) OnNetworkChecked(state, localAddress);
    });
}

void PollingNetworkMonitor::DoCheckNetwork(std::wstring host, ConnectionState& state,
                                           std::string& localAddress) {
    state = NotConnected;
    try {
        state = CheckNetwork(host, localAddress);
        if (state != Connected) localAddress.clear();
    } catch (const NetworkMonitorException& e) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"PollingNetworkMonitor::DoCheckNetwork, caught NetworkMonitorExcpetion: "
            << boost::diagnostic_information(e);
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::error)
            << L"PollingNetworkMonitor::DoCheckNetwork, caught std exception " << e.what();
    }
}

void PollingNetworkMonitor::OnNetworkChecked(ConnectionState state,
                                             const std::string& localAddress) {
    fsm::NetworkMonitorFsm& machine = *impl_->fsm;
    const std::string addressBefore = machine.localAddress;
    if (state == Connected) {
        machine.ProcessConnected(localAddress);
    } else {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"PollingNetworkMonitor::OnNetworkChecked, Got network disconnected";
        machine.ProcessDisconnected(state);
    }
    if (machine.connectionState != state || machine.localAddress != localAddress) {
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"PollingNetworkMonitor::OnNetworkChecked, connectionState: "
            << static_cast<int>(state) << L", localAddress:" << localAddress << L", fsm address: "
            << machine.localAddress;
    }
    // Copies: a listener may restart the monitor, which replaces the machine.
    const ConnectionState published = machine.connectionState;
    const std::string publishedAddress = machine.localAddress;
    // Listeners hear of every check whose address differs from the published one, and of every
    // change of the published address (a loss after failed checks that kept the address).
    if (localAddress != addressBefore || publishedAddress != addressBefore) {
        RaiseIpChanged(publishedAddress);
    }
    RaiseConnectionStateChanged(published);
}

}  // namespace mdl::network
