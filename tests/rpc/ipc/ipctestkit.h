#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace rpctest {

// A channel name no other test (or test run) uses.
std::string UniqueChannel();

// The objects in the shared-memory directory whose names hold `part` (semaphores with their
// "sem." prefix).
std::vector<std::filesystem::path> SharedObjects(const std::string& part);

// The ipcpeer helper as a child process of the test; it reports its steps as lines.
class IpcPeer {
public:
    // `prefix` goes before the helper's path (to run it as another user).
    explicit IpcPeer(const std::vector<std::string>& args,
                     const std::vector<std::string>& prefix = {});

    // The next reported line; fails the test (and returns "") when none comes within 20 s.
    std::string Line();
    void Kill();
    testsupport::ChildProcess& Process() { return *process_; }

private:
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

// A file whose creation lets a peer's "gate" step pass.
class Gate {
public:
    std::string Path() const { return (dir_.Path() / "gate").string(); }
    void Open() const;

private:
    testsupport::TempDir dir_;
};

}  // namespace rpctest
