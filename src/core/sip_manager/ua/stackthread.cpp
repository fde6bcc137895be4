#include "sip_manager/ua/stackthread.h"

#include <algorithm>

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

orlisk::LogChannel channel(L"sipmanager");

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

StackThread::StackThread(sip::SipStack& stack, sip::DumForcedShutdown& dum,
                         sip::SelectInterruptor& interruptor)
    : mStack(stack),
      mDum(dum),
      mInterruptor(interruptor),
      mJobs(std::make_unique<orlisk::JobQueue>()) {}

StackThread::~StackThread() {
    if (isRunning()) {
        ForceDumShutdownHandler handler(*this, mDum);
        if (!join(kJoinLimit)) {
            ORLISK_LOG(channel, orlisk::sev::error)
                << "StackThread: the stack thread did not end within " << kJoinLimit.count()
                << " ms; left running";
            // The handler and the queue go with this frame: nothing more may run from them.
            mJobs->Stop();
            detach();
        }
    }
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
            mTransports[kind] =
                mStack.addTransport(info.type, port, info.version, sip::SipStack::kNoBind);
        } catch (...) {
            continue;
        }
        mPorts[kind] = static_cast<std::uint16_t>(port);
        ORLISK_LOG(channel, orlisk::sev::info) << info.added << port;
        return;
    }
    ORLISK_LOG(channel, orlisk::sev::error) << info.failed;
}

void StackThread::PostJob(std::function<void()> job) {
    mJobs->Post(std::move(job));
    mInterruptor.interrupt();
}

void StackThread::CloseConnections() {
    PostJob([this] {
        for (sip::TcpBaseTransport* transport : mTransports) {
            if (transport != nullptr) {
                // Every connection not used within the last millisecond: in effect, all of them.
                transport->getConnectionManager().gc(std::chrono::milliseconds(1), 0);
            }
        }
    });
}

void StackThread::InitDnsResolver() {
    PostJob([this] { mStack.getDnsStub().reloadDnsServers(); });
}

unsigned StackThread::WaitTime(unsigned timeTillNextProcessMs) {
    return std::min(timeTillNextProcessMs, kMaxWaitMs);
}

void StackThread::thread() {
    sip::StackLoop::Binding loop(mStack.getLoop());
    ORLISK_LOG(channel, orlisk::sev::info) << "Starting stack thread";
    const auto handle = mStack.getPollGrp().addPollItem(mInterruptor);
    while (!isShutdown()) {
        try {
            const unsigned wait = WaitTime(mStack.getTimeTillNextProcessMS());
            mStack.getPollGrp().waitAndProcess(std::chrono::milliseconds(wait));
            mStack.processTimers();
        }
        ORLISK_CATCH_ALL
        mJobs->ProcessPending();
    }
    mStack.getPollGrp().delPollItem(handle);
    ORLISK_LOG(channel, orlisk::sev::info) << "Shutting down stack thread";
    mStack.shutdown();
}
