// The calls the lab's registrar routes, as the lab records them: real SIPp callers and callees
// through kamailio, and the records read back through the history, call-log and message-summary
// services as a client reads them.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/waituntil.h"
#include "ticketservice.h"

namespace {

using namespace std::chrono_literals;
using testsupport::LabServerProcess;

// Each seeded user's history starts with items up to 109, the call log with events up to 5.
constexpr int kSeededHistory = 109;
constexpr int kSeededCallLog = 5;
constexpr auto kLimit = 60s;

// One call to alice, whose phone is SIPp playing `callee`, from SIPp playing `caller` as `from`.
// What alice's (and the caller's) history and call log must then hold, each a regular expression
// over the items or events added; "" for a caller that is no user.
struct Case {
    std::string name;
    std::string callee;
    std::map<std::string, std::string> calleeFill;
    std::string caller;
    std::string from;
    std::vector<std::string> callerArguments;
    std::string aliceItem, aliceEvent, callerItem, callerEvent;
    bool missed;
};

struct RegistrarCallsTest : ::testing::Test {
    LabServerProcess lab{{.registrar = true}};
    testsupport::TempDir sippDir;

    std::string Curl(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv = {"curl", "-sS", "--cacert", lab.CaFile().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = testsupport::RunCommand(argv);
        EXPECT_TRUE(result.Succeeded()) << result.errors;
        return result.output;
    }
    std::string Login(const std::string& user) const {
        return user + "@" + lab.Domain() + ":" + user + "-secret";
    }
    // `user`'s communication history with a ticket and `query`, asked with `method`.
    std::string HistoryRequest(const std::string& user, const std::string& method,
                               const std::string& query) const {
        const std::string credential = labserver::TicketService::ExpectedCredential(
            user, lab.Domain(), user + "-secret", {"COMMUNICATION_LOG"});
        const std::string ticket = Curl({"-X", "POST", "-u", Login(user),
                                         lab.BaseUrl() + "/tickets/" + lab.Domain() + "/" + user +
                                             "?t=" + credential + "&api=COMMUNICATION_LOG"});
        std::smatch token;
        if (!std::regex_search(ticket, token, std::regex("<token>([0-9a-f]+)</token>")))
            return "no ticket: " + ticket;
        return Curl({"-X", method,
                     lab.BaseUrl() + "/api/commlog/" + lab.Domain() + "/" + user +
                         "?t=" + token[1].str() + "&" + query});
    }
    // The items added to `user`'s communication history since the seed.
    std::string History(const std::string& user) const {
        return HistoryRequest(user, "GET", "since=" + std::to_string(kSeededHistory));
    }
    // The events added to `user`'s call log since the seed.
    std::string CallLog(const std::string& user) const {
        return Curl({"-u", Login(user),
                     lab.BaseUrl() + "/api/history?update_type=UPDATE_TYPE_GET_AFTER&id=" +
                         std::to_string(kSeededCallLog)});
    }
    // Whether a watcher of `user`'s message summary is told `line` ("Missed-Calls-Message: 1/0")
    // within a few tries: the lab publishes a moment after the change, and the NOTIFY at a
    // watcher's SUBSCRIBE may still have the summary before.
    bool Summarised(const std::string& user, const std::string& line) {
        return Client("subscribe_message_summary_uac.xml", {{"LINE", line}}, user, {}, 10);
    }
    static bool Holds(const std::string& text, const std::string& pattern) {
        return std::regex_search(text, std::regex(pattern));
    }

    // SIPp playing `scenario` (filled with `fill`) as a client of the registrar, addressed to
    // `service`, to its end; true when it ended well. `tries`: a failed end is a failure of the
    // test only at the last.
    bool Client(const std::string& scenario, const std::map<std::string, std::string>& fill,
                const std::string& service, const std::vector<std::string>& arguments,
                int tries = 1) {
        const auto file = sippDir.Path() / ("client-" + scenario);
        testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR) + "/" + scenario, fill,
                                         file);
        auto argv = testsupport::SippClientArguments(file, lab.RegistrarTcpPort(), service,
                                                     lab.Domain(), kLimit);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        testsupport::ChildProcess sipp({.argv = argv,
                                        .workingDirectory = sippDir.Path(),
                                        .logFile = sippDir.Path() / (scenario + ".log")});
        const auto code = sipp.Wait(kLimit + 10s);
        if (code == 0) return true;
        if (tries > 1) return Client(scenario, fill, service, arguments, tries - 1);
        ADD_FAILURE() << scenario << " ended with " << code.value_or(-1) << "\n" << sipp.LogTail();
        return false;
    }

