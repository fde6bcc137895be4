#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "support/childprocess.h"

namespace testsupport {

// What the lab's kamailio servers share: kamailio run in the foreground in a private folder from
// the kamailio.cfg the lab's writer put there. `owner` names the server in the errors. Owned by
// that server, on the test's main thread.
class KamailioProcess {
public:
    KamailioProcess(std::string owner, std::filesystem::path dir);

    // Names go into scripts, databases and command lines, so only plain ones
    // ([A-Za-z0-9._-]+) are accepted; throws std::runtime_error otherwise.
    void RequirePlainName(const std::string& what, const std::string& name) const;
    // Starts kamailio on kamailio.cfg, its runtime folder "run" in the folder; true once its
    // control socket exists and each of `ports` accepts TCP connections on 127.0.0.1. Otherwise,
    // when kamailio ends or `timeout` passes, it is ended and the result is false; Process() then
    // holds it for its log. `sharedMemoryMb` sizes its shared memory, where its transactions
    // live.
    bool Start(std::initializer_list<std::uint16_t> ports, std::chrono::milliseconds timeout,
               int sharedMemoryMb = 64);

    ChildProcess& Process() const { return *process_; }

private:
    std::string owner_;
    std::filesystem::path dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace testsupport
