#include "engine/account/servicemanager.h"

#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanagerexception.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace Network {

namespace {
orlisk::LogChannel g_serviceManagerChannel(L"engine");

// Tracking ids grow across every manager of the process, so they also order registrations
// made on different managers.
int g_nextTrackingId = 0;
}  // namespace

struct ServiceManager::Signal {
    boost::signals2::signal<void()> signal;
};

// One tracked object: hears its stopped signal and hands the report to the manager on a later
// turn of the loop, so that an object may report from inside its own Stop().
class ServiceManager::StoppableItem {
public:
    StoppableItem(ServiceManager& owner, int id, mdl::IStoppable& stoppable,
                  std::shared_ptr<mdl::IStoppable> owned)
        : owner_(owner), id_(id), stoppable_(stoppable), owned_(std::move(owned)) {
        connection_ = stoppable_.ConnectOnStopped([this] { ScheduleReport(); });
    }

    mdl::IStoppable& Stoppable() const { return stoppable_; }

    // After the object was told to stop: one that hands out no stopped signal has stopped at
    // once (IStoppable's contract), so its report is made here.
    void AfterStopCall() {
        if (!connection_) ScheduleReport();
    }

private:
    void ScheduleReport() {
        pending_ = std::make_unique<mdl::AsyncExec>(
            [owner = &owner_, id = id_] { owner->OnItemStopped(id); }, mdl::AsyncExec::kNextTurn);
    }

    ServiceManager& owner_;
    const int id_;
    mdl::IStoppable& stoppable_;
    std::shared_ptr<mdl::IStoppable> owned_;
    std::unique_ptr<mdl::AsyncExec> pending_;
    // Last, so that it disconnects before the timer above goes.
    mdl::IStoppable::Connection connection_;
};

// One child service and its restart, if one is under way.
class ServiceManager::ServiceItem {
public:
    ServiceItem(ServiceManager& owner, mdl::IService& service) : owner_(owner), service_(service) {}

    mdl::IService& Service() const { return service_; }

    void Restart() {
        connection_ = service_.ConnectOnStopped([this] { OnStoppedForRestart(); });
        const bool reports = connection_ != nullptr;
        service_.Stop();
        owner_.ReportStopsWithoutSignal(service_);
        if (!reports) OnStoppedForRestart();
    }

    void CancelRestart() {
        connection_.reset();
        restartTimer_.reset();
    }

private:
    void OnStoppedForRestart() {
        connection_.reset();
        restartTimer_ = std::make_unique<mdl::AsyncExec>(
            [this] {
                owner_.AddStoppable(service_);
                service_.Start();
            },
            static_cast<int>(kRestartDelay.count()), true);
    }

    ServiceManager& owner_;
    mdl::IService& service_;
    std::unique_ptr<mdl::AsyncExec> restartTimer_;
    mdl::IStoppable::Connection connection_;
};

ServiceManager::ServiceManager(std::chrono::milliseconds stopTimeout)
    : stopTimeout_(stopTimeout), stopped_(std::make_shared<Signal>()) {}

ServiceManager::~ServiceManager() {
    pendingStopped_.reset();
    stopDeadline_.reset();
    services_.clear();
    stoppables_.clear();
}

void ServiceManager::Start() {
    if (started_) return;
    stopDeadline_.reset();
    for (auto& item : services_) {
        AddStoppable(item->Service());
        item->Service().Start();
    }
    DoStart();
    started_ = true;
}

void ServiceManager::Stop() {
    if (!started_) return;
    started_ = false;
    for (auto& item : services_) item->CancelRestart();
    DoStop();
    if (!stoppables_.empty()) {
        StopAllTracked();
        if (!stoppables_.empty()) {
            stopDeadline_ = std::make_unique<mdl::AsyncExec>(
                [this] { ForceStopStragglers(); }, static_cast<int>(stopTimeout_.count()), true);
        }
        return;
    }
    pendingStopped_ = std::make_unique<mdl::AsyncExec>(
        [this] {
            if (!started_) EmitStopped();
        },
        0, true);
}

