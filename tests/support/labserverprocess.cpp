#include "support/labserverprocess.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "support/cafolder.h"
#include "support/kamailiobindings.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace testsupport {

LabServerProcess::LabServerProcess() : LabServerProcess(Options{}) {}

LabServerProcess::LabServerProcess(const Options& options) : startTimeout_(options.startTimeout) {
    const auto seed = options.seedFile.empty() ? std::filesystem::path(DIALCRAFT_LABSERVER_SEED)
                                               : options.seedFile;
    readyFile_ = dir_.Path() / "ready.json";
    arguments_ = {
        DIALCRAFT_LABSERVER_PATH,         "--seed",       seed.string(),      "--state-dir",
        (dir_.Path() / "state").string(), "--ready-file", readyFile_.string()};
    if (options.registrar) arguments_.push_back("--registrar");
    if (!options.demoUser.empty())
        arguments_.insert(arguments_.end(), {"--demo-user", options.demoUser});
    Launch(arguments_);
}

void LabServerProcess::Restart() {
    process_->Terminate();
    std::filesystem::remove(readyFile_);
    auto arguments = arguments_;
    arguments.insert(arguments.end(),
                     {"--https-port", std::to_string(httpsPort_), "--api-https-port",
                      std::to_string(apiHttpsPort_), "--http-port", std::to_string(httpPort_),
                      "--search-list-port", std::to_string(searchListPort_)});
    Launch(arguments);
}

void LabServerProcess::Launch(const std::vector<std::string>& arguments) {
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{.argv = arguments, .logFile = dir_.Path() / "labserver.log"});
    const bool ready = WaitUntil(
        [&] {
            if (!process_->IsRunning()) process_->Fail("labserver exited during start-up");
            return std::filesystem::exists(readyFile_);
        },
        startTimeout_);
    if (!ready) process_->Fail("labserver did not become ready");
    ReadReadyFile(readyFile_);
    MakeCaFolder();
}

void LabServerProcess::ReadReadyFile(const std::filesystem::path& file) {
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(file.string(), tree);
    httpsPort_ = tree.get<std::uint16_t>("httpsPort");
    apiHttpsPort_ = tree.get<std::uint16_t>("apiHttpsPort");
    httpPort_ = tree.get<std::uint16_t>("httpPort");
    caFile_ = tree.get<std::string>("caFile");
    adminToken_ = tree.get<std::string>("adminToken");
    domain_ = tree.get<std::string>("domain");
    searchListPort_ = tree.get<std::uint16_t>("searchList.tcpPort");
    if (const auto registrar = tree.get_child_optional("registrar")) {
        registrarTcpPort_ = registrar->get<std::uint16_t>("tcpPort");
        registrarTlsPort_ = registrar->get<std::uint16_t>("tlsPort");
        registrarPid_ = registrar->get<pid_t>("pid");
        registrarControlSocket_ = registrar->get<std::string>("controlSocket");
        registrarLogFile_ = registrar->get<std::string>("logFile");
    }
}

std::vector<std::string> LabServerProcess::RegistrarBindings(const std::string& userId) const {
    if (registrarControlSocket_.empty()) throw std::logic_error("the lab runs no registrar");
    return KamailioBindings(registrarControlSocket_, userId);
}

void LabServerProcess::MakeCaFolder() {
    caFolder_ = dir_.Path() / "ca";
    WriteHashedCaFolder(caFile_, caFolder_);
}

std::vector<LabServerProcess::JournalEntry> LabServerProcess::JournalEntries() const {
    boost::property_tree::ptree tree;
    std::istringstream in(Journal());
    boost::property_tree::read_json(in, tree);
    std::vector<JournalEntry> entries;
    for (const auto& [unused, node] : tree) {
        JournalEntry entry{node.get<std::string>("method"),
                           node.get<std::string>("path"),
                           node.get<std::string>("query"),
                           node.get<std::string>("body"),
                           {}};
        for (const auto& [name, value] : node.get_child("headers"))
            entry.headers[name] = value.data();
        entry.connection = node.get<std::uint64_t>("connection");
        entry.tlsResumed = node.get<bool>("tlsResumed");
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<LabServerProcess::JournalEntry> LabServerProcess::JournalEntriesUnder(
    const std::string& pathPrefix) const {
    std::vector<JournalEntry> matching;
    for (JournalEntry& entry : JournalEntries()) {
        if (entry.path.starts_with(pathPrefix)) matching.push_back(std::move(entry));
    }
    return matching;
}

std::string LabServerProcess::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_);
}

std::wstring LabServerProcess::BaseUrlW() const {
    const std::string url = BaseUrl();
    return std::wstring(url.begin(), url.end());
}

std::string LabServerProcess::ApiBaseUrl() const {
    return "https://localhost:" + std::to_string(apiHttpsPort_);
}

std::string LabServerProcess::PlainBaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(httpPort_);
}

std::string LabServerProcess::Admin(const std::string& method, const std::string& path,
                                    const std::string& body) const {
    std::vector<std::string> argv = {"curl",
                                     "-sS",
                                     "--fail-with-body",
                                     "--cacert",
                                     caFile_.string(),
                                     "-X",
                                     method,
                                     "-H",
                                     "X-Lab-Admin-Token: " + adminToken_,
                                     BaseUrl() + path};
    if (!body.empty()) {
        argv.insert(argv.end(), {"-H", "Content-Type: application/json", "--data-binary", "@-"});
    }
    const CommandResult result = RunCommand(argv, CommandOptions{.input = body});
    if (!result.Succeeded()) {
        throw std::runtime_error("lab admin " + method + " " + path + " failed: " + result.errors +
                                 result.output);
    }
    return result.output;
}

}  // namespace testsupport
