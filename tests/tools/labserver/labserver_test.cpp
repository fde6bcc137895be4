/*
 * Tests the lab's services inside the test process. The endpoint tests parse a Seed, build the
 * services on it, let them add their routes to a Router and hand that Router finished HttpRequest
 * values, so no HTTP server takes part. Where tickets matter, the test grants them on the same
 * TicketService that the services check against. Only the presence test needs a socket:
 * PublicationSink plays the presence server on a thread of its own. The media test has sox decode
 * the files, so they are not judged by the code that made them.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "calllogservice.h"
#include "configurationservice.h"
#include "faultinjector.h"
#include "historyservice.h"
#include "httpmessage.h"
#include "ownpresenceservice.h"
#include "presencepublisher.h"
#include "router.h"
#include "seed.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "smsservice.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "testservice.h"
#include "ticketservice.h"
#include "vcardservice.h"

using namespace labserver;
using namespace std::chrono_literals;

namespace {

// The part before the dot is the same in both values although user, password and APIs differ; the
// domain is what the two calls share. The second value also fixes how several APIs are joined and
// that an empty password is accepted.
TEST(LabTicketCredential, MatchesIndependentlyComputedValues) {
    // Computed with Python's hashlib and base64 from the credential rules.
    EXPECT_EQ(TicketService::ExpectedCredential("alice", "lab.dialcraft.test", "alice-secret",
                                                {"CONTACT"}),
              "DbGFiLmRpYWxjcmFmdC50ZXN0."
              "UDo1Y2VmODM2NTZlMjU1MmU3NmY5NjgyNjM3YzEzMzQ3NzphbGljZTpDT05UQUNU");
    // An empty password and two APIs: the second part keeps its padding.
    EXPECT_EQ(
        TicketService::ExpectedCredential("bob", "lab.dialcraft.test", "", {"CONTACT", "CALLS"}),
        "DbGFiLmRpYWxjcmFmdC50ZXN0."
        "UDpmNjNhNGQ0YTRmYjRkNDA0ZDYwNjBlMzA3NzgyMWQwMjpib2I6Q09OVEFDVDpDQUxMUw==");
}

TEST(LabHttpRequest, QueryValuesKeepPlusAndDecodePercent) {
    HttpRequest request;
    // Each parameter covers one rule. A value starts after the first equals sign, so the two at
    // the end of t belong to it, and its plus must not become a space, or base64 text would be
    // damaged. A name may repeat, as api does. %zz is no hex escape and stays as it is, and empty,
    // without an equals sign, counts as present with an empty value, unlike missing, which gives
    // no values.
    request.query = "t=ab+c/d==&api=CONTACT&api=CALLS&name=dialcraft%3Ax&empty&bad=%zz";
    EXPECT_EQ(request.QueryValue("t"), "ab+c/d==");
    EXPECT_EQ(request.QueryValues("api"), (std::vector<std::string>{"CONTACT", "CALLS"}));
    EXPECT_EQ(request.QueryValue("name"), "dialcraft:x");
    EXPECT_EQ(request.QueryValues("empty"), (std::vector<std::string>{""}));
    EXPECT_EQ(request.QueryValue("bad"), "%zz");
    EXPECT_TRUE(request.QueryValues("missing").empty());
}

TEST(LabFaultInjector, MatchesByPrefixAndMethodAndCountsDown) {
    FaultInjector faults;
    FaultInjector::Fault once;
    once.pathPrefix = "/tickets/";
    once.method = "POST";
    once.status = 500;
    once.times = 1;
    faults.Arm(once);
    // The fields are method, full target, path without the query, query, headers and body. The
    // later tests fill them in the same order and must keep target, path and query in step by
    // hand.
    HttpRequest get{"GET", "/tickets/x", "/tickets/x", "", {}, ""};
    HttpRequest post{"POST", "/tickets/x", "/tickets/x", "", {}, ""};
    // The GET has the right prefix but the wrong method, so it gets no fault and must not use up
    // the single count either. The first POST then takes the fault and brings times from 1 to 0,
    // which is why the second POST goes through unharmed.
    EXPECT_FALSE(faults.Take(get));
    auto taken = faults.Take(post);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 500);
    EXPECT_FALSE(faults.Take(post));
}

TEST(LabFaultInjector, ABodyTextPicksTheRequestsOfOneRecipient) {
    FaultInjector faults;
    FaultInjector::Fault carl;
    carl.pathPrefix = "/api/sms";
    // The quotes belong to the text sought, so it matches the whole number and not a longer one
    // that begins the same. No method and no times are set here: the fault still meets a POST, and
    // it goes on firing after the first match, as the last check shows.
    carl.bodyContains = "to=\"+46709000500\"";
    carl.status = 500;
    faults.Arm(carl);
    const auto post = [](const std::string& body) {
        return HttpRequest{"POST", "/api/sms", "/api/sms", "", {}, body};
    };
    EXPECT_FALSE(faults.Take(post("<message to=\"+46701111\">hi</message>")));
    EXPECT_FALSE(faults.Take(post("")));
    auto taken = faults.Take(post("<message to=\"+46709000500\">hi</message>"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 500);
    EXPECT_TRUE(faults.Take(post("<message to=\"+46709000500\">again</message>")))
        << "armed until cleared";
}

// A recipient number the seed lists gets its seeded answer, whatever the rules of the numbers'
// form would say; any other number gets those rules.
TEST(LabSmsService, SeededNumbersGetTheirOwnAnswers) {
    // smsAnswers holds two kinds of value. "500" turns into the HTTP status itself, while a word
    // such as INVALID_NUMBER comes back inside a 200 answer. The number 12 is seeded as OK
    // although its neighbour 13, which is not seeded, fails the form rules.
    const Seed seed = Seed::Parse(R"({"domain": "d",
        "users": [{"userId": "alice", "password": "pw",
                   "card": {"numbers": [{"kind": "cell", "number": "+46701001"}]}}],
        "smsAnswers": {"+46709000500": "500", "+46700000001": "INVALID_NUMBER",
                       "+46700000002": "NO_MOBILE_PHONE", "12": "OK"}})");
    SmsService sms(seed);
    Router router;
    sms.AddRoutes(router);
    const struct {
        std::string to;
        int status;
        // Empty where only the status is checked, as for the seeded 500.
        std::string word;
    } cases[] = {
        {"+46709000500", 500, ""},
        {"+46700000001", 200, "INVALID_NUMBER"},
        {"+46700000002", 200, "NO_MOBILE_PHONE"},
        {"12", 200, "OK"},
        {"+46700000003", 200, "OK"},
        {"13", 200, "INVALID_NUMBER"},
    };
    for (const auto& c : cases) {
        // The header carries alice's domain-qualified name with her seeded password, the same
        // value the history test uses. The namespace comes from the constant in bodynamespaces.h,
        // so the request follows any change made there.
        HttpRequest request{
            "POST",
            "/api/sms",
            "/api/sms",
            "",
            {{"authorization", "Basic YWxpY2VAZDpwdw=="}},
            "<?xml version=\"1.0\"?><sms xmlns=\"" +
                std::string(mdl::bodyns::kVendorSms.begin(), mdl::bodyns::kVendorSms.end()) +
                "\"><message to=\"" + c.to + "\">hi</message></sms>"};
        const HttpResponse response = router.Dispatch(request);
        EXPECT_EQ(response.status, c.status) << c.to;
        if (!c.word.empty()) {
            // The bracket in front and the closing tag behind tie the match to the whole text of
            // the element, so a longer word that merely ends in OK would not pass.
            EXPECT_NE(response.body.find(">" + c.word + "</sms-response>"), std::string::npos)
                << c.to << ": " << response.body;
        }
    }
}

TEST(LabAreaEndpoint, WantsATicketGoodForItsArea) {
    const Seed seed = Seed::Parse("{\"domain\": \"d\", \"users\": []}");
    TicketService tickets(seed);
    TestService tests(tickets);
    Router router;
    tests.AddRoutes(router);
    // The ticket is good for CONTACT alone. The cases use it on that area, on a path below it and
    // on another area, so the area must be taken from the segment after /test/area/ and not from
    // the whole rest of the path.
    tickets.Grant("granted", {"CONTACT"});
    struct Case {
        std::string path, query;
        int status;
    };
    // The second case puts another parameter before t, so the ticket has to be found by name and
    // not by position. An unknown, a missing and an empty ticket get the same 403 as one for the
    // wrong area.
    const Case cases[] = {
        {"/test/area/CONTACT", "t=granted", 200},
        {"/test/area/CONTACT/deeper/path", "x=1&t=granted", 200},
        {"/test/area/CALLS", "t=granted", 403},  // not good for that area
        {"/test/area/CONTACT", "t=unknown", 403},
        {"/test/area/CONTACT", "", 403},
        {"/test/area/CONTACT", "t=", 403},
    };
    for (const auto& c : cases) {
        HttpRequest request{"GET", c.path + "?" + c.query, c.path, c.query, {}, ""};
        EXPECT_EQ(router.Dispatch(request).status, c.status) << c.path << "?" << c.query;
    }
    // The request below is the one that got 200 in the first case, so its 403 can only come from
    // the revocation.
    tickets.RevokeAll();
    HttpRequest revoked{
        "GET", "/test/area/CONTACT?t=granted", "/test/area/CONTACT", "t=granted", {}, ""};
    EXPECT_EQ(router.Dispatch(revoked).status, 403);
}

// The history and call log resources refuse what a real server would, and their admin
// commands want the admin token.
TEST(LabHistoryEndpoints, RefuseWrongTicketsUsersAndAdminCalls) {
    const Seed seed =
        Seed::Parse(R"({"domain": "d", "users": [{"userId": "alice", "password": "pw"}]})");
    TicketService tickets(seed);
    HistoryService history(seed, tickets, "admin");
    CallLogService callLog(seed, "admin");
    Router router;
    history.AddRoutes(router);
    callLog.AddRoutes(router);
    // Two valid tickets for different areas: the one for CONTACT lets the cases tell a ticket of
    // the wrong area from no ticket at all, and both must end in 403.
    tickets.Grant("log", {"COMMUNICATION_LOG"});
    tickets.Grant("contact", {"CONTACT"});
    struct Case {
        std::string method, path, query;
        std::map<std::string, std::string> headers;
        int status;
    };
    const std::map<std::string, std::string> admin = {{"x-lab-admin-token", "admin"}};
    // "alice@d:pw" and "alice@d:no" in base64
    const std::map<std::string, std::string> basic = {{"authorization", "Basic YWxpY2VAZDpwdw=="}};
    const std::map<std::string, std::string> wrong = {{"authorization", "Basic YWxpY2VAZDpubw=="}};
    // The cases fall into three ways of access: the commlog and media paths want a ticket, the
    // admin paths the token header, and /api/history basic authentication. The 404, 405 and 400
    // rows carry a valid ticket, token or password, so that the refusal is about the request and
    // not about access. Only statuses are compared, so no row depends on how many items the
    // generate calls before it made.
    const Case cases[] = {
        {"GET", "/api/commlog/d/alice", "t=log", {}, 200},
        {"GET", "/api/commlog/d/alice", "t=contact", {}, 403},
        {"GET", "/api/commlog/d/alice", "", {}, 403},
        {"GET", "/api/commlog/other/alice", "t=log", {}, 404},
        {"GET", "/api/commlog/d/mallory", "t=log", {}, 404},
        {"POST", "/api/commlog/d/alice", "t=log", {}, 405},
        {"POST", "/_admin/history/alice/generate", "count=3", {}, 403},
        {"POST", "/_admin/history/alice/generate", "count=3", admin, 200},
        {"POST", "/_admin/history/alice/add", "type=SMS", admin, 400},
        {"POST", "/_admin/history/mallory/flush", "", admin, 404},
        {"GET", "/history-media/105.wav", "t=log", {}, 200},
        {"GET", "/history-media/106.pdf", "t=contact", {}, 403},
        {"GET", "/history-media/106.exe", "t=log", {}, 404},
        {"GET", "/api/history", "update_type=UPDATE_TYPE_GET_AFTER", basic, 200},
        {"GET", "/api/history", "update_type=UPDATE_TYPE_GET_AFTER", wrong, 401},
        {"GET", "/api/history", "update_type=UPDATE_TYPE_GET_AFTER", {}, 401},
        {"GET", "/api/history", "update_type=OTHER", basic, 400},
        {"POST", "/_admin/calllog/alice/generate", "count=3", {}, 403},
        {"POST", "/_admin/calllog/alice/generate", "count=3", admin, 200},
    };
    for (const auto& c : cases) {
        HttpRequest request{c.method, c.path + "?" + c.query, c.path, c.query, c.headers, ""};
        EXPECT_EQ(router.Dispatch(request).status, c.status)
            << c.method << " " << c.path << "?" << c.query;
    }
    // A real one-second 8 kHz 16-bit mono WAV and a complete PDF.
    HttpRequest wav{"GET", "/history-media/1.wav?t=log", "/history-media/1.wav", "t=log", {}, ""};
    const std::string audio = router.Dispatch(wav).body;
    // 8000 samples of 2 bytes make 16000 bytes for the second, after a 44-byte header. This has to
    // be an ASSERT: on a shorter body the substr calls below could throw.
    ASSERT_EQ(audio.size(), 44u + 16000u);
    // Joins the marks at offsets 0, 8 and 36. The blank in the expected text belongs to the
    // four-character chunk name "fmt ".
    EXPECT_EQ(audio.substr(0, 4) + audio.substr(8, 8) + audio.substr(36, 4), "RIFFWAVEfmt data");
    HttpRequest pdf{"GET", "/history-media/1.pdf?t=log", "/history-media/1.pdf", "t=log", {}, ""};
    const std::string document = router.Dispatch(pdf).body;
    EXPECT_TRUE(document.starts_with("%PDF-1.4\n") && document.ends_with("%%EOF\n")) << document;
    HttpRequest unauthenticated{"GET", "/api/history", "/api/history", "", {}, ""};
    const HttpResponse challenge = router.Dispatch(unauthenticated);
    // Guards the index below, which would otherwise read past the end if the header were missing.
    ASSERT_EQ(challenge.headers.size(), 2u);
    EXPECT_EQ(challenge.headers[1].first, "WWW-Authenticate");
}

// Each media kind is a WAV of its own encoding that an independent decoder (sox) reads back as
// the kind's tone; the broken kinds fail as a player would see them.
TEST(LabHistoryMedia, EachKindDecodesToItsOwnToneOrFailsAsNamed) {
    const Seed seed =
        Seed::Parse(R"({"domain": "d", "users": [{"userId": "alice", "password": "pw"}]})");
    TicketService tickets(seed);
    HistoryService history(seed, tickets, "admin");
    Router router;
    history.AddRoutes(router);
    tickets.Grant("log", {"COMMUNICATION_LOG"});
    const auto get = [&](const std::string& path) {
        return router.Dispatch(HttpRequest{"GET", path + "?t=log", path, "t=log", {}, ""});
    };
    struct Case {
        std::string kind;
        int status;
        int formatTag;  // 0: not checked
        int frequency;  // [Hz] 0: sox must refuse the file
        double seconds = 1;
    };
    // The format tags are those of the WAV header: 1 for PCM, 7 for mu-law and 49 for GSM 6.10.
    // Each encoding has its own tone, so a file served under the wrong kind is noticed. The
    // corrupt kind is still served with 200 and fails only in the decoder, whereas missing and the
    // unknown kind other already end in 404.
    const Case cases[] = {
        {"pcm", 200, 1, 440},      {"mulaw", 200, 7, 660},      {"gsm", 200, 49, 880},
        {"long", 200, 1, 440, 30}, {"corrupt", 200, 0x3fff, 0}, {"missing", 404, 0, 0},
        {"other", 404, 0, 0},
    };
    testsupport::TempDir folder;
    for (const auto& c : cases) {
        const HttpResponse answer = get("/history-media/105-" + c.kind + ".wav");
        ASSERT_EQ(answer.status, c.status) << c.kind << ": " << answer.body;
        if (c.status != 200) continue;
        ASSERT_GT(answer.body.size(), 44u) << c.kind;
        EXPECT_EQ(answer.body.substr(0, 4) + answer.body.substr(8, 4), "RIFFWAVE") << c.kind;
        // The tag is stored low byte first: for the corrupt kind FF and 3F give 0xFF | 0x3F << 8 =
        // 0x3fff. The casts matter, because a char may be signed, and FF would then become -1 and
        // set all the upper bits of the result.
        const int tag = static_cast<unsigned char>(answer.body[20]) |
                        static_cast<unsigned char>(answer.body[21]) << 8;
        EXPECT_EQ(tag, c.formatTag) << c.kind;
        const auto file = folder.Path() / (c.kind + ".wav");
        // The temporary stream is closed at the end of this statement, so sox finds the whole
        // file.
        std::ofstream(file, std::ios::binary) << answer.body;
        // sox decodes the file to nowhere (-n) and its stat effect reports on standard error,
        // which is why the matches below search stat.errors even after a success.
        const auto stat = testsupport::RunCommand({"sox", file.string(), "-n", "stat"});
        if (c.frequency == 0) {
            EXPECT_FALSE(stat.Succeeded()) << c.kind << " decoded: " << stat.errors;
            continue;
        }
        ASSERT_TRUE(stat.Succeeded()) << c.kind << ": " << stat.errors;
        // The match refers to positions inside stat.errors and does not copy the text, so stat
        // must stay alive while rough and length are used.
        std::smatch rough;
        ASSERT_TRUE(
            std::regex_search(stat.errors, rough, std::regex(R"(Rough\s+frequency:\s+(\d+))")))
            << stat.errors;
        // sox only estimates the frequency, so 5 % either way is allowed: 440 Hz passes from 418
        // to 462 and 660 Hz from 627 to 693. The ranges of the three tones do not overlap.
        EXPECT_NEAR(std::stoi(rough[1]), c.frequency, c.frequency / 20) << c.kind;
        std::smatch length;
        ASSERT_TRUE(std::regex_search(stat.errors, length,
                                      std::regex(R"(Length \(seconds\):\s+([0-9.]+))")))
            << stat.errors;
        EXPECT_NEAR(std::stod(length[1]), c.seconds, 0.05) << c.kind;
    }

    // An item added with a kind names that kind's media; a kind that is no plain word is refused.
    const std::map<std::string, std::string> admin = {{"x-lab-admin-token", "admin"}};
    const auto add = [&](const std::string& query) {
        return router.Dispatch(HttpRequest{"POST", "/_admin/history/alice/add?" + query,
                                           "/_admin/history/alice/add", query, admin, ""});
    };
    // The query decodes to ../x, which would lead out of the media path if it were taken into a
    // link.
    EXPECT_EQ(add("type=VOICEMAIL&media=..%2Fx").status, 400);
    const HttpResponse added = add("type=RECORDING&media=gsm");
    ASSERT_EQ(added.status, 200);
    // The answer to add is the new item's number, and since is set to one less so that the item is
    // still in the list: for 7 the request says since=6. The link is then built from the Host
    // header given here, the number and the kind.
    const HttpResponse document = router.Dispatch(
        HttpRequest{"GET",
                    "/api/commlog/d/alice?t=log&since=" + std::to_string(std::stoi(added.body) - 1),
                    "/api/commlog/d/alice",
                    "t=log&since=" + std::to_string(std::stoi(added.body) - 1),
                    {{"host", "lab"}},
                    ""});
    EXPECT_NE(document.body.find("https://lab/history-media/" + added.body + "-gsm.wav"),
              std::string::npos)
        << document.body;
}

TEST(LabSeed, ReportsWhatIsWrong) {
    const char* bad[] = {
        "",                                                         // not JSON
        "{\"users\": []}",                                          // no domain
        "{\"domain\": \"d\"}",                                      // no users
        "{\"domain\": \"d\", \"users\": [{\"password\": \"p\"}]}",  // user without id
    };
    // Any standard exception will do, since malformed JSON and a missing field need not raise the
    // same type.
    for (const char* json : bad) EXPECT_THROW(Seed::Parse(json), std::exception) << json;
    const Seed seed = Seed::Parse(
        "{\"domain\": \"d\", \"users\": [{\"userId\": \"u\", \"password\": \"p\", \"ticketApis\": "
        "[\"SMS\"]}]}");
    // FindUser returns a pointer that is null for an unknown user, so this must stop the test
    // before the next line dereferences it.
    ASSERT_NE(seed.FindUser("u"), nullptr);
    EXPECT_EQ(seed.FindUser("u")->ticketApis, (std::vector<std::string>{"SMS"}));
    EXPECT_EQ(seed.FindUser("nobody"), nullptr);
}

// A seeded presence is what the lab publishes for the user when it runs its presence server.
TEST(LabSeed, AUsersPresenceBecomesTheDocumentTheLabPublishes) {
    const Seed seed = Seed::Parse(R"({"domain": "d", "users": [
        {"userId": "bob", "password": "p", "presence": {"activity": "busy", "note": "Lab & desk"}},
        {"userId": "carol", "password": "p"}]})");
    ASSERT_TRUE(seed.FindUser("bob")->presence);
    // PersonDocument is called directly, without a presence server. The ampersand in bob's note
    // must come out escaped, or the document would not be well-formed XML. Carol has no presence
    // in the seed, and the field must stay empty for her and not get a default.
    const std::string document =
        labserver::PresencePublisher::PersonDocument("sip:bob@d", *seed.FindUser("bob")->presence);
    EXPECT_NE(document.find("<tp:activity>busy</tp:activity>"), std::string::npos) << document;
    EXPECT_NE(document.find("<dm:note>Lab &amp; desk</dm:note>"), std::string::npos) << document;
    EXPECT_FALSE(seed.FindUser("carol")->presence);
}

// The presence server's RPC port as the lab's publisher sees it: a loopback UDP socket whose
// datagrams are pua_rpc publications; Next gives the next one's document.
// The presence server's RPC as the lab reaches it: HTTP on a loopback TCP port, one request per
// connection, each answered as a PUBLISH answered 200 once read.
class PublicationSink {
public:
    // The port is left at 0, so the kernel picks a free one, and getsockname then reads back which
    // it was.
    PublicationSink() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            listen(fd_, 8) != 0)
            throw std::runtime_error("no loopback TCP socket");
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and all members exist. Started from the
        // initializer list, the thread could use mutex_ and documents_, declared after it, before
        // they are constructed.
        server_ = std::thread([this] { Serve(); });
    }
    // The order matters. shutdown wakes the thread out of its blocking accept, which then fails
    // and ends the loop. Closing only after the join keeps the descriptor's number from being
    // reused while the thread might still call accept on it.
    ~PublicationSink() {
        shutdown(fd_, SHUT_RDWR);
        server_.join();
        close(fd_);
    }
    PublicationSink(const PublicationSink&) = delete;
    PublicationSink& operator=(const PublicationSink&) = delete;

    std::uint16_t Port() const { return port_; }
    // The published document (the last parameter); "" when none came within 5 s.
    std::string Next() {
        // Documents come out in the order they arrived, each once. The condition is checked before
        // waiting, so a document that came before the call is returned at once.
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, 5s, [&] { return !documents_.empty(); })) return {};
        std::string document = std::move(documents_.front());
        documents_.pop_front();
        return document;
    }

private:
    void Serve() {
        // The close stands in the loop header so that a continue in the body also reaches it.
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; close(client)) {
            std::string request;
            char buffer[65536];
            std::size_t end = std::string::npos;
            std::size_t length = 0;
            // Reads until the headers are complete and the announced body has arrived. If the
            // blank line starts at 120 and Content-Length says 300, 120 + 4 + 300 = 424 bytes are
            // needed. A connection that closes early ends the loop as well.
            while (end == std::string::npos || request.size() < end + 4 + length) {
                const ssize_t got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
                // Searched again in the whole text after each read, because the blank line may be
                // split over two of them.
                end = request.find("\r\n\r\n");
                // The comparison with end accepts the field only within the headers. A missing
                // field gives npos, which is never below end, so length stays 0. The 16 skipped
                // below is the length of the field name with its colon and blank.
                const std::size_t field = request.find("Content-Length: ");
                if (end != std::string::npos && field < end)
                    length = std::stoul(request.substr(field + 16));
            }
            if (end == std::string::npos) continue;
            boost::property_tree::ptree rpc;
            std::istringstream in(request.substr(end + 4));
            boost::property_tree::read_json(in, rpc);
            {
                std::lock_guard lock(mutex_);
                // The JSON array becomes a list of children without names, so the last parameter
                // is reached by its position.
                documents_.push_back(rpc.get_child("params").back().second.data());
                arrived_.notify_one();
            }
            const std::string answer = R"({"jsonrpc":"2.0","result":{"statusCode":200},"id":1})";
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" +
                answer;
            // Without MSG_NOSIGNAL, a client that has already closed the connection would raise
            // SIGPIPE and end the whole test program.
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    int fd_;
    std::uint16_t port_ = 0;
    std::thread server_;
    // Guards documents_, which the server thread fills and Next empties from the test's thread.
    // port_ needs no lock, since it is set before the thread starts and only read afterwards.
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> documents_;
};

// Every presence the lab publishes for a seeded user names the user's card on the lab's own
// origin, as the server's presence does, unless the description names another card or (empty)
// none; a user the seed does not have gets none.
TEST(LabPresence, ASeededUsersPresenceNamesTheUsersCard) {
    const Seed seed = Seed::Parse(R"({"domain": "d", "users": [
        {"userId": "bob", "password": "p", "presence": {"activity": "busy"}}]})");
    TicketService tickets(seed);
    ConfigurationService configuration(seed, tickets);
    OwnPresenceService presence(seed, tickets, configuration, "token");
    presence.SetCardOrigin("https://127.0.0.1:4431");
    Router router;
    presence.AddRoutes(router);
    PublicationSink sink;
    const auto card = [](const std::string& address) {
        return "<c:card xmlns:c=\"urn:ietf:params:xml:ns:pidf:cipid\">" + address + "</c:card>";
    };
    const std::string bobsCard = card("https://127.0.0.1:4431/dialcraft/card/bob");

    // Publishes the seeded presence. The card origin must be set before this, because the document
    // already carries the card's address. It has to be taken from the sink here, or the loop below
    // would get the busy document as the answer to its first request.
    presence.UsePresenceServer(sink.Port());
    const std::string seeded = sink.Next();
    EXPECT_NE(seeded.find("<tp:activity>busy</tp:activity>"), std::string::npos) << seeded;
    EXPECT_NE(seeded.find(bobsCard), std::string::npos) << seeded;

    struct Case {
        std::string user, description, card;  // card: "" for none
    };
    // The four cases are: no card given, so the seeded user's own is used; a card given, whose
    // ampersand is escaped in the document; a card given as empty, which leaves the element out;
    // and m01, whom the seed lacks, who is published without a card.
    const Case cases[] = {
        {"bob", R"({"activity": "away"})", bobsCard},
        {"bob", R"({"activity": "away", "card": "https://cards/b&c"})",
         card("https://cards/b&amp;c")},
        {"bob", R"({"activity": "away", "card": ""})", ""},
        {"m01", R"({"activity": "away"})", ""},
    };
    for (const Case& c : cases) {
        HttpRequest request{"POST", "/_admin/presence/" + c.user,     "/_admin/presence/" + c.user,
                            "",     {{"x-lab-admin-token", "token"}}, c.description};
        ASSERT_EQ(router.Dispatch(request).status, 200) << c.description;
        const std::string document = sink.Next();
        // This must stop the test. When nothing arrives, Next returns an empty string, in which no
        // card is found either, and the cases that expect none would pass without a publication.
        ASSERT_NE(document.find("<tp:activity>away</tp:activity>"), std::string::npos)
            << c.user << " " << c.description << ": " << document;
        if (c.card.empty())
            EXPECT_EQ(document.find("c:card"), std::string::npos) << c.description << document;
        else
            EXPECT_NE(document.find(c.card), std::string::npos) << c.description << document;
    }
}

TEST(LabConfiguration, RefusesDisabledAndExpiredUsersWithTheirReason) {
    const Seed seed = Seed::Parse(R"({"domain": "d", "users": [
        {"userId": "alice", "password": "pw"},
        {"userId": "dave", "password": "pw", "state": "disabled"},
        {"userId": "erin", "password": "pw", "state": "passwordExpired"}]})");
    // A state the seed does not know is an error when parsing, so a typing mistake cannot quietly
    // leave a user active.
    EXPECT_THROW(Seed::Parse(R"({"domain": "d", "users": [
        {"userId": "u", "password": "p", "state": "asleep"}]})"),
                 std::exception);
    TicketService tickets(seed);
    ConfigurationService configuration(seed, tickets);
    Router router;
    configuration.AddRoutes(router);
    struct Case {
        const char* authorization;  // "user:pw" in base64
        int status;
        const char* warning;
    };
    // Dave appears twice: with his right password he gets 403 and the reason, with a wrong one a
    // plain 401. So the password has to be checked before the state, and the state is shown only
    // to someone who knows the password.
    const Case cases[] = {
        {"Basic YWxpY2U6cHc=", 200, nullptr},
        {"Basic ZGF2ZTpwdw==", 403, "701 lab \"user disabled\""},
        {"Basic ZXJpbjpwdw==", 403, "702 lab \"password expired\""},
        // The wrong password of a disabled user is still only a wrong password.
        {"Basic ZGF2ZTpubw==", 401, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = "/dialcraft/userinfo.xml";
        HttpRequest request{"GET",
                            path + "?version=1.0.0.0",
                            path,
                            "version=1.0.0.0",
                            {{"authorization", c.authorization}, {"host", "lab"}},
                            ""};
        const HttpResponse response = router.Dispatch(request);
        EXPECT_EQ(response.status, c.status) << c.authorization;
        std::string warning;
        for (const auto& [name, value] : response.headers)
            if (name == "Warning") warning = value;
        // warning stays empty when the answer has no such header, which is what the cases without
        // a text expect. The null must be replaced first, since a string cannot be compared with a
        // null pointer.
        EXPECT_EQ(warning, c.warning ? c.warning : "") << c.authorization;
    }
    HttpRequest reset{"GET", "/forgot-pwd", "/forgot-pwd", "", {}, ""};
    const HttpResponse page = router.Dispatch(reset);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Reset your password"), std::string::npos);
}

TEST(LabVcards, CardsAskForTheAccountAndEscapeSeededText) {
    const Seed seed = Seed::Parse(
        "{\"domain\": \"d\", \"users\": [{\"userId\": \"u\", \"password\": \"p\", \"card\": "
        "{\"company\": \"A & <B>\", \"photo\": true, \"numbers\": [{\"kind\": \"homefax\", "
        "\"number\": \"1\", \"label\": \"L\"}]}}, {\"userId\": \"v\", \"password\": \"p\", "
        "\"card\": {\"givenName\": \"Vera\", \"familyName\": \"V & W\"}}]}");
    TicketService tickets(seed);
    ConfigurationService configuration(seed, tickets);
    VcardService vcards(seed, configuration);
    Router router;
    vcards.AddRoutes(router);
    // The host lab:1 matters for the card, whose photo link is built from it. Without an
    // authorization argument the header is left out altogether and not sent empty.
    const auto get = [&](const std::string& path, const std::string& query,
                         const std::string& authorization = "") {
        HttpRequest request{"GET", path + "?" + query, path, query, {{"host", "lab:1"}}, ""};
        if (!authorization.empty()) request.headers["authorization"] = authorization;
        return router.Dispatch(request);
    };
    const std::string basic = "Basic dUBkOnA=";  // u@d:p
    struct Case {
        std::string path, query, authorization;
        int status;
    };
    // getvcard asks for the account and takes the user as an address, in which %40 decodes to @,
    // so both an unknown name and a foreign domain give 404. The card and photo paths name the
    // user directly and answer without a password.
    const Case cases[] = {
        {"/dialcraft/getvcard", "id=u%40d", "", 401},
        {"/dialcraft/getvcard", "id=u%40d", "Basic dUBkOng=", 401},  // wrong password
        {"/dialcraft/getvcard", "id=u%40d", basic, 200},
        {"/dialcraft/getvcard", "id=u%40other", basic, 404},
        {"/dialcraft/getvcard", "id=nobody%40d", basic, 404},
        {"/dialcraft/card/u", "", "", 200},
        {"/dialcraft/card/nobody", "", "", 404},
        {"/dialcraft/photo/u.png", "", "", 200},
        {"/dialcraft/photo/v.png", "", "", 404},  // no picture seeded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get(c.path, c.query, c.authorization).status, c.status)
            << c.path << "?" << c.query;
    }
    const std::string card = get("/dialcraft/card/u", "").body;
    EXPECT_NE(card.find("<vCard:Orgname>A &amp; &lt;B&gt;</vCard:Orgname>"), std::string::npos);
    EXPECT_NE(card.find("<vCard:PHOTO rdf:resource=\"https://lab:1/dialcraft/photo/u.png\"/>"),
              std::string::npos);
    // The one seeded kind homefax becomes two types, fax and then home, followed by the label. The
    // text is compared as one piece, so the order and the absence of blanks between the elements
    // are fixed too.
    EXPECT_NE(card.find("vcard-rdf/3.0#fax\"/><rdf:type rdf:resource=\"http://www.w3.org/2001/"
                        "vcard-rdf/3.0#home\"/><orlisk:phoneLabel>L</orlisk:phoneLabel>"),
              std::string::npos);
    EXPECT_EQ(card.find("vCard:FN"), std::string::npos) << "no names, no formatted name";
    // Given and family name are joined with a blank, and the ampersand is escaped: Vera and V & W
    // become one formatted name.
    EXPECT_NE(get("/dialcraft/card/v", "").body.find("<vCard:FN>Vera V &amp; W</vCard:FN>"),
              std::string::npos);
    EXPECT_EQ(get("/dialcraft/photo/u.png", "").body, VcardService::Picture());
}

}  // namespace
