#include "dnsmasq.h"

#include <chrono>

#include "support/freeport.h"
#include "support/waituntil.h"

namespace sipstacktest {

Dnsmasq::Dnsmasq(const std::vector<std::string>& records)
    : mPort(testsupport::FreeLoopbackPort(testsupport::PortKind::Udp)) {
    std::vector<std::string> argv = {"dnsmasq",
                                     "--no-daemon",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--bind-interfaces",
                                     "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(mPort),
                                     "--local=/test/",
                                     "--log-queries"};
    argv.insert(argv.end(), records.begin(), records.end());
    mProcess = std::make_unique<testsupport::ChildProcess>(
        testsupport::ChildProcess::Options{.argv = argv, .logFile = mDir.Path() / "dnsmasq.log"});
    const bool started = testsupport::WaitUntil(
        [this] { return mProcess->LogTail().find("started, version") != std::string::npos; },
        std::chrono::seconds(10));
    if (!started) {
        mProcess->Fail("dnsmasq did not start");
    }
}

std::string Dnsmasq::server() const { return "127.0.0.1:" + std::to_string(mPort); }

}  // namespace sipstacktest