void ServiceManager::StopAllTracked() {
    // By id, looked up afresh each time: a Stop() may track or forget objects.
    std::vector<int> ids;
    for (auto& [id, item] : stoppables_) ids.push_back(id);
    for (int id : ids) {
        auto it = stoppables_.find(id);
        if (it == stoppables_.end()) continue;
        StoppableItem* item = it->second.get();
        item->Stoppable().Stop();
        if (stoppables_.count(id)) item->AfterStopCall();
    }
}

void ServiceManager::ForceStop() {
    if (!started_) return;
    started_ = false;
    stopDeadline_.reset();
    // A restart due later would start a child of a manager that counts as stopped.
    for (auto& item : services_) item->CancelRestart();
    DoForceStop();
    for (auto& [id, item] : stoppables_) item->Stoppable().ForceStop();
    stoppables_.clear();
}

IServiceManager::Connection ServiceManager::ConnectOnStopped(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        stopped_->signal.connect(std::move(slot)));
}

void ServiceManager::AddService(mdl::IService* service) {
    if (!service) throw std::invalid_argument("ServiceManager::AddService: no service");
    services_.push_back(std::make_unique<ServiceItem>(*this, *service));
}

void ServiceManager::AddStoppable(std::shared_ptr<mdl::IStoppable> stoppable) {
    if (!stoppable) throw std::invalid_argument("ServiceManager::AddStoppable: no object");
    mdl::IStoppable& object = *stoppable;
    Track(object, std::move(stoppable));
}

void ServiceManager::AddStoppable(mdl::IStoppable& stoppable) { Track(stoppable, nullptr); }

void ServiceManager::Track(mdl::IStoppable& stoppable, std::shared_ptr<mdl::IStoppable> owned) {
    const int id = g_nextTrackingId++;
    stoppables_.emplace(id,
                        std::make_unique<StoppableItem>(*this, id, stoppable, std::move(owned)));
}

void ServiceManager::RestartService(mdl::IService& service) {
    if (!started_) return;
    ServiceItem* record = nullptr;
    for (auto& item : services_) {
        if (&item->Service() == &service) record = item.get();
    }
    if (stoppables_.empty() || !record) throw ServiceManagerException();
    record->Restart();
}

void ServiceManager::RestartAllServices() {
    if (!started_) return;
    std::vector<mdl::IService*> children;
    for (auto& item : services_) children.push_back(&item->Service());
    for (mdl::IService* child : children) RestartService(*child);
}

void ServiceManager::ReportStopsWithoutSignal(mdl::IStoppable& stoppable) {
    for (auto& [id, item] : stoppables_) {
        if (&item->Stoppable() == &stoppable) item->AfterStopCall();
    }
}

void ServiceManager::OnItemStopped(int id) {
    auto it = stoppables_.find(id);
    if (it == stoppables_.end()) return;
    OnStoppableStopped(it->second->Stoppable());
    // Destroys the item together with the timer whose callback is running; AsyncExec allows it.
    stoppables_.erase(id);
    if (stoppables_.empty() && !started_) {
        stopDeadline_.reset();
        EmitStopped();
    }
}

void ServiceManager::ForceStopStragglers() {
    ORLISK_LOG(g_serviceManagerChannel, orlisk::sev::warning)
        << "ServiceManager: " << stoppables_.size() << " object(s) did not stop within "
        << stopTimeout_.count() << " ms; forcing them";
    while (!stoppables_.empty()) {
        auto it = stoppables_.begin();
        mdl::IStoppable& stoppable = it->second->Stoppable();
        try {
            stoppable.ForceStop();
        }
        ORLISK_CATCH_ALL
        const int id = it->first;
        OnStoppableStopped(stoppable);
        stoppables_.erase(id);
    }
    // Destroys the timer whose callback is running; AsyncExec allows it.
    stopDeadline_.reset();
    EmitStopped();
}

void ServiceManager::EmitStopped() {
    // A listener may destroy the manager: the signal stays alive through the emission.
    std::shared_ptr<Signal> signal = stopped_;
    signal->signal();
}

}  // namespace Network
