#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/tempdir.h"

namespace testsupport {

// The lab server running for one test: started on a free loopback port with a seed file (the
// default seed unless another is given), ready once its ready file appears. Gives the test the
// base URL, the test CA, an OpenSSL hashed CA folder holding it, and the admin API.
class LabServerProcess {
public:
    // One request as the lab's journal recorded it; header names in lower case.
    struct JournalEntry {
        std::string method, path, query, body;
        std::map<std::string, std::string> headers;
        // The lab's number of the connection it came on (from 1, in order of acceptance), and
        // whether that connection resumed an earlier TLS session.
        std::uint64_t connection = 0;
        bool tlsResumed = false;
    };

    struct Options {
        std::filesystem::path seedFile{};  // empty: the default seed
        std::chrono::milliseconds startTimeout{15000};
        // The lab runs kamailio as its registrar (--registrar).
        bool registrar = false;
        // A seed user whose credentials the ready file carries (--demo-user).
        std::string demoUser{};
    };

    LabServerProcess();
    explicit LabServerProcess(const Options& options);
    LabServerProcess(const LabServerProcess&) = delete;
    LabServerProcess& operator=(const LabServerProcess&) = delete;

    std::uint16_t HttpsPort() const { return httpsPort_; }
    // "https://127.0.0.1:<port>"
    std::string BaseUrl() const;
    std::wstring BaseUrlW() const;
    // The lab's second HTTPS listener, another origin serving the same API (a split
    // deployment's ticket and REST host): "https://localhost:<port>".
    std::string ApiBaseUrl() const;
    // The same API over plain HTTP: "http://127.0.0.1:<port>".
    std::string PlainBaseUrl() const;
    const std::string& Domain() const { return domain_; }
    const std::filesystem::path& CaFile() const { return caFile_; }
    // What the admin API asks for in "X-Lab-Admin-Token".
    const std::string& AdminToken() const { return adminToken_; }
    // A folder with the CA under its subject-hash name, as TLS clients' CA folders expect.
    const std::filesystem::path& CaFolder() const { return caFolder_; }
    // The file the lab announced itself in (0600: it holds the admin token).
    const std::filesystem::path& ReadyFile() const { return readyFile_; }

    // With a registrar: its TCP and TLS ports, its process (kamailio's main process) and the
    // contact addresses it binds to `userId` now.
    std::uint16_t RegistrarTcpPort() const { return registrarTcpPort_; }
    std::uint16_t RegistrarTlsPort() const { return registrarTlsPort_; }
    pid_t RegistrarPid() const { return registrarPid_; }
    std::vector<std::string> RegistrarBindings(const std::string& userId) const;
    // The log kamailio writes, which the lab follows for the calls it routes.
    const std::filesystem::path& RegistrarLogFile() const { return registrarLogFile_; }
    // The lab's list server, which answers searches of its directory (SIP over TCP).
    std::uint16_t SearchListPort() const { return searchListPort_; }

    // Admin API calls (curl on the command line); each throws std::runtime_error on failure.
    std::string Admin(const std::string& method, const std::string& path,
                      const std::string& body = {}) const;
    // Arms a fault given as the admin API's JSON.
    void ArmFault(const std::string& json) const { Admin("POST", "/_admin/faults", json); }
    std::string Journal() const { return Admin("GET", "/_admin/journal"); }
    std::vector<JournalEntry> JournalEntries() const;
    // The journal's requests whose path starts with `pathPrefix`, in order.
    std::vector<JournalEntry> JournalEntriesUnder(const std::string& pathPrefix) const;
    void ClearJournal() const { Admin("DELETE", "/_admin/journal"); }

    ChildProcess& Process() { return *process_; }

    // Ends the lab and starts it again on the same HTTPS, HTTP and list-server ports and state
    // folder, as a server comes back after a restart: with a CA of its own making (the CA file
    // and CaFolder hold the new one) and, with a registrar, a registrar on new ports.
    void Restart();

private:
    void Launch(const std::vector<std::string>& arguments);
    void ReadReadyFile(const std::filesystem::path& file);
    void MakeCaFolder();

    TempDir dir_;
    std::chrono::milliseconds startTimeout_;
    std::vector<std::string> arguments_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t httpsPort_ = 0;
    std::uint16_t apiHttpsPort_ = 0;
    std::uint16_t httpPort_ = 0;
    std::string domain_;
    std::string adminToken_;
    std::filesystem::path caFile_;
    std::filesystem::path caFolder_;
    std::filesystem::path readyFile_;
    std::uint16_t registrarTcpPort_ = 0;
    std::uint16_t registrarTlsPort_ = 0;
    pid_t registrarPid_ = -1;
    std::uint16_t searchListPort_ = 0;
    std::filesystem::path registrarControlSocket_;
    std::filesystem::path registrarLogFile_;
};

}  // namespace testsupport
