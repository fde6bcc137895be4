#include "support/tsharkcapture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/loopbackaddress.h"
#include "support/readfile.h"
#include "support/waituntil.h"

namespace testsupport {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> StartTsharkCapture(const std::filesystem::path& dir,
                                                 const std::string& filter,
                                                 const std::filesystem::path& capture) {
    auto tshark = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"tshark", "-n", "-i", "lo", "-f", filter, "-w", capture.string()},
        .workingDirectory = dir,
        .logFile = dir / "tshark.log"});
    const bool capturing = WaitUntil(
        [&] { return ReadFile(tshark->LogFile()).find("Capturing on") != std::string::npos; },
        60s);  // tshark loads its dissectors first: slow on a busy machine
    EXPECT_TRUE(capturing) << tshark->LogTail();
    return capturing ? std::move(tshark) : nullptr;
}

bool WaitForTsharkCapture(const std::filesystem::path& capture, std::uint16_t port) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = LoopbackAddress(port);
    const bool seen = WaitUntil(
        [&] {
            sendto(probe, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            const auto read =
                RunCommand({"tshark", "-n", "-r", capture.string()}, {.timeout = 60s});
            return !read.output.empty();
        },
        60s, 500ms);
    close(probe);
    return seen;
}

CommandResult TsharkFields(const std::filesystem::path& capture,
                           const std::vector<std::string>& decodeAs,
                           const std::vector<std::string>& fields) {
    std::vector<std::string> argv = {"tshark", "-n", "-r", capture.string()};
    for (const std::string& rule : decodeAs) argv.insert(argv.end(), {"-d", rule});
    argv.insert(argv.end(), {"-T", "fields", "-E", "separator=;"});
    for (const std::string& field : fields) argv.insert(argv.end(), {"-e", field});
    return RunCommand(argv, {.timeout = 60s});
}

}  // namespace testsupport
