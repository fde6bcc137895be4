// The lab's directory and its list server's reading of what subscribers send: which entries a
// search finds, what a search filter body asks, and how SIP messages are taken off a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "directoryservice.h"
#include "searchlistserver.h"
#include "seed.h"
#include "sipmessage.h"

namespace labserver {
namespace {

std::vector<std::string> Ids(const std::vector<DirectoryService::Entry>& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.userId);
    return ids;
}

struct DirectoryServiceTest : ::testing::Test {
    Seed seed = Seed::Parse(R"({"domain": "lab.dialcraft.test", "users": [
        {"userId": "alice", "password": "a", "displayName": "Alice Archer", "extension": "1001"},
        {"userId": "bob", "password": "b", "displayName": "Bob Baker", "extension": "1002"},
        {"userId": "annex", "password": "c"}]})");
    DirectoryService directory{seed, "token"};
};

TEST_F(DirectoryServiceTest, GeneratedEntriesAreTheSameEveryRunAndAllDiffer) {
    EXPECT_EQ(DirectoryService::Generated(0),
              (DirectoryService::Entry{"dir-00000", "Anna Berg", "200000"}));
    EXPECT_EQ(DirectoryService::Generated(9999).userId, "dir-09999");
    EXPECT_EQ(directory.Generate(10000), 10003u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 10000; ++i)
        names.push_back(DirectoryService::Generated(i).displayName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "a name shared by two generated entries";
}

// Each search over the seed and 10,000 generated entries: what it finds, in directory order.
TEST_F(DirectoryServiceTest, ASearchFindsNamesWordsUserIdsAndExtensionsByTheirStart) {
    directory.Generate(10000);
    struct Case {
        std::string query;
        std::size_t count;
        std::vector<std::string> first;  // the first ids found
    };
    const Case cases[] = {
        {"bob", 1, {"bob"}},
        {"BAKER", 1, {"bob"}},                                   // a later word, any letter case
        {"ann", 100, {"annex", "dir-00000", "dir-00001"}},       // the user id; at most 100
        {"anna", 100, {"dir-00000", "dir-00004", "dir-00025"}},  // Anna, Annabel
        {"Anna Berg", 20, {"dir-00000", "dir-00500"}},           // the whole name's start
        {"dir-0999", 10, {"dir-09990"}},
        {"20001", 10, {"dir-00010", "dir-00011"}},  // extensions 200010 to 200019
        {"100", 2, {"alice", "bob"}},
        {"sjö", 100, {}},  // bytes beyond ASCII as they are
        {"erg", 0, {}},    // only a word's start matches
        {"zzz", 0, {}},
        {"", 0, {}},  // no search
    };
    for (const Case& c : cases) {
        const auto found = directory.Search(c.query);
        EXPECT_EQ(found.size(), c.count) << c.query;
        const auto ids = Ids(found);
        ASSERT_GE(ids.size(), c.first.size()) << c.query;
        EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + c.first.size()), c.first)
            << c.query;
    }
    for (const auto& entry : directory.Search("anna")) {
        EXPECT_TRUE(entry.displayName.starts_with("Anna")) << entry.displayName;
    }
}

TEST_F(DirectoryServiceTest, WithoutASearchAUserListsTheOtherSeededUsers) {
    directory.Generate(50);
    EXPECT_EQ(Ids(directory.ColleaguesOf("alice")), (std::vector<std::string>{"bob", "annex"}));
    EXPECT_EQ(directory.ColleaguesOf("annex").front().displayName, "Alice Archer");
}

