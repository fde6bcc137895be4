#include "support/kamailioprocess.h"

#include <algorithm>

#include "kamailioscript.h"
#include "loopbackport.h"
#include "support/waituntil.h"

namespace testsupport {

KamailioProcess::KamailioProcess(std::string owner, std::filesystem::path dir)
    : owner_(std::move(owner)), dir_(std::move(dir)) {}

void KamailioProcess::RequirePlainName(const std::string& what, const std::string& name) const {
    labserver::RequirePlainKamailioName(owner_, what, name);
}

bool KamailioProcess::Start(std::initializer_list<std::uint16_t> ports,
                            std::chrono::milliseconds timeout, int sharedMemoryMb) {
    const auto config = (dir_ / "kamailio.cfg").string();
    std::filesystem::remove(dir_ / "run" / "ctl.sock");
    // -DD -E: stay in the foreground and log to stderr; -Y: a private runtime folder.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"kamailio", "-f", config, "-DD", "-E", "-Y", (dir_ / "run").string(), "-m",
                 std::to_string(sharedMemoryMb), "-M", "8"},
        .workingDirectory = dir_,
        .logFile = dir_ / "kamailio.log"});
    const bool ready = WaitUntil(
        [&] {
            return !process_->IsRunning() ||
                   (std::filesystem::exists(dir_ / "run" / "ctl.sock") &&
                    std::all_of(ports.begin(), ports.end(), labserver::AcceptsOnLoopback));
        },
        timeout);
    if (ready && process_->IsRunning()) return true;
    process_->Terminate();
    return false;
}

}  // namespace testsupport