    // The case's call, both ends played through to their end.
    void Call(const Case& c) {
        const auto calleeFile = sippDir.Path() / ("callee-" + c.callee);
        testsupport::WriteFilledScenario(std::string(SIPP_SCENARIO_DIR) + "/" + c.callee,
                                         c.calleeFill, calleeFile);
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        const auto callee =
            testsupport::StartSippServer(calleeFile, sippDir.Path(), port, {"-timeout", "60s"});
        testsupport::RegisterSippAtLab(lab, "alice", port);
        const std::string from = "<sip:" + c.from + "@" + lab.Domain() + ">";
        Client(c.caller,
               {{"FROM", from},
                {"IDENTITY", "Subject: " + c.name},
                {"HEADER", "X-Lab-Case: " + c.name},
                {"TALK_MS", "1500"}},
               "alice", c.callerArguments);
        EXPECT_EQ(callee->Wait(kLimit), 0) << callee->LogTail();
    }
};

// An item of the history: its type, duration and party (name, number and the address a callback
// calls).
std::string Item(const std::string& type, const std::string& duration, const std::string& name,
                 const std::string& number, const std::string& address) {
    return "<itemType>" + type + "</itemType><startTime>[0-9T:Z-]+</startTime><duration>" +
           duration + "</duration>.*<remoteParty><displayName>" + name + "</displayName><number>" +
           number + "</number><destination>" + address + "</destination></remoteParty>";
}
// An event of the call log.
std::string Event(const std::string& type, const std::string& name, const std::string& duration) {
    return "<type>" + type + "</type><name>" + name + "</name><destination>[^<]*</destination>" +
           "<duration>" + duration + "</duration>";
}

// The three ends of a call: answered and hung up by the caller, refused by the callee (from a
// caller who is no user of the lab), cancelled by the caller while it rings. A call is recorded
// for each party that is a user; an unanswered one counts as missed for the callee, which the
// callee's message summary tells.
TEST_F(RegistrarCallsTest, EachCallTheRegistrarRoutesIsRecordedForItsParties) {
    const std::string bob = "sip:bob@" + lab.Domain();
    const std::string alice = "sip:alice@" + lab.Domain();
    const Case cases[] = {
        {.name = "answered",
         .callee = "invite_request_uri_uas.xml",
         .calleeFill = {{"URI", "[^ ]+"}},
         .caller = "invite_through_registrar_uac.xml",
         .from = "bob",
         .callerArguments = {},
         .aliceItem = Item("INCOMING_CALL", "[12]", "Bob Baker", "1002", bob),
         .aliceEvent = Event("incoming", "Bob Baker", "[12]"),
         .callerItem = Item("OUTGOING_CALL", "[12]", "Alice Archer", "1001", alice),
         .callerEvent = Event("outgoing", "Alice Archer", "[12]"),
         .missed = false},
        {.name = "refused",
         .callee = "invite_refused_uas.xml",
         .calleeFill = {{"STATUS", "486"}, {"REASON", "Busy Here"}, {"RING_MS", "300"}},
         .caller = "invite_flood_uac.xml",
         .from = "flooder",
         .callerArguments = {},
         .aliceItem = Item("MISSED_CALL", "0", "flooder", "flooder", "sip:flooder@" + lab.Domain()),
         .aliceEvent = Event("missed", "flooder", "0"),
         .callerItem = "",
         .callerEvent = "",
         .missed = true},
        {.name = "cancelled",
         .callee = "invite_ringing_cancelled_uas.xml",
         .calleeFill = {},
         .caller = "invite_caller_cancel_uac.xml",
         .from = "bob",
         .callerArguments = {"-d", "500"},
         .aliceItem = Item("MISSED_CALL", "0", "Bob Baker", "1002", bob),
         .aliceEvent = Event("missed", "Bob Baker", "0"),
         .callerItem = Item("OUTGOING_CALL", "0", "Alice Archer", "1001", alice),
         .callerEvent = Event("outgoing", "Alice Archer", "0"),
         .missed = true},
    };
    int missed = 0, calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Call(c));
        // One more item for alice: the call.
        const std::string count = "<hintCount>" + std::to_string(++calls) + "</hintCount>";
        std::string history;
        EXPECT_TRUE(
            testsupport::WaitUntil([&] { return Holds(history = History("alice"), count); }, 20s))
            << history << lab.Process().LogTail();
        EXPECT_TRUE(Holds(history, c.aliceItem)) << history;
        EXPECT_TRUE(Holds(CallLog("alice"), c.aliceEvent)) << CallLog("alice");
        if (!c.callerItem.empty()) {
            EXPECT_TRUE(Holds(History(c.from), c.callerItem)) << History(c.from);
            EXPECT_TRUE(Holds(CallLog(c.from), c.callerEvent)) << CallLog(c.from);
        }
        // alice's message summary counts her missed calls.
        if (c.missed) {
            EXPECT_TRUE(
                Summarised("alice", "Missed-Calls-Message: " + std::to_string(++missed) + "/0"));
        }
    }
    // Each call once: three for alice, two for bob.
    const std::string aliceAll = History("alice");
    EXPECT_TRUE(Holds(aliceAll, "<hintCount>3</hintCount>")) << aliceAll;
    EXPECT_TRUE(Holds(History("bob"), "<hintCount>2</hintCount>")) << History("bob");
}