TEST(ListServerFilterTest, TheQueryIsTheSearchElementsAttributeWithEntitiesRead) {
    struct Case {
        std::string body;
        std::optional<std::string> query;
    };
    const Case cases[] = {
        {R"(<?xml version="1.0" encoding="UTF-8"?><search xmlns="http://www.orlisk.com/orlisk-search" query="anna" highlight="false"/>)",
         "anna"},
        {R"(<s:search xmlns:s="http://www.orlisk.com/orlisk-search" s:query="&quot;a&amp;b&lt;"/>)",
         "\"a&b<"},
        {R"(<search query=""/>)", ""},
        {R"(<search highlight="true"/>)", std::nullopt},
        {"<search/>", std::nullopt},
        {R"(<other query="anna"/>)", std::nullopt},
        {"<search query='anna'", std::nullopt},
        {"query=anna", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchListServer::FilterQuery(c.body), c.query) << c.body;
}

TEST(ListServerStreamTest, MessagesAreTakenOffAStreamWholeAndInOrder) {
    std::string buffer =
        "\r\n\r\nSUBSCRIBE sip:myContacts@127.0.0.1 SIP/2.0\r\nv: SIP/2.0/TCP a;branch=z9hG4bK1\r\n"
        "Record-Route: <sip:p1;lr>, <sip:p2;lr>\r\nRecord-Route: <sip:p3;lr>\r\n"
        "f: \"A, B\" <sip:alice@lab;x=1>;tag=ft\r\nt: <sip:myContacts@lab>\r\nl: 4\r\n\r\nbody"
        "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\nNOTIFY sip:x SIP/2.0\r\nContent-Le";
    const auto first = TakeSipMessage(buffer);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsRequest());
    EXPECT_EQ(first->Method(), "SUBSCRIBE");
    EXPECT_EQ(first->Header("via"), "SIP/2.0/TCP a;branch=z9hG4bK1");
    EXPECT_EQ(first->HeaderValues("record-route"),
              (std::vector<std::string>{"<sip:p1;lr>", "<sip:p2;lr>", "<sip:p3;lr>"}));
    EXPECT_EQ(first->HeaderValues("from"),
              std::vector<std::string>{"\"A, B\" <sip:alice@lab;x=1>;tag=ft"});
    EXPECT_EQ(HeaderParameter(first->Header("from"), "tag"), "ft");
    EXPECT_EQ(HeaderParameter(first->Header("from"), "x"), "") << "a URI parameter is no header's";
    EXPECT_EQ(HeaderUri(first->Header("from")), "sip:alice@lab;x=1");
    EXPECT_EQ(first->body, "body");

    const auto second = TakeSipMessage(buffer);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->IsRequest());
    EXPECT_EQ(second->StatusCode(), "200");
    EXPECT_FALSE(TakeSipMessage(buffer)) << "half a message waits for the rest";
    buffer += "ngth: 0\r\n\r\n";
    EXPECT_EQ(TakeSipMessage(buffer)->Method(), "NOTIFY");
    EXPECT_TRUE(buffer.empty());
}

TEST(ListServerStreamTest, AStreamThatCannotBeFramedIsRefused) {
    for (std::string bad : {std::string("SUBSCRIBE sip:x SIP/2.0\r\nTo: x\r\n\r\n"),
                            std::string("SUBSCRIBE sip:x SIP/2.0\r\nno colon\r\nl: 0\r\n\r\n"),
                            std::string("SUBSCRIBE sip:x SIP/2.0\r\nl: -1\r\n\r\n"),
                            std::string("SUBSCRIBE sip:x SIP/2.0\r\nl: 2000000\r\n\r\n")}) {
        EXPECT_THROW(TakeSipMessage(bad), std::runtime_error) << bad;
    }
}

