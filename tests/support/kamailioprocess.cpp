#include "support/kamailioprocess.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "kamailioscript.h"
#include "loopbackport.h"
#include "support/waituntil.h"

namespace testsupport {

KamailioProcess::KamailioProcess(std::string owner, std::filesystem::path dir)
    : owner_(std::move(owner)), dir_(std::move(dir)) {}

void KamailioProcess::RequirePlainName(const std::string& what, const std::string& name) const {
    labserver::RequirePlainKamailioName(owner_, what, name);
}

void KamailioProcess::WriteFile(const std::filesystem::path& file,
                                const std::string& content) const {
    std::ofstream out(file, std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error(owner_ + ": cannot write " + file.string());
}

void KamailioProcess::WriteScript(
    std::string_view globals, std::string_view script,
    std::initializer_list<std::pair<const char*, std::string>> marks) const {
    WriteFile(dir_ / "kamailio.cfg", labserver::ComposeKamailioScript(globals, script, marks));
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
