#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/childprocess.h"

namespace testsupport {

// What the lab's kamailio servers share: a script written from a template whose @NAME@ marks are
// filled in, and kamailio run from it in the foreground in a private folder. `owner` names the
// server in the errors. Owned by that server, on the test's main thread.
class KamailioProcess {
public:
    KamailioProcess(std::string owner, std::filesystem::path dir);

    // Names go into scripts, databases and command lines, so only plain ones
    // ([A-Za-z0-9._-]+) are accepted; throws std::runtime_error otherwise.
    void RequirePlainName(const std::string& what, const std::string& name) const;
    // Writes `content` to `file`; throws std::runtime_error when it cannot.
    void WriteFile(const std::filesystem::path& file, const std::string& content) const;
    // Writes the folder's kamailio.cfg: the head every lab script shares, then `globals`, then
    // the modules every lab script loads, then `script`; each mark replaced by its value. The head
    // keeps kamailio small and in the foreground, names @DOMAIN@ and 127.0.0.1:@TCP_PORT@ as its
    // own, listens there on TCP and serves the control socket that Start waits for in @DIR@.
    void WriteScript(std::string_view globals, std::string_view script,
                     std::initializer_list<std::pair<const char*, std::string>> marks) const;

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