// A subscriber as alice on one connection to the list server.
class ListSubscriber {
public:
    explicit ListSubscriber(std::uint16_t port) : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    // Sends `request` (nothing when empty) and answers the next message that comes.
    SipMessage Exchange(const std::string& request) {
        if (!request.empty()) boost::asio::write(socket_, boost::asio::buffer(request));
        for (;;) {
            if (auto message = TakeSipMessage(buffer_)) return *message;
            char chunk[4096];
            buffer_.append(chunk, socket_.read_some(boost::asio::buffer(chunk)));
        }
    }
    // A new SUBSCRIBE to `list` with `headers` and `body`.
    std::string Subscribe(const std::string& headers, const std::string& body,
                          const std::string& list = "myContacts") {
        const std::string n = std::to_string(++call_);
        return "SUBSCRIBE sip:" + list +
               "@127.0.0.1 SIP/2.0\r\n"
               "Via: SIP/2.0/TCP 127.0.0.1:9;branch=z9hG4bK" +
               n + "\r\nFrom: <sip:alice@lab.dialcraft.test>;tag=a1\r\nCall-ID: c" + n +
               "\r\nCSeq: 1 SUBSCRIBE\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::string buffer_;
    int call_ = 0;
};

// A subscriber on one connection: what it sends wrong gets its error and the connection serves
// on; a good search then gets its 200 and its list.
TEST(SearchListServerRequestTest, WrongRequestsGetTheirErrorsAndTheConnectionServesOn) {
    const Seed seed = Seed::Parse(R"({"domain": "lab.dialcraft.test", "users": [
        {"userId": "alice", "password": "a"}, {"userId": "bob", "password": "b"}]})");
    const DirectoryService directory(seed, "token");
    SearchListServer server(directory, seed.domain, 0);
    ListSubscriber alice(server.Port());
    const auto exchange = [&](const std::string& request) { return alice.Exchange(request); };
    const auto subscribe = [&](const std::string& headers, const std::string& body) {
        return alice.Subscribe(headers, body);
    };
    const std::string to = "To: <sip:myContacts@lab.dialcraft.test>\r\n";
    const std::string contact = "Contact: <sip:alice@127.0.0.1:9;transport=tcp>\r\n";
    const std::string filter = "Content-Type: application/searchfilter+xml\r\n";
    struct Case {
        std::string request;
        std::string status;
    };
    const Case cases[] = {
        {subscribe(to + contact + "Event: dialog\r\n", ""), "SIP/2.0 489 Bad Event"},
        {subscribe(to + contact + "Event: presence\r\nContent-Type: text/plain\r\n", "anna"),
         "SIP/2.0 400 Bad Request"},
        {subscribe(to + contact + "Event: presence\r\n" + filter, "<search highlight=\"true\"/>"),
         "SIP/2.0 400 Bad Request"},
        {subscribe(to + contact + "Event: presence\r\nExpires: soon\r\n", ""),
         "SIP/2.0 400 Bad Request"},
        {subscribe(to + "Event: presence\r\n", ""), "SIP/2.0 400 Missing Contact"},
        {subscribe("To: <sip:myContacts@lab.dialcraft.test>;tag=unknown\r\n" + contact +
                       "Event: presence\r\n",
                   ""),
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {"OPTIONS sip:myContacts@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP x;branch=z9hG4bKo\r\n"
         "Call-ID: o\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n",
         "SIP/2.0 405 Method Not Allowed"},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(c.request).startLine, c.status) << c.request;

    const SipMessage ok = exchange(subscribe(
        to + contact + "Event: presence\r\n" + filter,
        R"(<search xmlns="http://www.orlisk.com/orlisk-search" query="BO" highlight="false"/>)"));
    EXPECT_EQ(ok.startLine, "SIP/2.0 200 OK");
    const std::string tag = HeaderParameter(ok.Header("to"), "tag");
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(ok.Header("expires"), "3600") << "no Expires: the longest the server grants";
    const SipMessage notify = exchange("");
    EXPECT_EQ(notify.startLine, "NOTIFY sip:alice@127.0.0.1:9;transport=tcp SIP/2.0");
    EXPECT_EQ(HeaderParameter(notify.Header("from"), "tag"), tag);
    EXPECT_EQ(notify.Header("subscription-state"), "active;expires=3600");
    EXPECT_NE(notify.body.find("<resource uri=\"sip:bob@lab.dialcraft.test\"><name>bob</name>"),
              std::string::npos)
        << notify.body;
    EXPECT_EQ(notify.body.find("sip:alice@"), std::string::npos) << notify.body;
}

// With the members' calls at hand, the list names the list of their calls, where a SUBSCRIBE for
// "dialog" gets each member with calls and that member's dialog-info document.
TEST(SearchListServerRequestTest, TheListNamesItsMembersCallsWhichADialogSubscriptionWatches) {
    const Seed seed = Seed::Parse(R"({"domain": "lab.dialcraft.test", "users": [
        {"userId": "alice", "password": "a"}, {"userId": "bob", "password": "b"},
        {"userId": "carol", "password": "c"}]})");
    const DirectoryService directory(seed, "token");
    const std::string bobsCalls = "<dialog-info entity=\"sip:bob@lab.dialcraft.test\"/>";
    SearchListServer server(directory, seed.domain, 0, [&](const std::string& userId) {
        return userId == "bob" ? bobsCalls : std::string();
    });
    ListSubscriber alice(server.Port());
    const std::string headers =
        "To: <sip:myContacts@lab.dialcraft.test>\r\n"
        "Contact: <sip:alice@127.0.0.1:9;transport=tcp>\r\n";
    EXPECT_EQ(alice.Exchange(alice.Subscribe(headers + "Event: presence\r\n", "")).startLine,
              "SIP/2.0 200 OK");
    const std::string related =
        "o:related=\"sip:myContacts-calls@127.0.0.1:" + std::to_string(server.Port()) +
        ";transport=tcp\"";
    const std::string list = alice.Exchange("").body;
    EXPECT_NE(list.find(related), std::string::npos) << list;
    EXPECT_NE(list.find("<tp:preferred-uri>sip:bob@lab.dialcraft.test</tp:preferred-uri>"),
              std::string::npos)
        << "calls go to the address the directory knows";

    EXPECT_EQ(alice.Exchange(alice.Subscribe(headers + "Event: dialog\r\n", "", "myContacts-calls"))
                  .startLine,
              "SIP/2.0 200 OK");
    const SipMessage calls = alice.Exchange("");
    EXPECT_EQ(calls.Header("event"), "dialog");
    EXPECT_NE(calls.body.find("<resource uri=\"sip:bob@lab.dialcraft.test\">"), std::string::npos)
        << calls.body;
    EXPECT_NE(calls.body.find("Content-Type: application/dialog-info+xml"), std::string::npos);
    EXPECT_NE(calls.body.find(bobsCalls), std::string::npos) << calls.body;
    EXPECT_EQ(calls.body.find("sip:carol@"), std::string::npos) << "carol has no calls";
    EXPECT_EQ(calls.body.find(related), std::string::npos) << "the calls name no further list";
}

