/*
 * Checks how links, files and mail addresses are handed to the desktop's opener, and how the
 * module folder and the system's name are found. For the opener, a small script takes its place
 * and sends its arguments through a FIFO, from which the fixture reads one line per run. The
 * module and version tests compare against independent sources: /proc, the C library already
 * loaded, and the shell's own reading of os-release.
 */
#include "platform/platformutils.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Puts a stand-in xdg-open first in PATH; it writes the argument it got into a FIFO that the
// test reads with a deadline.
class FakeOpener : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedEnv env;
    fs::path fifo = dir.Path() / "opened";
    int fifoFd = -1;

    void SetUp() override {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A blocking open would wait here for a writer that does not exist yet. Holding the read
        // end open also lets the script open the FIFO without waiting for a reader.
        fifoFd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fifoFd, 0);
        const fs::path script = dir.Path() / "xdg-open";
        // The newline at the end of the script's output is what NextOpened takes as the end of a
        // message.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" > '" << fifo.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        env.Set("PATH", dir.Path().string() + ":/usr/bin:/bin");
    }
    void TearDown() override { close(fifoFd); }

    // The argument line of the next opener run, or "" when none arrives in time.
    std::string NextOpened() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd p{fifoFd, POLLIN, 0};
            // Short waits of 100 ms let the loop look at its ten-second deadline again and again.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            // A read of 0 means that no writer has the FIFO open. It is not treated as the end,
            // since the next opener run may still be starting.
            const ssize_t n = read(fifoFd, buffer, sizeof buffer);
            if (n > 0) line.append(buffer, static_cast<std::size_t>(n));
        }
        // If time runs out in the middle of a line, find gives npos and substr returns whatever
        // arrived.
        return line.empty() ? line : line.substr(0, line.find('\n'));
    }
};

TEST_F(FakeOpener, OpensFilesAndLinksWithTheDesktopOpener) {
    ASSERT_TRUE(ShellOpen(L"https://example.org/a b?x=1"));
    EXPECT_EQ(NextOpened(), "https://example.org/a b?x=1");
    ASSERT_TRUE(ShellOpenFile(L"/tmp/r\u00e9sum\u00e9.pdf"));
    // Each accented letter of the wide path must reach the opener as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(NextOpened(), "/tmp/r\xc3\xa9sum\xc3\xa9.pdf");
}

TEST_F(FakeOpener, MailtoPrefixIsAddedUnlessPresentCaseSensitively) {
    const struct {
        std::wstring given;
        std::string opened;
    } cases[] = {
        {L"alice@example.org", "mailto:alice@example.org"},
        {L"mailto:bob@example.org?subject=Hi", "mailto:bob@example.org?subject=Hi"},
        {L"MAILTO:carol@example.org", "mailto:MAILTO:carol@example.org"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenMailto(c.given));
        EXPECT_EQ(NextOpened(), c.opened);
    }
}

TEST_F(FakeOpener, RefusesTextThatTheOpenerWouldTakeForAnOption) {
    EXPECT_FALSE(ShellOpen(L"--help"));
    EXPECT_FALSE(ShellOpenFile(L""));
}

TEST(ShellOpen, FailsWhenNoOpenerIsInstalled) {
    testsupport::TempDir empty;
    testsupport::ScopedEnv env;
    env.Set("PATH", empty.Path().string());
    EXPECT_FALSE(ShellOpen(L"https://example.org"));
}

TEST(ModulePath, NamesTheFolderOfTheExecutableAndOfALoadedLibrary) {
    std::wstring folder = L"unchanged";
    ASSERT_TRUE(GetModulePath(folder));
    EXPECT_EQ(fs::path(folder), fs::read_symlink("/proc/self/exe").parent_path());

    // RTLD_NOLOAD yields a handle only if the library is already in the process. It still takes a
    // reference, which the dlclose below gives back.
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    ASSERT_TRUE(GetModulePath(folder, libc));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "libc.so.6"));
    dlclose(libc);
}

TEST(VersionName, ReadsOsReleaseAsTheShellWould) {
    if (!fs::exists("/etc/os-release")) GTEST_SKIP() << "no /etc/os-release";
    // Sourcing the file leaves quotes and escapes to the shell. NAME steps in when PRETTY_NAME is
    // unset or empty.
    FILE* shell = popen(". /etc/os-release; printf %s \"${PRETTY_NAME:-$NAME}\"", "r");
    ASSERT_NE(shell, nullptr);
    char buffer[256] = {};
    const std::size_t n = fread(buffer, 1, sizeof buffer - 1, shell);
    pclose(shell);
    const std::string expected(buffer, n);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(GetWindowsVersionName(), std::wstring(expected.begin(), expected.end()));
}

}  // namespace
