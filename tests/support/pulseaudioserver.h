#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "support/childprocess.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {

// A private PulseAudio server for audio tests: no sound card, only a null sink "test_sink"
// (description "TestSink", with its monitor "test_sink.monitor") and a null source
// "test_source", on a Unix socket in a private folder that accepts any local client. While it
// runs, PULSE_SERVER (and PULSE_COOKIE) point clients at it. Create and destroy it on the test's
// main thread.
class PulseAudioServer {
public:
    static constexpr const char* kSink = "test_sink";
    static constexpr const char* kSinkDescription = "TestSink";
    static constexpr const char* kSource = "test_source";

    explicit PulseAudioServer(std::chrono::milliseconds startTimeout = std::chrono::seconds(15));
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // "unix:<socket>", the value of PULSE_SERVER.
    const std::string& Address() const { return address_; }
    ChildProcess& Process() { return *daemon_; }

    // Ends the server (SIGTERM, so it shuts down its modules cleanly) and restores the
    // environment; returns its exit code. The destructor does the same.
    int Stop();

private:
    bool Answers() const;

    TempDir dir_;
    std::string address_;
    std::unique_ptr<ChildProcess> daemon_;
    std::optional<ScopedEnv> env_;
};

// Runs pactl with the words of `arguments` against the server PULSE_SERVER names; its standard
// output without trailing blanks and line breaks. Fails the running test when pactl fails.
std::string Pactl(const std::string& arguments);

}  // namespace testsupport