// A server that is gone has ended every connection's thread: what such a thread holds until its
// very end (OpenSSL keeps each thread's random generators until then) is freed by then, however
// slowly the thread ends.
TEST(SearchListServerRequestTest, EveryConnectionsThreadHasEndedOnceTheServerIsGone) {
    const Seed seed = Seed::Parse(R"({"domain": "lab.dialcraft.test", "users": [
        {"userId": "alice", "password": "a"}, {"userId": "bob", "password": "b"}]})");
    const DirectoryService directory(seed, "token");
    // Shared: without the wait, the thread ends after the test.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    struct SlowEnd {
        std::shared_ptr<std::atomic<bool>> ended;
        ~SlowEnd() {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            *ended = true;
        }
    };
    {
        SearchListServer server(directory, seed.domain, 0, {}, [&](const std::string&) {
            thread_local SlowEnd end{ended};
            return std::string();
        });
        ListSubscriber alice(server.Port());
        const std::string headers =
            "To: <sip:myContacts@lab.dialcraft.test>\r\n"
            "Contact: <sip:alice@127.0.0.1:9;transport=tcp>\r\nEvent: presence\r\n";
        ASSERT_EQ(alice.Exchange(alice.Subscribe(headers, "")).startLine, "SIP/2.0 200 OK");
        ASSERT_EQ(alice.Exchange("").Header("event"), "presence");
    }
    EXPECT_TRUE(*ended) << "the server went while a connection's thread was still ending";
}

}  // namespace
}  // namespace labserver
