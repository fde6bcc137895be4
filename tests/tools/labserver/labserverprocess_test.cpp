/*
 * Runs the lab server as a process of its own and checks it from outside, with curl for HTTP and
 * openssl for the registrar's TLS port. Each fixture test gets its own LabServerProcess, so
 * configuration changes, armed faults and journal entries do not carry over to the next test. The
 * usual path is to change the lab through Admin or ArmFault, send requests through Curl, then
 * compare the answer, the user's configuration document or the journal. The order matters: a
 * setting or fault has to be in place before the request that should show it. The registrar tests
 * build their own process because they need start options.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/waituntil.h"
#include "ticketservice.h"

using testsupport::CommandResult;
using testsupport::LabServerProcess;
using testsupport::RunCommand;

namespace {

// A real HTTP client (curl) against the real lab server process.
struct LabServerTest : ::testing::Test {
    // A member rather than a static: googletest builds a new fixture object for each test, and
    // tests that count journal entries without clearing first depend on that.
    LabServerProcess lab;

    // The -w format puts a newline and the three-digit status after the body, so tests read the
    // status from the last three characters: a body of busy with status 503 gives busy, newline,
    // 503. Without curl's fail option an answer such as 401 still exits with 0, so a good exit
    // code only proves that the transfer worked, and refusals must be checked by status. With
    // several addresses in args, one curl process fetches them in turn.
    CommandResult Curl(std::vector<std::string> args, bool trustLabCa = true) const {
        std::vector<std::string> argv = {"curl", "-sS", "-w", "\n%{http_code}"};
        // Without this option curl falls back on its default trust store, which does not hold the
        // lab's CA.
        if (trustLabCa) argv.insert(argv.end(), {"--cacert", lab.CaFile().string()});
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    }
};

TEST_F(LabServerTest, ServesTlsOnlyToClientsThatTrustItsCa) {
    EXPECT_TRUE(Curl({lab.BaseUrl() + "/test/status/204"}).Succeeded());
    // Curl checks the host name against the certificate, so this passes only if the certificate
    // also covers the name localhost.
    EXPECT_TRUE(Curl({"https://localhost:" + std::to_string(lab.HttpsPort()) + "/test/status/204"})
                    .Succeeded());
    const CommandResult untrusted = Curl({lab.BaseUrl() + "/test/status/204"}, false);
    EXPECT_EQ(untrusted.exitCode, 60) << untrusted.errors;  // peer certificate not trusted
}

// The second https origin and plain http serve the same API into the same journal, and a
// user's configuration can point its ticket and REST addresses at either.
TEST_F(LabServerTest, OtherListenersServeTheSameApiAndTheConfigurationCanNameThem) {
    for (const std::string& base : {lab.ApiBaseUrl(), lab.PlainBaseUrl()}) {
        // CaFile is passed for the plain http address too, where curl has no certificate to check
        // and the option has no effect.
        const CommandResult answered = Curl({base + "/test/status/204"});
        EXPECT_TRUE(answered.Succeeded()) << base << answered.errors;
        EXPECT_NE(answered.output.find("204"), std::string::npos) << base;
    }
    // One request per listener gives two entries, which shows that both write to the journal read
    // here.
    EXPECT_EQ(lab.JournalEntriesUnder("/test/status/204").size(), 2u);

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "apiBase": ")" + lab.ApiBaseUrl() + R"("})");
    const CommandResult document =
        Curl({"-u", "alice:alice-secret", lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"});
    EXPECT_NE(document.output.find("<tickets-url>" + lab.ApiBaseUrl() + "/tickets</tickets-url>"),
              std::string::npos)
        << document.output;
    // Only the start of the address is compared, so the path behind the base is left open.
    EXPECT_NE(document.output.find("<set-presence-url>" + lab.ApiBaseUrl()), std::string::npos);
}

// The ACD login address of the configuration answers the account's login and logout requests
// and journals them; a test can provision another address or none, no communication history
// address, and features.
TEST_F(LabServerTest, TheAcdLoginAddressAnswersTheAccountAndTheJournalKeepsItsRequests) {
    const std::string acd = lab.BaseUrl() + "/api/acd/login";
    const CommandResult document =
        Curl({"-u", "alice:alice-secret", lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"});
    EXPECT_NE(document.output.find("<acd-login-url>" + acd + "</acd-login-url>"), std::string::npos)
        << document.output;
    EXPECT_NE(
        document.output.find("<comm-log-url>" + lab.BaseUrl() + "/api/commlog</comm-log-url>"),
        std::string::npos)
        << document.output;

    // The table holds the rules of the address: exactly one of login and logout, and an account.
    // Naming neither or both gives 400. The 401 row repeats the valid query of the first row, so
    // only the missing credentials can cause that answer.
    const struct {
        std::string query;
        bool authenticated;
        std::string status;
    } requests[] = {
        {"login=sales", true, "200"},      {"logout=sales&domain=lab.test", true, "200"},
        {"login=sales", false, "401"},     {"", true, "400"},
        {"login=a&logout=b", true, "400"},
    };
    // From here the journal should match the table row for row, which the size check and the use
    // of journal[1] for the logout row rely on.
    lab.ClearJournal();
    for (const auto& r : requests) {
        std::vector<std::string> args = {acd + "?" + r.query};
        if (r.authenticated) args.insert(args.begin(), {"-u", "alice:alice-secret"});
        const CommandResult answer = Curl(args);
        EXPECT_EQ(answer.output.substr(answer.output.size() - 3), r.status) << r.query;
    }
    const auto journal = lab.JournalEntriesUnder("/api/acd/login");
    // Refused requests count as well: five rows, among them one 401 and two 400, must leave five
    // entries. This is an ASSERT because the next lines index the vector.
    ASSERT_EQ(journal.size(), std::size(requests));
    EXPECT_EQ(journal[1].query, "logout=sales&domain=lab.test");
    EXPECT_EQ(journal[1].method, "GET");

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "acdLoginUrl": "", "commLogUrl": "",
            "features": ["federatedQueues", "diversion"]})");
    const CommandResult changed =
        Curl({"-u", "alice:alice-secret", lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"});
    // An empty string removes the element instead of leaving it empty. Searching for the bare
    // name, without brackets, catches opening, closing and empty forms alike.
    EXPECT_EQ(changed.output.find("acd-login-url"), std::string::npos) << changed.output;
    EXPECT_EQ(changed.output.find("comm-log-url"), std::string::npos) << changed.output;
    // The features must appear in the order given, directly one after the other, since the
    // expected text spans the border between them.
    EXPECT_NE(changed.output.find("<feature><name>federatedQueues</name><enabled>true</enabled>"
                                  "</feature><feature><name>diversion</name>"),
              std::string::npos)
        << changed.output;
}

// The web tabs' part of the configuration: the Kolvex addresses, the widgets in order (their
// addresses escaped) and the country, each provisioned only on request.
TEST_F(LabServerTest, TheConfigurationCarriesTheWebTabsSettingsOnRequest) {
    // Fetches the document anew at each call, so the same expression gives the state before and
    // after an Admin request. The status line at the end of the output does not disturb the
    // searches.
    const auto document = [&] {
        return Curl({"-u", "alice:alice-secret",
                     lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"})
            .output;
    };
    const std::string seeded = document();
    EXPECT_NE(seeded.find("<locale><country>GB</country>"), std::string::npos) << seeded;
    // The search for kolvex-url also covers start-kolvex-url, which contains it.
    for (const char* element : {"kolvex-url", "widgets"})
        EXPECT_EQ(seeded.find(element), std::string::npos) << element << "\n" << seeded;

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "kolvexUrl": "https://kolvex.lab.test/",
            "startKolvexUrl": "https://meet.lab.test/start", "country": "CH",
            "features": ["collaboration", "kolvexCollaboration"],
            "widgets": ["https://w.lab.test/b?x=1&y=2", "https://w.lab.test/a"]})");
    const std::string changed = document();
    // The widget ending in b is sent before the one ending in a and must stay first, so the list
    // is not sorted. The ampersand between x=1 and y=2 must arrive escaped, as it stands in an XML
    // attribute.
    for (const std::string expected :
         {"<kolvex-url>https://kolvex.lab.test/</kolvex-url>",
          "<start-kolvex-url>https://meet.lab.test/start</start-kolvex-url>",
          "<locale><country>CH</country>",
          "<widgets><widget url=\"https://w.lab.test/b?x=1&amp;y=2\"/><widget "
          "url=\"https://w.lab.test/a\"/></widgets></user-info>",
          "<feature><name>collaboration</name><enabled>true</enabled></feature><feature><name>"
          "kolvexCollaboration</name>"})
        EXPECT_NE(changed.find(expected), std::string::npos) << expected << "\n" << changed;

    // With an empty country the language follows directly on the opening locale element, where the
    // seeded document has the country.
    lab.Admin("POST", "/_admin/configuration", R"({"userId": "alice", "country": ""})");
    EXPECT_NE(document().find("<locale><language>"), std::string::npos);
}

// The emergency warning and the required version appear only once a test provisions them, the
// warning's text escaped.
TEST_F(LabServerTest, TheConfigurationCarriesAnEmergencyWarningAndARequiredVersionOnRequest) {
    const auto document = [&] {
        return Curl({"-u", "alice:alice-secret",
                     lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"})
            .output;
    };
    const std::string seeded = document();
    EXPECT_EQ(seeded.find("emergency-warning"), std::string::npos) << seeded;
    EXPECT_EQ(seeded.find("required-version"), std::string::npos) << seeded;

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "requiredVersion": "9.1.0",
                  "emergencyWarning": {"enabled": false, "text": "Dial <112> & wait"}})");
    const std::string changed = document();
    // The warning is sent with enabled false and must still appear, carrying that flag: its
    // presence depends on being provisioned, not on being enabled. The text holds both angle
    // brackets and an ampersand, so each of the three escapes is tested.
    EXPECT_NE(changed.find("<emergency-warning enabled=\"false\">Dial &lt;112&gt; &amp; wait"
                           "</emergency-warning></user-settings>"),
              std::string::npos)
        << changed;
    EXPECT_NE(changed.find("<server-messages><upgrade><required-version>9.1.0</required-version>"
                           "</upgrade></server-messages></user-info>"),
              std::string::npos)
        << changed;
}

// The SMS service: the lab's send address and a limit of 160 unless a test provisions another
// address, none, another limit or lines to send from, the lines' texts escaped.
TEST_F(LabServerTest, TheConfigurationProvisionsTheSmsServiceAsATestAsks) {
    const auto document = [&] {
        return Curl({"-u", "alice:alice-secret",
                     lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"})
            .output;
    };
    const std::string seeded = document();
    EXPECT_NE(seeded.find("<sms-character-limit>160</sms-character-limit>"), std::string::npos)
        << seeded;
    EXPECT_NE(seeded.find("<send-sms-url>" + lab.BaseUrl() + "/api/sms</send-sms-url>"),
              std::string::npos)
        << seeded;
    EXPECT_EQ(seeded.find("<outbound-line>"), std::string::npos) << seeded;

    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "sendSmsUrl": "", "smsCharacterLimit": 12,
                  "smsLines": [{"number": "+46701001", "description": "Sales & <Support>"},
                               {"number": "+46701009", "description": "Desk", "service": "voice"},
                               {"number": "+46701002"}]})");
    const std::string changed = document();
    EXPECT_EQ(changed.find("send-sms-url"), std::string::npos) << changed;
    // The limit stays in the document although the send address was taken away in the same
    // request.
    EXPECT_NE(changed.find("<sms-character-limit>12</sms-character-limit>"), std::string::npos)
        << changed;
    // The three lines cover the defaults: the first and third name no service and become sms, the
    // second keeps voice, and the third, without a description, gets an empty attribute instead of
    // losing it.
    EXPECT_NE(changed.find("<outbound-line><line service=\"sms\" phonenumber=\"+46701001\" "
                           "description=\"Sales &amp; &lt;Support&gt;\"/><line service=\"voice\" "
                           "phonenumber=\"+46701009\" description=\"Desk\"/><line service=\"sms\" "
                           "phonenumber=\"+46701002\" description=\"\"/></outbound-line>"),
              std::string::npos)
        << changed;

    // Follows the empty address above, so it also shows that a removed address can be provisioned
    // again.
    lab.Admin("POST", "/_admin/configuration",
              R"({"userId": "alice", "sendSmsUrl": "https://sms.example/send"})");
    EXPECT_NE(document().find("<send-sms-url>https://sms.example/send</send-sms-url>"),
              std::string::npos);
}

// The meet's conference factory, the recording service and the park server are provisioned at
// the lab domain unless a test points them at its own peers or provisions none; a contact list
// server only when a test points the account at its own.
TEST_F(LabServerTest, TheConfigurationNamesTheConferenceRecordingAndParkServices) {
    const auto document = [&] {
        return Curl({"-u", "alice:alice-secret",
                     lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"})
            .output;
    };
    const std::string domain = lab.Domain();
    const std::string seeded = document();
    for (const std::string& element :
         {"<conference-factory-uri>sip:conference-factory@" + domain + "</conference-factory-uri>",
          "<recording-uri>sip:recording@" + domain + "</recording-uri>",
          "<call-park-uri>sip:park@" + domain + "</call-park-uri>"}) {
        EXPECT_NE(seeded.find(element), std::string::npos) << element << "\n" << seeded;
    }
    // Unlike the three services above, the contact list has no address at the lab domain to fall
    // back on.
    EXPECT_EQ(seeded.find("contact-list-uri"), std::string::npos) << seeded;

    lab.Admin(
        "POST", "/_admin/configuration",
        R"({"userId": "alice", "conferenceFactoryUri": "sip:meet@127.0.0.1:5099;transport=tcp",
                  "recordingUri": "", "callParkUri": "sip:park-7@127.0.0.1:5098",
                  "contactListUri": "sip:myContacts@127.0.0.1:5097;transport=tcp"})");
    const std::string changed = document();
    // The port and the transport parameter must come through unchanged, as the address is compared
    // up to its closing element.
    EXPECT_NE(changed.find("<conference-factory-uri>sip:meet@127.0.0.1:5099;transport=tcp"
                           "</conference-factory-uri>"),
              std::string::npos)
        << changed;
    EXPECT_EQ(changed.find("recording-uri"), std::string::npos) << changed;
    EXPECT_NE(changed.find("<call-park-uri>sip:park-7@127.0.0.1:5098</call-park-uri>"),
              std::string::npos)
        << changed;
    EXPECT_NE(changed.find("<contact-list-uri>sip:myContacts@127.0.0.1:5097;transport=tcp"
                           "</contact-list-uri>"),
              std::string::npos)
        << changed;
}

TEST_F(LabServerTest, IssuesTicketsOnlyForTheRightCredential) {
    // The credential is computed from user, domain, password and the list of APIs, so this one
    // fits a request for CONTACT alone.
    const std::string credential = labserver::TicketService::ExpectedCredential(
        "alice", lab.Domain(), "alice-secret", {"CONTACT"});
    const std::string url = lab.BaseUrl() + "/tickets/" + lab.Domain() + "/alice?t=" + credential +
                            "&api=CONTACT&platform=dialcraft&ver=1&name=dialcraft:lab";
    // The ticket address takes the login with its domain, while the configuration document is
    // fetched with the bare user name.
    const std::string login = "alice@" + lab.Domain();

    const CommandResult ok = Curl({"-X", "POST", "-u", login + ":alice-secret", url});
    ASSERT_TRUE(ok.Succeeded()) << ok.errors;
    EXPECT_NE(ok.output.find("<userTicket><token>"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("<api>CONTACT</api>"), std::string::npos);
    EXPECT_EQ(ok.output.substr(ok.output.size() - 3), "200");

    // The credential in the query is still the right one, so the 401 comes from the password
    // alone.
    const CommandResult wrongPassword = Curl({"-X", "POST", "-u", login + ":nope", url});
    EXPECT_EQ(wrongPassword.output.substr(wrongPassword.output.size() - 3), "401");

    // The appended parameter makes the request name CALLS besides CONTACT, which the credential
    // was not computed for. The password is right here, hence 403 and not 401.
    const CommandResult wrongCredential =
        Curl({"-X", "POST", "-u", login + ":alice-secret", url + "&api=CALLS"});
    EXPECT_EQ(wrongCredential.output.substr(wrongCredential.output.size() - 3), "403");
}

// The configuration offers roles and answer places to call with and a click-to-call address,
// which answers the account's requests (or what a test arms) and journals them.
TEST_F(LabServerTest, TheClickToCallAddressAnswersTheAccountAndTheJournalKeepsItsRequests) {
    const std::string clickToCall = lab.BaseUrl() + "/api/click-to-call";
    const CommandResult document =
        Curl({"-u", "alice:alice-secret", lab.BaseUrl() + "/dialcraft/userinfo.xml?version=1"});
    // The role text is wrapped in std::string because the other elements are strings already, and
    // a braced list in a range-for needs a single element type.
    for (const std::string& expected :
         {"<click-to-call-url>" + clickToCall + "</click-to-call-url>",
          std::string("<role id=\"sales\">Sales</role>"),
          "<answerplace type=\"desktop\" label=\"Desk phone\" uri=\"sip:alice-desk@" +
              lab.Domain() + ";aptype=desktop\"/>",
          "<answerplace type=\"mobile\" label=\"Mobile\" uri=\"sip:alice-mobile@" + lab.Domain() +
              "\"/>"})
        EXPECT_NE(document.output.find(expected), std::string::npos) << expected;

    const struct {
        std::string query;
        bool authenticated;
        std::string status;
    } requests[] = {
        {"phonenum=sip%3Aalice-desk%40lab.test&called=sip%3Abob%40lab.test", true, "200"},
        {"phonenum=sip%3Aalice-desk%40lab.test&called=sip%3Abob%40lab.test", false, "401"},
        {"phonenum=sip%3Aalice-desk%40lab.test", true, "400"},
        {"phonenum=alice&called=sip%3Abob%40lab.test", true, "400"},
        {"phonenum=sip%3Aa%40lab.test&called=sip%3Ab%40lab.test", true, "486"},  // armed below
    };
    lab.ClearJournal();
    for (const auto& r : requests) {
        // Comparing addresses finds the last row only because r is a reference into the array; a
        // copy would never match. The fault must be armed this late because it serves one request:
        // armed before the loop, the first row would use it up.
        if (&r == &requests[std::size(requests) - 1])
            lab.ArmFault(R"({"path": "/api/click-to-call", "status": 486, "times": 1})");
        std::vector<std::string> args = {clickToCall + "?" + r.query};
        if (r.authenticated) args.insert(args.begin(), {"-u", "alice:alice-secret"});
        const CommandResult answer = Curl(args);
        EXPECT_EQ(answer.output.substr(answer.output.size() - 3), r.status) << r.query;
    }
    const auto journal = lab.JournalEntriesUnder("/api/click-to-call");
    // The request answered by the fault is journalled too, so the count equals the number of rows.
    ASSERT_EQ(journal.size(), std::size(requests));
    // The journal keeps the query as sent, still percent-encoded.
    EXPECT_EQ(journal[0].query, requests[0].query);
    EXPECT_EQ(journal[0].method, "GET");
}

TEST_F(LabServerTest, InjectedFaultsApplyAndTheJournalRecords) {
    lab.ArmFault(R"({"path": "/test/echo", "status": 503, "body": "busy", "times": 1})");
    // The path ends in a slash and matches what lies below it, here /test/bytes/10. With drop the
    // client gets no answer at all instead of an error status.
    lab.ArmFault(R"({"path": "/test/bytes/", "drop": true})");

    const CommandResult faulted = Curl({lab.BaseUrl() + "/test/echo"});
    EXPECT_EQ(faulted.output, "busy\n503");
    // The fault was armed for one request and the previous call used it, so the same path answers
    // normally again.
    const CommandResult normal = Curl({lab.BaseUrl() + "/test/echo?x=1"});
    EXPECT_EQ(normal.output.substr(normal.output.size() - 3), "200");
    const CommandResult dropped = Curl({lab.BaseUrl() + "/test/bytes/10"});
    EXPECT_EQ(dropped.exitCode, 52) << dropped.errors;  // empty reply from server

    const std::string journal = lab.Journal();
    EXPECT_NE(journal.find("\"query\":\"x=1\""), std::string::npos) << journal;
    // A request whose connection was dropped without an answer is still recorded.
    EXPECT_NE(journal.find("\"path\":\"/test/bytes/10\""), std::string::npos);
    EXPECT_EQ(journal.find("/_admin/"), std::string::npos) << "admin calls are not journalled";
}

// One curl run keeps its connection between requests, and resumes its TLS session on the new
// connection it needs after the lab closed the first one.
TEST_F(LabServerTest, TheJournalNumbersConnectionsAndTellsResumedTlsSessions) {
    ASSERT_TRUE(
        Curl({lab.BaseUrl() + "/test/echo?n=1", lab.BaseUrl() + "/test/echo?n=2"}).Succeeded());
    ASSERT_TRUE(
        Curl({lab.BaseUrl() + "/test/close", lab.BaseUrl() + "/test/echo?n=3"}).Succeeded());

    // Entries 0 and 1 come from the first curl process, 2 and 3 from the second, in the order of
    // their addresses.
    const auto entries = lab.JournalEntries();
    ASSERT_EQ(entries.size(), 4u) << lab.Journal();
    EXPECT_EQ(entries[0].connection, entries[1].connection) << "kept alive";
    EXPECT_NE(entries[2].connection, entries[1].connection) << "a new curl, a new connection";
    EXPECT_NE(entries[3].connection, entries[2].connection) << "the lab closed the first";
    // Each curl process starts without a stored TLS session, so the first connection of either run
    // needs a full handshake.
    EXPECT_FALSE(entries[0].tlsResumed);
    EXPECT_FALSE(entries[2].tlsResumed);
    EXPECT_TRUE(entries[3].tlsResumed) << "the session of the closed connection";
}

TEST_F(LabServerTest, AdminApiRefusesRequestsWithoutTheToken) {
    // Curl adds no token of its own, so the request fails although its TLS connection is accepted.
    const CommandResult refused = Curl({lab.BaseUrl() + "/_admin/journal"});
    EXPECT_EQ(refused.output.substr(refused.output.size() - 3), "403");
}

// Whether the process is gone (or only waits to be reaped).
bool Gone(pid_t pid) {
    // The first three fields are the process id, the name in brackets and the state. Reading them
    // by white space works as long as the name has no space in it.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    // Failed reading means that the entry under /proc no longer exists. A zombie, state Z, has
    // ended but keeps its entry until its parent collects it, so it counts as gone.
    return !(stat >> pidText >> name >> state) || state == "Z";
}

TEST(LabServerRegistrar, RunsKamailioOnTheLabsCaAndEndsItWithTheLabEvenWhenKilled) {
    LabServerProcess lab({.registrar = true, .demoUser = "alice"});
    // The keyword struct is required, since stat is also the name of the function called next.
    struct stat status {};
    ASSERT_EQ(stat(lab.ReadyFile().c_str(), &status), 0);
    // The mask removes the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the ready file holds a password";
    std::ifstream ready(lab.ReadyFile());
    const std::string text((std::istreambuf_iterator<char>(ready)), {});
    EXPECT_NE(text.find(R"("demoUser":{"userId":"alice","password":"alice-secret"})"),
              std::string::npos)
        << text;

    // Its TLS certificate is the lab CA's, for 127.0.0.1; its control socket answers.
    const CommandResult tls = RunCommand(
        {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(lab.RegistrarTlsPort()),
         "-CAfile", lab.CaFile().string(), "-verify_ip", "127.0.0.1", "-verify_return_error"},
        {.input = "Q\n"});
    // By default s_client carries on after a failed verification; -verify_return_error turns that
    // into a failure, which gives the exit code its meaning. The Q line on standard input ends the
    // session once it is connected.
    EXPECT_TRUE(tls.Succeeded()) << tls.errors;
    EXPECT_TRUE(lab.RegistrarBindings("alice").empty());

    // The process id is read while the lab still runs, and the check below makes sure that the
    // registrar is alive; otherwise the wait at the end could succeed without proving anything.
    const pid_t registrar = lab.RegistrarPid();
    ASSERT_FALSE(Gone(registrar));
    // SIGKILL cannot be caught, so the lab gets no chance to stop the registrar itself.
    ASSERT_EQ(kill(lab.Process().Pid(), SIGKILL), 0);
    // The registrar ends some time after the lab, so its state is polled for up to ten seconds
    // rather than checked once.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Gone(registrar); }, std::chrono::seconds(10)));
}

TEST(LabServerRegistrar, RefusesADemoUserTheSeedDoesNotHave) {
    // The refusal arrives as an exception from the constructor, so no object comes into being and
    // its destructor does not run.
    EXPECT_THROW(LabServerProcess({.demoUser = "mallory"}), std::runtime_error);
}

}  // namespace
