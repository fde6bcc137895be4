#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/childprocess.h"

namespace testsupport {
class KamailioServer;
class LabServerProcess;
}  // namespace testsupport

namespace e2e {

class HeadlessPhone;

// A call of alice's desk phone to bob for the pick-up tests, played by SIPp through the lab
// registrar: either the desk itself, which calls bob's engine (Call), or the far end, which
// waits for the pick-up's INVITE whose Replaces names the desk's dialog (AnswerPickUp). The lab
// publishes it in alice's call list (Publish). SIPp's scenario, trace and log go to `dir`. Lives
// on the test's thread.
class SippDeskCall {
public:
    // Runs the test's loop until `done` answers true or the time passes.
    using Await = std::function<bool(const std::function<bool()>& done, std::chrono::milliseconds)>;

    SippDeskCall(testsupport::KamailioServer& registrar, std::filesystem::path dir,
                 std::string callId, std::string deskTag);
    SippDeskCall(const SippDeskCall&) = delete;
    SippDeskCall& operator=(const SippDeskCall&) = delete;

    // SIPp as the desk calls bob, whose engine answers (the call is then bob->Incoming()); bob's
    // tag once the desk acknowledged the answer, empty (with test failures saying where it
    // stopped) otherwise.
    std::string Call(HeadlessPhone& bob, const Await& await);

    // SIPp as bob's phone, the desk's far end with tag `farTag`, on loopback TCP `port`: it checks
    // that the pick-up's INVITE replaces the desk's dialog, answers, and takes the hang-up.
    void AnswerPickUp(std::uint16_t port, const std::string& farTag);

    // alice's call list at the lab with this call: her side the desk ("sip:alice-desk@127.0.0.1",
    // answer-place type "desktop"), bob's tag `bobTag` and his phone at `bobTarget`.
    void Publish(testsupport::LabServerProcess& lab, const std::string& bobTag,
                 const std::string& bobTarget) const;

    // SIPp, once started.
    testsupport::ChildProcess& Sipp() { return *sipp_; }
    // The SIP messages SIPp sent and received so far.
    std::string Trace() const;
    // SIPp's log and errors, the end of its trace and the registrar's log.
    std::string Diagnostics() const;

private:
    testsupport::KamailioServer& registrar_;
    std::filesystem::path dir_;
    std::string callId_;
    std::string deskTag_;
    std::unique_ptr<testsupport::ChildProcess> sipp_;
};

}  // namespace e2e