// A missed call is new until its callee has seen it, in the communication history or in the call
// log, whichever the program shows; then the summary counts it among the old ones, once.
TEST_F(RegistrarCallsTest, AMissedCallIsNewUntilSeenInTheHistoryOrTheCallLog) {
    const Case cancelled = {.name = "cancelled",
                            .callee = "invite_ringing_cancelled_uas.xml",
                            .calleeFill = {},
                            .caller = "invite_caller_cancel_uac.xml",
                            .from = "bob",
                            .callerArguments = {"-d", "500"},
                            .aliceItem = {},
                            .aliceEvent = {},
                            .callerItem = {},
                            .callerEvent = {},
                            .missed = true};
    ASSERT_NO_FATAL_FAILURE(Call(cancelled));
    ASSERT_NO_FATAL_FAILURE(Call(cancelled));
    std::string history;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Holds(history = History("alice"), "<hintCount>2</hintCount>"); }, 20s))
        << history << lab.Process().LogTail();
    EXPECT_TRUE(Summarised("alice", "Missed-Calls-Message: 2/0"));

    // The program marks the history seen up to the newest item it holds: the first call.
    const std::string allTypes =
        "&itemType=INCOMING_CALL&itemType=OUTGOING_CALL&itemType=MISSED_CALL"
        "&itemType=VOICEMAIL&itemType=FAX&itemType=RECORDING";
    const std::string first = std::to_string(kSeededHistory + 1);
    HistoryRequest("alice", "PUT",
                   "isSeen=true&updateCallItem=true" + allTypes + "&untilItemId=" + first);
    EXPECT_TRUE(Summarised("alice", "Missed-Calls-Message: 1/1"));

    // The call log read to its end holds both calls: only the second is new to the count.
    Curl({"-u", Login("alice"), lab.BaseUrl() + "/api/history?update_type=UPDATE_TYPE_READ&id="});
    EXPECT_TRUE(Summarised("alice", "Messages-Waiting: no"));
    EXPECT_TRUE(Summarised("alice", "Missed-Calls-Message: 0/2"));
}

// A line of the registrar's log that looks like a call event but cannot be read is reported and
// skipped; the calls before and after it are recorded all the same.
TEST_F(RegistrarCallsTest, AnUnreadableCallEventIsSkippedAndNothingElseIsLost) {
    {
        std::ofstream log(lab.RegistrarLogFile(), std::ios::app);
        log << " 0(1) INFO: <script>: lab-call: invite 1765000000.5 only-a-call-id\n"
            << " 0(1) INFO: <script>: lab-call: answered yesterday some-call-id\n"
            << " 0(1) INFO: <script>: lab-call: transferred 1765000000.5 some-call-id\n";
    }
    Call({.name = "after-garbage",
          .callee = "invite_request_uri_uas.xml",
          .calleeFill = {{"URI", "[^ ]+"}},
          .caller = "invite_through_registrar_uac.xml",
          .from = "bob",
          .callerArguments = {},
          .aliceItem = {},
          .aliceEvent = {},
          .callerItem = {},
          .callerEvent = {},
          .missed = false});
    std::string history;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return Holds(history = History("alice"), "<itemType>INCOMING_CALL</itemType>"); },
        20s))
        << history << lab.Process().LogTail();
    EXPECT_TRUE(Holds(CallLog("bob"), "<type>outgoing</type>")) << CallLog("bob");
    const std::string labLog = lab.Process().LogTail(1000);
    int skipped = 0;
    for (auto at = labLog.find("CallRecorder::Take: skipped an unreadable call event");
         at != std::string::npos;
         at = labLog.find("CallRecorder::Take: skipped an unreadable call event", at + 1))
        ++skipped;
    EXPECT_EQ(skipped, 3) << labLog;
}

}  // namespace
