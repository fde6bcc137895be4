/*
 * Turns logind's sleep and shutdown signals and SIGTERM into three listener signals. The
 * constructor starts watching SIGTERM at once and sets a timer whose callback later opens the
 * logind watch. Callbacks from either source run no listener themselves: they post a lambda
 * through the switcher, and that lambda emits the signal and then either releases the inhibitor or
 * finishes the termination. The lambdas hold raw pointers to Impl, so the sources must be gone
 * before it is freed.
 */
#include "platform/linux/powermonitor.h"

#include <boost/signals2/signal.hpp>
#include <stdexcept>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/busmodule.h"
#include "platform/ibusmodule.h"
#include "platform/ieventloop.h"
#include "platform/linux/systembus.h"
#include "platform/linux/terminationsignalwatcher.h"
#include "platform/threadswitcher.h"

namespace {

orlisk::LogChannel g_powerMonitorChannel(L"engine");

using Signal = boost::signals2::signal<void()>;

// The caller must keep the result: when the last copy goes, the scoped connection disconnects the
// handler.
IPowerMonitor::Connection Connect(Signal& signal, std::function<void()> handler) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(handler)));
}

}  // namespace

struct PowerMonitor::Impl {
    Signal suspend;
    Signal resume;
    Signal queryEndSession;
    ThreadSwitcher switcher;

    orlisk::IEventLoop& loop = orlisk::IEventLoop::CurrentFor("PowerMonitor");
    // Zero means that no timer is pending and the destructor has nothing to stop.
    orlisk::IEventLoop::TimerId watchTimer = 0;
    std::unique_ptr<orlisk::ILogindWatch> logind;
    std::unique_ptr<TerminationSignalWatcher> termination;
    // Set by a listener that ends the program itself (GUI thread).
    bool terminationPostponed = false;

    void WatchLogind();
    // Bus thread: hands over to the GUI thread, which lets the system go on after the listeners.
    void OnPrepareForSleep(bool start);
    void OnPrepareForShutdown(bool start);
};

void PowerMonitor::Impl::WatchLogind() {
    // The timer has fired by now; clearing the id first covers the early returns below as well, so
    // the destructor never stops a finished timer.
    watchTimer = 0;
    if (!orlisk::SystemBusMayAnswer()) {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
            << L"PowerMonitor, no system bus, sleep and shutdown go unnoticed";
        return;
    }
    const orlisk::IBusModule* bus = orlisk::BusModule();
    if (bus == nullptr) {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
            << L"PowerMonitor, no bus module, sleep and shutdown go unnoticed";
        return;
    }
    try {
        // When this throws, logind stays null, which IsWatchingLogind reports and the posted
        // lambdas check for.
        logind = bus->WatchLogind({
            [this](bool start) { OnPrepareForSleep(start); },
            [this](bool start) { OnPrepareForShutdown(start); },
            [](const std::string& text) {
                ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
                    << L"PowerMonitor, " << text;
            },
        });
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::warning)
            << L"PowerMonitor, no logind, sleep and shutdown go unnoticed: " << e.what();
    }
}

void PowerMonitor::Impl::OnPrepareForSleep(bool start) {
    if (start) {
        switcher.Post([this] {
            ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
                << L"PowerMonitor, the computer is going to sleep";
            suspend();
            // Emitting a signal returns only after its handlers have run, so the lock is let go
            // after their work. Released earlier, the computer could fall asleep in the middle of
            // it.
            if (logind) logind->ReleaseInhibitor();
        });
        return;
    }
    switcher.Post([this] {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
            << L"PowerMonitor, the computer has woken up";
        resume();
    });
}

void PowerMonitor::Impl::OnPrepareForShutdown(bool start) {
    if (!start) return;
    switcher.Post([this] {
        ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
            << L"PowerMonitor, the system is shutting down";
        // SIGTERM emits this same signal. If a shutdown is announced by logind and SIGTERM
        // follows, the handlers run twice, so they must bear a second call.
        queryEndSession();
        if (logind) logind->ReleaseInhibitor();
    });
}

PowerMonitor::PowerMonitor() : impl_(std::make_unique<Impl>()) {
    impl_->watchTimer = impl_->loop.StartTimer(
        std::chrono::duration_cast<std::chrono::milliseconds>(kLogindWatchDelay), false,
        [impl = impl_.get()] { impl->WatchLogind(); });
    impl_->termination = std::make_unique<TerminationSignalWatcher>([impl = impl_.get()] {
        impl->switcher.Post([impl] {
            ORLISK_LOG(g_powerMonitorChannel, orlisk::sev::info)
                << L"PowerMonitor, asked to terminate";
            // Cleared before the listeners run, so that a postponement left from an earlier
            // SIGTERM does not count for this one.
            impl->terminationPostponed = false;
            impl->queryEndSession();
            // When postponed, the handler stays installed, and a further SIGTERM asks the
            // listeners again.
            if (!impl->terminationPostponed) impl->termination->Finish();
        });
    });
}

PowerMonitor::~PowerMonitor() {
    // Whatever can post goes first: the timer, the signal watcher (whose thread is joined) and the
    // logind watch. Only then is the switcher closed.
    if (impl_->watchTimer != 0) impl_->loop.StopTimer(impl_->watchTimer);
    impl_->termination.reset();
    impl_->logind.reset();
    impl_->switcher.Close();
}

IPowerMonitor::Connection PowerMonitor::ConnectOnSuspend(std::function<void()> handler) {
    return Connect(impl_->suspend, std::move(handler));
}

IPowerMonitor::Connection PowerMonitor::ConnectOnResume(std::function<void()> handler) {
    return Connect(impl_->resume, std::move(handler));
}

// Counts only when called from a listener while SIGTERM is being handled; the logind shutdown path
// does not read the flag.
void PowerMonitor::PostponeTermination() { impl_->terminationPostponed = true; }

IPowerMonitor::Connection PowerMonitor::ConnectOnQueryEndSession(std::function<void()> handler) {
    return Connect(impl_->queryEndSession, std::move(handler));
}

bool PowerMonitor::IsWatchingLogind() const { return impl_->logind != nullptr; }

std::unique_ptr<IPowerMonitor> CreatePowerMonitor() { return std::make_unique<PowerMonitor>(); }

std::unique_ptr<IPowerMonitor> IPowerMonitor::Create() { return CreatePowerMonitor(); }
