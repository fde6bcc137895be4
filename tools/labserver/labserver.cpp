/*
 * Wires the lab together and runs it. The constructor builds the services, links them through
 * callbacks, registers their routes on one router and binds the listeners; Run then starts the
 * optional registrar, writes the ready file and serves until a signal. Requests from all three
 * listeners meet in Handle, which journals them and applies faults before the router answers. That
 * happens on the listeners' connection threads, so whatever a handler touches may be in use by
 * another request.
 */
#include "labserver.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "crypto.h"
#include "json.h"

namespace labserver {

// Members are initialised in the order the header declares them, not in the order written here.
// Services are handed earlier members such as seed_, tickets_ and adminToken_, so moving a
// declaration can pass on an object that is not built yet.
LabServer::LabServer(const Options& options)
    : options_(options),
      seed_(Seed::Load(options.seedFile)),
      // Each start makes a CA of its own, named apart from every other lab's, so that a folder of
      // hashed CAs holds several labs' side by side.
      ca_("Dialcraft Lab Test CA " + RandomHex(4)),
      adminToken_(RandomHex(16)),
      tickets_(seed_),
      configuration_(seed_, tickets_),
      activation_(seed_, tickets_),
      admin_(adminToken_, journal_, faults_, tickets_, configuration_, seed_, activation_),
      tests_(tickets_),
      history_(seed_, tickets_, adminToken_),
      presenceSchedule_(seed_, tickets_, adminToken_),
      ownPresence_(seed_, tickets_, configuration_, adminToken_),
      callLog_(seed_, adminToken_),
      sms_(seed_),
      vcards_(seed_, configuration_),
      acd_(configuration_),
      clickToCall_(configuration_),
      contacts_(
          seed_, tickets_, vcards_,
          [this](const std::string& userId, const std::optional<std::string>& status,
                 std::optional<bool> inList) {
              // ownPresence_ is built before contacts_, but the searchList_ used by the next
              // callback is made only near the end of this constructor. That callback must
              // therefore not run before then; requests, which could trigger it, are not served
              // until Run.
              ownPresence_.SetColleagueStanding(userId, status, inList);
          },
          [this](const std::string& userId) { searchList_->ListChanged(userId); }),
      callControl_(seed_, tickets_, adminToken_,
                   [this](const std::string& userId, const boost::property_tree::ptree& calls) {
                       ownPresence_.PublishCallsOf(userId, calls);
                   }),
      shortcuts_(seed_, tickets_, adminToken_),
      diversion_(seed_, tickets_),
      lines_(seed_, tickets_, adminToken_),
      phoneLabels_(seed_, tickets_),
      collaboration_(seed_, tickets_, adminToken_),
      timeZones_(tickets_),
      freeBusy_(seed_, adminToken_),
      directory_(seed_, adminToken_),
      calls_(seed_, history_, callLog_,
             [this](const std::string& userId, const std::string& summary) {
                 messageSummaries_.PublishMessageSummary(userId, seed_.domain, summary);
             }) {
    // calls_ is given history_ and callLog_ when it is built, so the links back to it can only be
    // set here, once all three exist. Item ids from the history and event ids from the call log go
    // to different methods and must not be mixed.
    history_.OnMissedCallsDone(
        [this](const std::string& userId, const std::vector<std::int64_t>& itemIds) {
            calls_.SeenInHistory(userId, itemIds);
        });
    callLog_.OnMissedCallsDone(
        [this](const std::string& userId, const std::vector<std::int64_t>& eventIds) {
            calls_.ReadInCallLog(userId, eventIds);
        });
    // The folder has to exist before the CA certificate is written into it.
    std::filesystem::create_directories(options_.stateDir);
    caFile_ = ca_.WriteCertificate(options_.stateDir);
    // Checked before any port is bound, so a wrong name fails the start early.
    if (!options_.demoUser.empty() && seed_.FindUser(options_.demoUser) == nullptr)
        throw std::runtime_error("demo user " + options_.demoUser + " is not in the seed");
    // This class takes no lock around router_, so all routes are added here, before Run lets
    // connection threads dispatch through it.
    tickets_.AddRoutes(router_);
    configuration_.AddRoutes(router_);
    activation_.AddRoutes(router_);
    admin_.AddRoutes(router_);
    tests_.AddRoutes(router_);
    browserPages_.AddRoutes(router_);
    history_.AddRoutes(router_);
    presenceSchedule_.AddRoutes(router_);
    ownPresence_.AddRoutes(router_);
    callLog_.AddRoutes(router_);
    sms_.AddRoutes(router_);
    vcards_.AddRoutes(router_);
    acd_.AddRoutes(router_);
    clickToCall_.AddRoutes(router_);
    contacts_.AddRoutes(router_);
    callControl_.AddRoutes(router_);
    shortcuts_.AddRoutes(router_);
    diversion_.AddRoutes(router_);
    lines_.AddRoutes(router_);
    phoneLabels_.AddRoutes(router_);
    collaboration_.AddRoutes(router_);
    timeZones_.AddRoutes(router_);
    freeBusy_.AddRoutes(router_);
    directory_.AddRoutes(router_);
    // Both HTTPS listeners present this one certificate and share one handler, so they differ only
    // in their port.
    const TestCa::Leaf leaf = ca_.IssueServerCertificate(TestCa::LeafOptions{});
    const auto handle = [this](const HttpRequest& r) { return Handle(r); };
    HttpsServer::Options https;
    https.port = options_.httpsPort;
    https.certificatePem = leaf.certificatePem;
    https.privateKeyPem = leaf.privateKeyPem;
    https_ = std::make_unique<HttpsServer>(https, handle);
    https.port = options_.apiHttpsPort;
    apiHttps_ = std::make_unique<HttpsServer>(https, handle);
    // A fresh Options, not a copy of the one above: its empty certificate is what makes this
    // listener speak plain HTTP.
    HttpsServer::Options plain;
    plain.port = options_.httpPort;
    http_ = std::make_unique<HttpsServer>(plain, handle);
    // The server's own address, as the ready file gives it.
    ownPresence_.SetCardOrigin("https://127.0.0.1:" + std::to_string(https_->Port()));
    // Made after the services that its callbacks query for calls, presence and list members. It
    // must also come before the contact list URI below, since with port 0 the real port is known
    // only once the server exists.
    searchList_ = std::make_unique<SearchListServer>(
        directory_, seed_.domain, options_.searchListPort,
        [this](const std::string& userId) { return ownPresence_.CallsDocumentOf(userId); },
        [this](const std::string& userId) { return ownPresence_.PresenceDocumentOf(userId); },
        [this](const std::string& userId) { return contacts_.PersonalMembersOf(userId); });
    // The users' own contact list is the one that searches the directory.
    if (options_.directoryContactList)
        configuration_.SetDefaultContactListUri(
            "sip:myContacts@127.0.0.1:" + std::to_string(searchList_->Port()) + ";transport=tcp");
}

// The registrar comes first because its ports and paths go into the ready file, and because the
// two presence publishers need its TCP port.
void LabServer::Run() {
    if (options_.registrar) {
        registrar_ =
            std::make_unique<RegistrarProcess>(seed_, ca_, options_.stateDir / "registrar");
        ownPresence_.UsePresenceServer(registrar_->TcpPort());
        messageSummaries_.SetServer(registrar_->TcpPort());
        // Feeds each line of the registrar's log to calls_, which is how calls routed by kamailio
        // reach the recorder. The follower is declared last in the class, so it is destroyed
        // before the registrar and the recorder it depends on.
        registrarLog_ = std::make_unique<LogFollower>(
            registrar_->LogFile(), [this](const std::string& line) { calls_.Take(line); });
    }
    // The listeners have been listening since the constructor, so a program that reads the file
    // may connect at once; its connection waits in the backlog until the accept loops below start.
    WriteReadyFile();
    std::cerr << "labserver: listening on https://127.0.0.1:" << https_->Port()
              << ", https://127.0.0.1:" << apiHttps_->Port()
              << " and http://127.0.0.1:" << http_->Port() << ", its list server on TCP port "
              << searchList_->Port() << std::endl;
    // Each listener stops on the same signal.
    std::thread api([this] { apiHttps_->Run(); });
    std::thread plain([this] { http_->Run(); });
    // The third listener uses the calling thread. Both helper threads must be joined before they
    // go out of scope, because destroying a joinable std::thread terminates the process.
    https_->Run();
    api.join();
    plain.join();
    std::cerr << "labserver: stopped" << std::endl;
}

// Admin paths skip the log, the journal and the faults, so a test can steer the lab without its
// own requests being recorded or using up a fault. For other paths the fault is taken after
// journalling, so even a dropped request is on record.
HttpResponse LabServer::Handle(const HttpRequest& request) {
    if (!AdminService::IsAdminPath(request.path)) {
        std::cerr << "labserver: " << request.method << " " << request.path << std::endl;
        journal_.Record(request);
        if (auto fault = faults_.Take(request)) {
            // Here the service does its work first and only the answer is late, so the request's
            // effects are visible during the delay. In the other cases the delay comes before
            // anything is done.
            if (fault->delayAnswer) {
                HttpResponse answer = Dispatch(request);
                std::this_thread::sleep_for(fault->delay);
                return answer;
            }
            // Sleeps only on this connection's thread. A fault with neither drop nor status ends
            // up at the normal dispatch below, so it is a pure delay; if both are set, drop wins.
            std::this_thread::sleep_for(fault->delay);
            if (fault->drop) {
                HttpResponse dropped;
                dropped.dropConnection = true;
                return dropped;
            }
            if (fault->status) {
                HttpResponse response =
                    HttpResponse::Text(*fault->status, fault->body, fault->contentType);
                // Appended behind the headers Text has set, because for most names the later of
                // two equal headers is the one sent.
                response.headers.insert(response.headers.end(), fault->headers.begin(),
                                        fault->headers.end());
                return response;
            }
        }
    }
    return Dispatch(request);
}

HttpResponse LabServer::Dispatch(const HttpRequest& request) {
    // Without this catch the exception would reach the connection's thread, which ends the
    // connection without an answer instead of sending a 500.
    try {
        return router_.Dispatch(request);
    } catch (const std::exception& e) {
        std::cerr << "labserver: handler failed: " << e.what() << std::endl;
        return HttpResponse::Text(500, "internal error\n");
    }
}

// Written to a temporary name and renamed, so a reader never sees half a file. It carries the
// admin token and maybe a password: only its owner may read it (0600 from creation on).
void LabServer::WriteReadyFile() const {
    // Next to the final file, so the rename stays within one file system.
    const auto temporary = options_.readyFile.string() + ".tmp";
    // A leftover from an interrupted run would make the O_EXCL open fail.
    std::filesystem::remove(temporary);
    // O_EXCL ensures the file is created here, because mode 0600 applies only on creation; an
    // existing file would keep its own permissions. The stream below reopens and truncates it,
    // which leaves the mode alone.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write ready file " + temporary);
    close(fd);
    {
        // The enclosing block closes the stream, and so flushes it, before the rename makes the
        // file visible.
        std::ofstream out(temporary, std::ios::trunc);
        out << "{\"httpsPort\":" << https_->Port() << ",\"apiHttpsPort\":" << apiHttps_->Port()
            << ",\"httpPort\":" << http_->Port() << ",\"caFile\":" << JsonQuote(caFile_.string())
            << ",\"adminToken\":" << JsonQuote(adminToken_)
            << ",\"domain\":" << JsonQuote(seed_.domain) << ",\"pid\":" << getpid()
            << ",\"searchList\":{\"tcpPort\":" << searchList_->Port() << "}";
        // Set only when Run was asked for a registrar; otherwise the key is absent from the file,
        // so readers must treat it as optional.
        if (registrar_) {
            out << ",\"registrar\":{\"tcpPort\":" << registrar_->TcpPort()
                << ",\"tlsPort\":" << registrar_->TlsPort()
                << ",\"rpcPort\":" << registrar_->RpcPort()
                << ",\"caFile\":" << JsonQuote(caFile_.string())
                << ",\"realm\":" << JsonQuote(registrar_->Realm())
                << ",\"controlSocket\":" << JsonQuote(registrar_->ControlSocket().string())
                << ",\"logFile\":" << JsonQuote(registrar_->LogFile().string())
                << ",\"pid\":" << registrar_->Pid() << "}";
        }
        if (const SeedUser* demo = seed_.FindUser(options_.demoUser)) {
            out << ",\"demoUser\":{\"userId\":" << JsonQuote(demo->userId)
                << ",\"password\":" << JsonQuote(demo->password) << "}";
        }
        out << "}\n";
        if (!out) throw std::runtime_error("cannot write ready file " + temporary);
    }
    std::filesystem::rename(temporary, options_.readyFile);
}

}  // namespace labserver
