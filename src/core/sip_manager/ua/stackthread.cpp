#include "sip_manager/ua/stackthread.h"

#include <algorithm>
#include <atomic>

#include "orliskutils/catchall.h"
#include "orliskutils/jobqueue.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/forcedumshutdownhandler.h"
#include "sipstack/dns/dnsstub.h"
#include "sipstack/transport/fdpollgrp.h"
#include "sipstack/transport/selectinterruptor.h"
#include "sipstack/transport/sipstack.h"
#include "sipstack/transport/stackloop.h"
#include "sipstack/transport/tcpbasetransport.h"

namespace {

orlisk::LogChannel g_stackThreadChannel(L"sipmanager");

struct KindInfo {
    sip::TransportType type;
    sip::IpVersion version;
    int portOffset;
    const char* added;
    const char* failed;
};

constexpr KindInfo kKinds[StackThread::KindCount] = {
    {sip::TransportType::TCP, sip::IpVersion::V4, 0,
     "StackThread::EnableRequiredTransportsImpl. Added TCP transport (IPv4), port=",
     "StackThread::EnableRequiredTransportsImpl. Failed to add TCP transport (IPv4)!"},
    {sip::TransportType::TLS, sip::IpVersion::V4, 1,
     "StackThread::EnableRequiredTransportsImpl. Added TLS transport (IPv4), port=",
     "StackThread::EnableRequiredTransportsImpl. Failed to add TLS transport (IPv4)!"},
    {sip::TransportType::TCP, sip::IpVersion::V6, 0,
     "StackThread::EnableRequiredTransportsImpl. Added TCP transport (IPv6), port=",
     "StackThread::EnableRequiredTransportsImpl. Failed to add TCP transport (IPv6)!"},
    {sip::TransportType::TLS, sip::IpVersion::V6, 1,
     "StackThread::EnableRequiredTransportsImpl. Added TLS transport (IPv6), port=",
     "StackThread::EnableRequiredTransportsImpl. Failed to add TLS transport (IPv6)!"},
};

constexpr int kPortLimit = 65535;

}  // namespace

struct StackThread::Core {
    std::shared_ptr<sip::SipStack> stack;
    std::shared_ptr<sip::DumForcedShutdown> dum;
    std::shared_ptr<sip::SelectInterruptor> interruptor;
    // Written on the GUI thread before the thread runs; read by the thread's jobs.
    std::array<sip::TcpBaseTransport*, KindCount> transports{};
    orlisk::JobQueue jobs;
    std::atomic<bool> stopped{false};
    // Made when the owner lets go of the thread.
    std::unique_ptr<ForceDumShutdownHandler> dumShutdown;

    void post(std::function<void()> job) {
        jobs.Post(std::move(job));
        interruptor->interrupt();
    }
    void stop() {
        stopped.store(true);
        interruptor->interrupt();
    }
    void run();
};

StackThread::StackThread(std::shared_ptr<sip::SipStack> stack,
                         std::shared_ptr<sip::DumForcedShutdown> dum,
                         std::shared_ptr<sip::SelectInterruptor> interruptor)
    : mCore(std::make_shared<Core>()) {
    mCore->stack = std::move(stack);
    mCore->dum = std::move(dum);
    mCore->interruptor = std::move(interruptor);
}

StackThread::~StackThread() {
    if (!isRunning()) {
        return;
    }
    Core* core = mCore.get();
    core->dumShutdown = std::make_unique<ForceDumShutdownHandler>(
        *core->dum, [core](std::function<void()> job) { core->post(std::move(job)); },
        [core] { core->stop(); });
    if (!join(kJoinLimit)) {
        ORLISK_LOG(g_stackThreadChannel, orlisk::sev::error)
            << "StackThread: the stack thread did not end within " << kJoinLimit.count()
            << " ms; left running";
        detach();
    }
}

void StackThread::shutdown() {
    ThreadIf::shutdown();
    mCore->stop();
}

void StackThread::EnableRequiredTransports(int basePort) {
    for (int kind = 0; kind < KindCount; ++kind) {
        if (mPorts[kind] == 0) {
            AddTransport(static_cast<Kind>(kind), basePort + kKinds[kind].portOffset);
        }
    }
}

void StackThread::AddTransport(Kind kind, int firstPort) {
    const KindInfo& info = kKinds[kind];
    for (int port = firstPort; port < kPortLimit; port += 2) {
        try {
            mCore->transports[kind] =
                mCore->stack->addTransport(info.type, port, info.version, sip::SipStack::kNoBind);
        } catch (...) {
            continue;
        }
        mPorts[kind] = static_cast<std::uint16_t>(port);
        ORLISK_LOG(g_stackThreadChannel, orlisk::sev::info) << info.added << port;
        return;
    }
    ORLISK_LOG(g_stackThreadChannel, orlisk::sev::error) << info.failed;
}

void StackThread::PostJob(std::function<void()> job) { mCore->post(std::move(job)); }

void StackThread::CloseConnections() {
    // Through the stack loop, in line with the messages already handed to it: a request sent
    // before the close leaves before the connections go, one sent after it opens a new one.
    mCore->stack->getLoop().GetHandle()->Post([weak = std::weak_ptr<Core>(mCore)] {
        const auto core = weak.lock();
        if (!core) return;
        for (sip::TcpBaseTransport* transport : core->transports) {
            if (transport != nullptr) {
                // Every connection not used within the last millisecond: in effect, all of them.
                transport->getConnectionManager().gc(std::chrono::milliseconds(1), 0);
            }
        }
    });
    mCore->interruptor->interrupt();
}

void StackThread::InitDnsResolver() {
    PostJob([core = mCore.get()] { core->stack->getDnsStub().reloadDnsServers(); });
}

void StackThread::ReloadTrust() {
    // Through the stack loop, as CloseConnections: a request sent right after this connects with
    // the new trust.
    mCore->stack->getLoop().GetHandle()->Post([weak = std::weak_ptr<Core>(mCore)] {
        if (const auto core = weak.lock()) core->stack->reloadTrust();
    });
    mCore->interruptor->interrupt();
}

unsigned StackThread::WaitTime(unsigned timeTillNextProcessMs) {
    return std::min(timeTillNextProcessMs, kMaxWaitMs);
}

void StackThread::thread() {
    // From here on only the thread's own reference is used: this object may go first.
    const std::shared_ptr<Core> core = mCore;
    core->run();
}

void StackThread::Core::run() {
    sip::StackLoop::Binding loop(stack->getLoop());
    ORLISK_LOG(g_stackThreadChannel, orlisk::sev::info) << "Starting stack thread";
    const auto handle = stack->getPollGrp().addPollItem(*interruptor);
    while (!stopped.load()) {
        try {
            const unsigned wait = WaitTime(stack->getTimeTillNextProcessMS());
            stack->getPollGrp().waitAndProcess(std::chrono::milliseconds(wait));
            stack->processTimers();
        }
        ORLISK_CATCH_ALL
        jobs.ProcessPending();
    }
    stack->getPollGrp().delPollItem(handle);
    ORLISK_LOG(g_stackThreadChannel, orlisk::sev::info) << "Shutting down stack thread";
    stack->shutdown();
}
