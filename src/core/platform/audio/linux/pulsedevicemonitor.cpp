#include "platform/audio/linux/pulsedevicemonitor.h"

#include "orliskutils/logstatement.h"
#include "platform/audio/audiochannel.h"
#include "platform/audio/linux/pulseconnection.h"
#include "platform/audio/linux/pulsesounddevices.h"
#include "platform/threadswitcher.h"

namespace wave {

namespace {

// Volume and state changes of a device leave the lists as they are; a device coming or going,
// a new default and a lost connection do not.
bool ChangesLists(const PulseConnection::Event& event) {
    using Change = PulseConnection::Change;
    if (event.facility == PulseConnection::Facility::Server) return true;
    return event.change == Change::New || event.change == Change::Removed;
}

}  // namespace

PulseDeviceMonitor::PulseDeviceMonitor() : switcher_(std::make_unique<ThreadSwitcher>()) {}

PulseDeviceMonitor::~PulseDeviceMonitor() {
    if (listener_) {
        PulseConnection::Lock lock(*connection_);
        connection_->RemoveListener(listener_);
    }
    switcher_->Close();
}

bool PulseDeviceMonitor::Init() {
    try {
        connection_ = PulseConnection::Shared();
        PulseConnection::Lock lock(*connection_);
        if (const int error =
                connection_->Connect(PulseConnection::Clock::now() + PulseConnection::kTimeout)) {
            ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
                << L"PulseDeviceMonitor::Init: no sound server: "
                << PulseConnection::ErrorText(error);
            return false;
        }
        ThreadSwitcher* switcher = switcher_.get();
        listener_ = connection_->AddListener([this, switcher](const PulseConnection::Event& event) {
            if (ChangesLists(event)) switcher->Post([this] { MarkStale(); });
        });
    } catch (const std::exception& e) {
        ORLISK_LOG(g_audioChannel, orlisk::sev::warning)
            << L"PulseDeviceMonitor::Init: " << e.what();
        return false;
    }
    Refresh();
    return true;
}

DeviceList PulseDeviceMonitor::GetDevices(bool output) {
    std::lock_guard lock(mutex_);
    if (stale_) RefreshLocked();
    return output ? output_ : input_;
}

void PulseDeviceMonitor::Refresh() {
    std::lock_guard lock(mutex_);
    RefreshLocked();
}

// A failed enumeration leaves the lists as they were and the cache stale: with the server gone
// no event would ever mark it again, so the next request tries afresh.
void PulseDeviceMonitor::RefreshLocked() {
    stale_ = true;
    output_ = PulseGetSoundDeviceNames(true);
    input_ = PulseGetSoundDeviceNames(false);
    stale_ = false;
}

void PulseDeviceMonitor::MarkStale() {
    std::lock_guard lock(mutex_);
    stale_ = true;
}

}  // namespace wave
