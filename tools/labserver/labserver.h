#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "acdservice.h"
#include "adminservice.h"
#include "browserpageservice.h"
#include "callcontrolservice.h"
#include "calllogservice.h"
#include "callrecorder.h"
#include "clicktocallservice.h"
#include "collaborationservice.h"
#include "configurationservice.h"
#include "contactsservice.h"
#include "deviceactivationservice.h"
#include "directoryservice.h"
#include "diversionservice.h"
#include "exchangefreebusyservice.h"
#include "faultinjector.h"
#include "historyservice.h"
#include "httpsserver.h"
#include "lineservice.h"
#include "logfollower.h"
#include "ownpresenceservice.h"
#include "phonelabelservice.h"
#include "presencepublisher.h"
#include "presencescheduleservice.h"
#include "registrarprocess.h"
#include "requestjournal.h"
#include "router.h"
#include "searchlistserver.h"
#include "seed.h"
#include "shortcutservice.h"
#include "smsservice.h"
#include "testca.h"
#include "testservice.h"
#include "ticketservice.h"
#include "timezoneservice.h"
#include "vcardservice.h"

namespace labserver {

// The lab server: our test double of the business communication server. It owns the seed, the
// test CA, the services and three listeners that serve them alike: the HTTPS listener (the
// server's address), a second HTTPS listener on another port, another origin, for the ticket and
// REST addresses of a split deployment, and a plain HTTP listener for tests of what a client must
// never send in the clear. Every request is logged to stderr and recorded in the journal, and
// armed faults apply before the services answer. With a registrar it also runs kamailio, whose
// certificate comes from the same CA, and records the calls that kamailio routes in the users'
// history and call log.
class LabServer {
public:
    struct Options {
        std::filesystem::path seedFile;
        std::filesystem::path stateDir;   // gets lab-ca.pem
        std::filesystem::path readyFile;  // written once the lab listens
        std::uint16_t httpsPort = 0;
        std::uint16_t apiHttpsPort = 0;
        std::uint16_t httpPort = 0;
        // The list server that answers searches of the directory (0: the system picks one).
        std::uint16_t searchListPort = 0;
        // Runs kamailio as the lab's registrar, presence and list server in stateDir/registrar
        // for as long as the lab runs, and publishes there the presence the seed gives its users.
        bool registrar = false;
        // A seed user whose credentials the ready file carries, for a program to sign in with.
        std::string demoUser;
        // Provisions every user's contact list at the lab's own list server (searchListPort),
        // whose members are the seed's other users with the presence the lab publishes for
        // them, and whose searches reach the directory.
        bool directoryContactList = false;
    };

    explicit LabServer(const Options& options);
    // Serves until SIGINT or SIGTERM.
    void Run();

private:
    HttpResponse Handle(const HttpRequest& request);
    // The router's answer; a handler's exception answers 500.
    HttpResponse Dispatch(const HttpRequest& request);
    void WriteReadyFile() const;

    Options options_;
    Seed seed_;
    TestCa ca_;
    std::filesystem::path caFile_;
    std::string adminToken_;
    RequestJournal journal_;
    FaultInjector faults_;
    TicketService tickets_;
    ConfigurationService configuration_;
    DeviceActivationService activation_;
    AdminService admin_;
    TestService tests_;
    BrowserPageService browserPages_;
    HistoryService history_;
    PresenceScheduleService presenceSchedule_;
    OwnPresenceService ownPresence_;
    CallLogService callLog_;
    SmsService sms_;
    VcardService vcards_;
    AcdService acd_;
    ClickToCallService clickToCall_;
    ContactsService contacts_;
    CallControlService callControl_;
    ShortcutService shortcuts_;
    DiversionService diversion_;
    LineService lines_;
    PhoneLabelService phoneLabels_;
    CollaborationService collaboration_;
    TimeZoneService timeZones_;
    ExchangeFreeBusyService freeBusy_;
    DirectoryService directory_;
    // The users' missed-call counts, published at the registrar.
    PresencePublisher messageSummaries_;
    CallRecorder calls_;
    Router router_;
    std::unique_ptr<HttpsServer> https_;
    std::unique_ptr<HttpsServer> apiHttps_;
    std::unique_ptr<HttpsServer> http_;
    std::unique_ptr<SearchListServer> searchList_;
    std::unique_ptr<RegistrarProcess> registrar_;
    // Hands the registrar's log to calls_.
    std::unique_ptr<LogFollower> registrarLog_;
};

}  // namespace labserver
