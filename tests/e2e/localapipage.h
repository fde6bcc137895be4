#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace testsupport {
class LabServerProcess;
}

namespace e2e {

class HeadlessPhone;

// A local page's clients of a headless phone's local web API on loopback: curl for requests,
// the WebSocket peer of the web server tests (tests/core/engine/webserver/wspeer.py) for pushed
// events and chromium for what a browser lets a page do. The phone's loop runs while a request
// waits, since the endpoints do their work there.
class LocalApiPage final {
public:
    // The port and key folder to give the phone (HeadlessPhone::Options::localApiPort and
    // localApiKeyFolder).
    LocalApiPage();

    std::uint16_t Port() const { return port_; }
    const std::filesystem::path& KeyFolder() const { return keys_.Path(); }

    // The reply's status line, "|" and its body; `curlOptions` come before the URL.
    std::string Request(HeadlessPhone& phone, const std::string& method,
                        const std::string& pathAndQuery,
                        const std::vector<std::string>& curlOptions = {});

    // A WebSocket client with the user's key running the peer's `actions`; each outcome is one
    // line of Received(), which starts empty with each connection.
    void Connect(const std::vector<std::string>& actions);
    // Waits until the client has printed `count` lines (its first action may be a ping answered
    // once it is connected); false after `timeout`.
    bool AwaitLines(HeadlessPhone& phone, std::size_t count, std::chrono::milliseconds timeout);
    // Waits until the client has run all its actions; false after `timeout`.
    bool AwaitDone(HeadlessPhone& phone, std::chrono::milliseconds timeout);
    std::vector<std::string> Received() const;

    // What the lab's probe page (GET /browser/localapi) served from `origin` reports when headless
    // chromium runs it against this API with the user's key: its lines, sorted (with chromium's
    // log when an outcome never came).
    std::vector<std::string> Browse(HeadlessPhone& phone, const testsupport::LabServerProcess& lab,
                                    const std::string& origin);
    std::string LogTail() const;

private:
    testsupport::TempDir keys_;
    testsupport::TempDir work_;
    std::uint16_t port_;
    int requests_ = 0;
    std::unique_ptr<testsupport::ChildProcess> socket_;
};

}  // namespace e2e
