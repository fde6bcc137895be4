#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"

namespace testsupport {

// SIPp playing `scenario` once as a TCP server on 127.0.0.1:`port`, giving up after 20 s;
// returned once it listens (a failed wait is a test failure naming SIPp's log). Its log is
// written to `workDir`/<scenario file name>.log. `extraArguments` follow the usual ones (a later
// "-timeout" overrides the 20 s).
std::unique_ptr<ChildProcess> StartSippServer(const std::filesystem::path& scenario,
                                              const std::filesystem::path& workDir,
                                              std::uint16_t port,
                                              const std::vector<std::string>& extraArguments = {});

// `arguments` for a SIPp server that runs until the test ends it (600 s at most): SIPp's own
// 20 s from its start would cut off a peer that a test on a loaded machine reaches or keeps later,
// failing its scenario mid-test. A "-timeout" of the caller's own in `arguments` still counts.
std::vector<std::string> UntilTheTestEnds(const std::vector<std::string>& arguments = {});

// The arguments of SIPp playing `scenario` once as a TCP client from a free loopback port to
// 127.0.0.1:`serverPort`, as `user` of `domain` ([service] and the -key "domain"), giving up
// after `timeout`. Further arguments (credentials, traces) may follow.
std::vector<std::string> SippClientArguments(const std::filesystem::path& scenario,
                                             std::uint16_t serverPort, const std::string& user,
                                             const std::string& domain,
                                             std::chrono::seconds timeout);

// Writes `scenario` to `filled` with each "@NAME@" in it replaced by the value `fill` gives NAME:
// SIPp checks a status line before any -key value could fill it in. Throws std::runtime_error
// when it cannot read or write.
void WriteFilledScenario(const std::filesystem::path& scenario,
                         const std::map<std::string, std::string>& fill,
                         const std::filesystem::path& filled);

class LabServerProcess;

// Binds `user` (whose password is "<user>-secret") at the lab's registrar to the SIPp listening
// on 127.0.0.1:`contactPort`, so that calls to the user or the user's extension reach it. Failures
// are the running test's.
void RegisterSippAtLab(const LabServerProcess& lab, const std::string& user,
                       std::uint16_t contactPort);

// SIPp calling alice through the lab's registrar from `from` (a name-address), with no identity
// the server asserts, ringing until she answers; its scenario and log are written to `workDir`.
// It gives up after 60 s.
std::unique_ptr<ChildProcess> CallAliceThroughLab(const LabServerProcess& lab,
                                                  const std::string& from,
                                                  const std::filesystem::path& workDir);

}  // namespace testsupport
