/*
 * Runs the far end of a shared-memory channel in a child process and steers it from a test. The
 * helper's reports arrive line by line on descriptor 3, and a Gate is a file the test creates once
 * a held-back step may go on. Process id and counter keep names apart.
 */
#include "ipctestkit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace rpctest {

using namespace std::chrono_literals;

std::string UniqueChannel() {
    static std::atomic<int> next{0};
    return "ipctest-" + std::to_string(getpid()) + "-" + std::to_string(++next);
}

std::vector<std::filesystem::path> SharedObjects(const std::string& part) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        if (entry.path().filename().string().find(part) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

IpcPeer::IpcPeer(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(DIALCRAFT_IPC_PEER);
    argv.insert(argv.end(), args.begin(), args.end());
    // dir_ is declared before process_, so the log's directory outlives the child object that uses
    // it.
    process_ = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = argv, .logFile = dir_.Path() / "peer.log", .lineFd = 3});
}

std::string IpcPeer::Line() {
    auto line = process_->ReadLine(20s);
    if (!line) {
        ADD_FAILURE() << "the peer reported nothing; its log:\n" << process_->LogTail();
        return "";
    }
    return *line;
}

void IpcPeer::Kill() {
    kill(process_->Pid(), SIGKILL);
    process_->Wait(10s);
}

void Gate::Open() const { std::ofstream(Path()) << "open"; }

}  // namespace rpctest
