#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sipstacktest {

// A loaded server at the far end of the agent's flow: it accepts the agent's TCP or TLS
// connection, grants its REGISTERs (the asked Contact for an hour) and answers any other
// request 200, and on demand writes a burst of requests over the flow in one go while it keeps
// reading, as a proxy relaying a flood does. It ACKs the final failures to its INVITEs and
// tallies the answers. All socket work runs on its own thread, writes included, so a burst never
// stops it reading.
class FloodPeer {
public:
    struct Options {
        bool tls = false;
        std::string certificatePem{};
        std::string privateKeyPem{};
        // The accepted connection's receive buffer in bytes; 0 leaves the system's, which grows
        // to megabytes on loopback while the peer reads nothing.
        int receiveBuffer = 0;
    };

    struct Tally {
        int connections = 0;
        // The agent closed the latest connection.
        bool clientClosed = false;
        // Requests of the burst that got a final answer, by status code.
        std::map<int, int> finals;
        int provisionals = 0;
        // 503s to the burst without a Retry-After, and second final answers to one request.
        int busyWithoutRetryAfter = 0;
        int duplicates = 0;
        int answered() const;
    };

    explicit FloodPeer(Options options);
    ~FloodPeer();
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;

    std::uint16_t port() const { return mPort; }

    // Writes `count` requests of `method` (OPTIONS or INVITE) for `target` to the latest
    // connection as one write, or to the first one once it is up; returns at once.
    void flood(const std::string& method, int count, const std::string& target);
    // Stops or resumes reading what the agent writes (a peer that falls behind).
    void setReading(bool reading);

    Tally tally() const;
    bool waitFor(const std::function<bool(const Tally&)>& ready,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    std::uint16_t mPort = 0;
};

}  // namespace sipstacktest
