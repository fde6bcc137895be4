#include "platform/linux/powermonitor.h"

#include <sdbus-c++/sdbus-c++.h>

#include <boost/signals2/signal.hpp>
#include <mutex>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/busloopthread.h"
#include "platform/linux/terminationsignalwatcher.h"
#include "platform/threadswitcher.h"

namespace {

orlisk::LogChannel g_powerMonitorChannel(L"engine");

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

using Signal = boost::signals2::signal<void()>;

IPowerMonitor::Connection Connect(Signal& signal, std::function<void()> handler) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(handler)));
}

}  // namespace

struct PowerMonitor::Impl {
    Signal suspend;
    Signal resume;
    Signal queryEndSession;
    ThreadSwitcher switcher;

    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<orlisk::BusLoopThread> busLoop;
    std::unique_ptr<sdbus::IProxy> logind;
    std::mutex inhibitorMutex;
    sdbus::UnixFd inhibitor;
    std::unique_ptr<TerminationSignalWatcher> termination;
    // Set by a listener that ends the program itself (GUI thread).
    bool terminationPostponed = false;

    void WatchLogind();
    // D-Bus thread (or construction): holds back sleep and shutdown until we let go. Without the
    // lock (logind refused it) the signals still come, only the system may not wait for us.
    void TakeInhibitor();
    // GUI thread, after the listeners: the system may go on.
    void ReleaseInhibitor();
    void OnPrepareForSleep(bool start);
    void OnPrepareForShutdown(bool start);
};

void PowerMonitor::Impl::WatchLogind() {
    try {
        bus = sdbus::createSystemBusConnection();
        logind = sdbus::createProxy(*bus, kLogind, kManagerPath);
        logind->uponSignal("PrepareForSleep")
            .onInterface(kManagerInterface)
            .call([this](bool start) { OnPrepareForSleep(start); });
        logind->uponSignal("PrepareForShutdown")
            .onInterface(kManagerInterface)
            .call([this](bool start) { OnPrepareForShutdown(start); });
        logind->finishRegistration();
        TakeInhibitor();
        busLoop = std::make_unique<orlisk::BusLoopThread>(*bus, "LogindBus");
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
            << L"PowerMonitor, no logind, sleep and shutdown go unnoticed: " << e.getMessage();
        logind.reset();
        bus.reset();
    }
}

void PowerMonitor::Impl::TakeInhibitor() {
    sdbus::UnixFd fd;
    try {
        logind->callMethod("Inhibit")
            .onInterface(kManagerInterface)
            .withArguments("sleep:shutdown", "Dialcraft",
                           "Signing out before the computer sleeps or shuts down", "delay")
            .storeResultsTo(fd);
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
            << L"PowerMonitor, no inhibitor lock: " << e.getMessage();
        return;
    }
    std::lock_guard lock(inhibitorMutex);
    inhibitor = std::move(fd);
}

void PowerMonitor::Impl::ReleaseInhibitor() {
    std::lock_guard lock(inhibitorMutex);
    inhibitor.reset();
}

void PowerMonitor::Impl::OnPrepareForSleep(bool start) {
    if (start) {
        switcher.Post([this] {
            ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
                << L"PowerMonitor, the computer is going to sleep";
            suspend();
            ReleaseInhibitor();
        });
        return;
    }
    TakeInhibitor();
    switcher.Post([this] {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
            << L"PowerMonitor, the computer has woken up";
        resume();
    });
}

void PowerMonitor::Impl::OnPrepareForShutdown(bool start) {
    if (!start) {
        // The shutdown was cancelled: be ready for the next one.
        TakeInhibitor();
        return;
    }
    switcher.Post([this] {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
            << L"PowerMonitor, the system is shutting down";
        queryEndSession();
        ReleaseInhibitor();
    });
}

PowerMonitor::PowerMonitor() : impl_(std::make_unique<Impl>()) {
    impl_->WatchLogind();
    impl_->termination = std::make_unique<TerminationSignalWatcher>([impl = impl_.get()] {
        impl->switcher.Post([impl] {
            ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
                << L"PowerMonitor, asked to terminate";
            impl->terminationPostponed = false;
            impl->queryEndSession();
            if (!impl->terminationPostponed) impl->termination->Finish();
        });
    });
}

PowerMonitor::~PowerMonitor() {
    impl_->termination.reset();
    impl_->busLoop.reset();
    impl_->switcher.Close();
    impl_->logind.reset();
    impl_->bus.reset();
}

IPowerMonitor::Connection PowerMonitor::ConnectOnSuspend(std::function<void()> handler) {
    return Connect(impl_->suspend, std::move(handler));
}

IPowerMonitor::Connection PowerMonitor::ConnectOnResume(std::function<void()> handler) {
    return Connect(impl_->resume, std::move(handler));
}

void PowerMonitor::PostponeTermination() { impl_->terminationPostponed = true; }

IPowerMonitor::Connection PowerMonitor::ConnectOnQueryEndSession(std::function<void()> handler) {
    return Connect(impl_->queryEndSession, std::move(handler));
}

bool PowerMonitor::IsWatchingLogind() const { return impl_->logind != nullptr; }

std::unique_ptr<IPowerMonitor> CreatePowerMonitor() { return std::make_unique<PowerMonitor>(); }

std::unique_ptr<IPowerMonitor> IPowerMonitor::Create() { return CreatePowerMonitor(); }
