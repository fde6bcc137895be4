#pragma once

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

// Writes `scenario` to `filled` with each "@NAME@" in it replaced by the value `fill` gives NAME:
// SIPp checks a status line before any -key value could fill it in. Throws std::runtime_error
// when it cannot read or write.
void WriteFilledScenario(const std::filesystem::path& scenario,
                         const std::map<std::string, std::string>& fill,
                         const std::filesystem::path& filled);

}  // namespace testsupport
