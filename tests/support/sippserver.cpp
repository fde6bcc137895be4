#include "support/sippserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace testsupport {

namespace {

// SIPp on `scenario` over TCP from 127.0.0.1:`port`, once, failing after `timeout`.
std::vector<std::string> SippArguments(const std::filesystem::path& scenario, std::uint16_t port,
                                       std::chrono::seconds timeout) {
    return {"sipp",
            "-sf",
            scenario.string(),
            "-t",
            "t1",
            "-i",
            "127.0.0.1",
            "-p",
            std::to_string(port),
            "-m",
            "1",
            "-nostdin",
            "-timeout",
            std::to_string(timeout.count()) + "s",
            "-timeout_error"};
}

}  // namespace

std::unique_ptr<ChildProcess> StartSippServer(const std::filesystem::path& scenario,
                                              const std::filesystem::path& workDir,
                                              std::uint16_t port,
                                              const std::vector<std::string>& extraArguments) {
    std::vector<std::string> argv = SippArguments(scenario, port, std::chrono::seconds(20));
    argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
    auto sipp = std::make_unique<ChildProcess>(
        ChildProcess::Options{.argv = std::move(argv),
                              .workingDirectory = workDir,
                              .logFile = workDir / (scenario.filename().string() + ".log")});
    const std::string listening = "127.0.0.1:" + std::to_string(port) + " ";
    EXPECT_TRUE(WaitUntil(
        [&] {
            return RunCommand({"ss", "-ltnH"}).output.find(listening) != std::string::npos;
        },
        std::chrono::seconds(10)))
        << sipp->LogTail();
    return sipp;
}

std::vector<std::string> UntilTheTestEnds(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-timeout", "600s"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> SippClientArguments(const std::filesystem::path& scenario,
                                             std::uint16_t serverPort, const std::string& user,
                                             const std::string& domain,
                                             std::chrono::seconds timeout) {
    std::vector<std::string> argv = SippArguments(scenario, FreeLoopbackPort(), timeout);
    const std::vector<std::string> client = {
        "127.0.0.1:" + std::to_string(serverPort), "-s", user, "-key", "domain", domain};
    argv.insert(argv.end(), client.begin(), client.end());
    return argv;
}

void WriteFilledScenario(const std::filesystem::path& scenario,
                         const std::map<std::string, std::string>& fill,
                         const std::filesystem::path& filled) {
    std::ifstream in(scenario);
    std::stringstream read;
    read << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read the scenario " + scenario.string());
    std::string text = read.str();
    for (const auto& [name, value] : fill) {
        const std::string placeholder = "@" + name + "@";
        for (auto at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + value.size()))
            text.replace(at, placeholder.size(), value);
    }
    std::ofstream out(filled, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write the scenario " + filled.string());
}

void RegisterSippAtLab(const LabServerProcess& lab, const std::string& user,
                       std::uint16_t contactPort) {
    std::vector<std::string> registration =
        SippClientArguments(std::string(SIPP_SCENARIO_DIR) + "/register_contact_uac.xml",
                            lab.RegistrarTcpPort(), user, lab.Domain(), std::chrono::seconds(30));
    registration.insert(registration.end(), {"-au", user, "-ap", user + "-secret", "-key",
                                             "contact_port", std::to_string(contactPort)});
    const auto registered =
        RunCommand(registration, {.environment = {}, .timeout = std::chrono::seconds(40)});
    EXPECT_TRUE(registered.Succeeded()) << registered.output << registered.errors;
    EXPECT_FALSE(lab.RegistrarBindings(user).empty());
}

std::unique_ptr<ChildProcess> CallAliceThroughLab(const LabServerProcess& lab,
                                                  const std::string& from,
                                                  const std::filesystem::path& workDir) {
    const std::filesystem::path scenario = workDir / "caller.xml";
    // The scenario's header lines take harmless ones.
    WriteFilledScenario(std::string(SIPP_SCENARIO_DIR) + "/invite_through_registrar_uac.xml",
                        {{"FROM", from},
                         {"IDENTITY", "Subject: a call"},
                         {"HEADER", "Priority: normal"},
                         {"TALK_MS", "100"}},
                        scenario);
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = SippClientArguments(scenario, lab.RegistrarTcpPort(), "caller", lab.Domain(),
                                    std::chrono::seconds(60)),
        .workingDirectory = workDir,
        .logFile = workDir / "caller.log"});
}

}  // namespace testsupport
