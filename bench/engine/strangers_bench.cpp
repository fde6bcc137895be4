// How long a client with the user's key waits for the local web server while strangers hold its
// connections: 500 sockets that each trickle a request head one byte a second and come back
// whenever they are closed (bench/engine/strangerswarm.py). Five keyed requests, one after the
// other, each timed from connect to the first byte of the answer (at most 60 s); the median
// and the longest are printed, beside the same request with no strangers. What placing each
// connection by its peer process costs: the mean of 200 keyed requests one after another with
// no strangers, and the server's processor time while the strangers come and go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/webserver/httpserver.h"
#include "platform/linux/glibeventloop.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStrangers = 500;
constexpr int kRequests = 5;
constexpr auto kLongest = 60s;

// Seconds from connect to the answer's first byte; the bound when none came within it. The
// connect is part of the wait: with the server's queue full it waits in the listen backlog.
double KeyedRequest(std::uint16_t port, const std::string& key) {
    const auto start = Clock::now();
    const auto left = [&] {
        return static_cast<int>(std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(kLongest - (Clock::now() - start))
                .count()));
    };
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double waited = std::chrono::duration<double>(kLongest).count();
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd connected{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&connected, 1, left()) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        const std::string request =
            "GET /api/none HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nX-Dialcraft-Key: " + key + "\r\n\r\n";
        pollfd answer{fd, POLLIN, 0};
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size()) &&
            poll(&answer, 1, left()) == 1) {
            char byte = 0;
            if (recv(fd, &byte, 1, 0) == 1)
                waited = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    close(fd);
    return waited;
}

void Report(const char* what, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-32s median %8.3f s   longest %8.3f s  (", what, seconds[seconds.size() / 2],
                seconds.back());
    for (const double s : seconds) std::printf(" %.3f", s);
    std::printf(" )\n");
    std::fflush(stdout);
}

// Processor time (user and system) this process has used so far, in seconds.
double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
    // The server's thread switcher needs the thread's loop; the answers measured need no turn of
    // it.
    orlisk::GlibEventLoop loop;
    testsupport::TempDir keys;
    mdl::webserver::HttpServerSettings settings;
    settings.port = testsupport::FreeLoopbackPort();
    settings.address = L"127.0.0.1";
    settings.documentRoot = keys.Path().wstring();
    settings.keyFolder = keys.Path();
    const auto server = mdl::webserver::HttpServer::Create(settings);
    const std::uint16_t port = server->Start();
    if (port == 0) return 1;
    const std::string key = LocalApiKey::Read(keys.Path());

    std::vector<double> idle;
    for (int i = 0; i < kRequests; ++i) idle.push_back(KeyedRequest(port, key));
    Report("keyed request, no strangers", idle);
    constexpr int kOneAfterAnother = 200;
    const auto sequenceStart = Clock::now();
    for (int i = 0; i < kOneAfterAnother; ++i) KeyedRequest(port, key);
    std::printf("keyed request, one after another mean %8.3f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - sequenceStart).count() /
                    kOneAfterAnother);

    testsupport::ChildProcess swarm(testsupport::ChildProcess::Options{
        .argv = {"/usr/bin/python3", STRANGER_SWARM_SCRIPT, std::to_string(port),
                 std::to_string(kStrangers)},
        .logFile = keys.Path() / "swarm.log",
        .outputFile = keys.Path() / "swarm.out"});
    // The strangers settle in: every worker is theirs and the queue is full.
    const double processorBefore = ProcessorSeconds();
    const auto settleStart = Clock::now();
    std::this_thread::sleep_for(10s);
    std::printf("server processor time while 500 strangers come and go: %.2f s in %.1f s\n",
                ProcessorSeconds() - processorBefore,
                std::chrono::duration<double>(Clock::now() - settleStart).count());
    std::vector<double> held;
    for (int i = 0; i < kRequests; ++i) held.push_back(KeyedRequest(port, key));
    Report("keyed request, 500 strangers", held);
    return 0;
}
