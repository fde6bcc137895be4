#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <vector>

#include "support/freeport.h"

namespace testsupport {
namespace {

// Test processes run side by side and start their peers seconds after taking a port: no port may
// go to two of them in that time, though none is bound yet.
TEST(FreeLoopbackPortTest, ProcessesTakingPortsAtOnceNeverShareOne) {
    constexpr int kProcesses = 4;
    constexpr int kPortsEach = 100;
    // Children share the parent's place in the walk over the ports, so they all try the same
    // candidates in the same order.
    FreeLoopbackPort();
    std::vector<int> readers;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            for (int n = 0; n < kPortsEach; ++n) {
                const std::uint16_t port = FreeLoopbackPort();
                if (write(fds[1], &port, sizeof port) != sizeof port) _exit(2);
            }
            _exit(0);
        }
        close(fds[1]);
        readers.push_back(fds[0]);
        children.push_back(child);
    }
    std::multiset<std::uint16_t> ports;
    for (int reader : readers) {
        std::uint16_t port = 0;
        while (read(reader, &port, sizeof port) == sizeof port) ports.insert(port);
        close(reader);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(ports.size(), static_cast<std::size_t>(kProcesses * kPortsEach));
    for (std::uint16_t port : std::set<std::uint16_t>(ports.begin(), ports.end()))
        EXPECT_EQ(ports.count(port), 1u) << "port " << port << " went to two processes";
}

}  // namespace
}  // namespace testsupport
