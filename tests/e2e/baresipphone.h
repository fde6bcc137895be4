#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace testsupport {
class KamailioServer;
}

namespace e2e {

// baresip as a lab user, registered with the lab's registrar over TCP: a WAV tone of its own as
// its microphone, the audio it decodes dumped to WAV, commands through its ctrl_tcp socket. It
// answers calls at once and offers or accepts only what `Options` allow.
class BaresipPhone {
public:
    struct Options {
        std::string user = "bob";
        std::string password = "bob-secret";
        double toneHz = 440;
        // baresip hangs up once its tone has played to the end.
        int toneSeconds = 30;
        int sampleRateHz = 48000;
        std::string codecModule = "opus.so";
        bool srtpMandatory = true;
        bool dumpAudio = true;
        // Where its decoded audio goes; ALSA's null device takes it without pacing (the player
        // thread then spins), the audio bridge at the real-time rate.
        std::string player = "alsa,null";
        std::vector<std::string> arguments{};  // more command-line arguments
        std::string moreConfig{};              // more configuration lines, such as codec settings
        // Name-addresses for its address book; the first is the one "message" writes to. With
        // any, the texts it receives show in its log.
        std::vector<std::string> contacts{};
    };

    // The registrar it registers with over TCP, and how to see its binding there.
    struct Registrar {
        std::string domain;
        std::uint16_t tcpPort = 0;
        std::function<std::vector<std::string>(const std::string& user)> bindings;
    };

    // Starts baresip and waits until the registrar holds its binding; throws when it does not.
    BaresipPhone(testsupport::KamailioServer& registrar, Options options);
    BaresipPhone(const Registrar& registrar, Options options);
    ~BaresipPhone();
    BaresipPhone(const BaresipPhone&) = delete;
    BaresipPhone& operator=(const BaresipPhone&) = delete;

    // Sends a ctrl_tcp command (a netstring of JSON); true once baresip has answered it.
    bool Command(const std::string& command, const std::string& params = {});
    // Whether `text` appears in the last `lines` of its log.
    bool LogHas(const std::string& text, std::size_t lines = 400) const;
    std::string LogTail(std::size_t lines = 60) const { return process_->LogTail(lines); }
    // The decoded audio of its last call; empty when none has been written.
    std::filesystem::path LastDump() const;
    // Every file of decoded audio, oldest first: a stream that restarts (a call resumed after
    // hold) starts a new one.
    std::vector<std::filesystem::path> Dumps() const;
    const std::string& Aor() const { return aor_; }
    // Its own address, which reaches this phone alone (over TCP), whoever else is registered as
    // its user.
    std::string ContactUri() const;
    // Its control socket's loopback port. It serves one connection: a new one replaces the last.
    std::uint16_t CtrlPort() const { return ctrlPort_; }
    pid_t Pid() const { return process_->Pid(); }
    // Ends the process (its dumps are complete afterwards).
    void Stop();

private:
    testsupport::TempDir dir_;
    std::string aor_;
    std::string user_;
    std::uint16_t sipPort_ = 0;
    std::uint16_t ctrlPort_ = 0;
    std::unique_ptr<testsupport::ChildProcess> process_;
};

}  // namespace e2e
