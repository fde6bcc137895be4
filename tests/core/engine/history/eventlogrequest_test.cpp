/*
 * Sends single call log requests to a lab server and checks what is read from the replies. A test
 * usually hands a reply body to the fetch helper, which arms it as a one-time fault, waits for the
 * request to finish and returns it. Reading is a second step: the events are parsed when they are
 * asked for, so a request can succeed and its reply still be refused. A caller may pass its stored
 * log, and fingerprints for it, so that events equal to the stored one at the same position need
 * not be returned again.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/history/eventlogrequest.h"
#include "engine/history/logeventfingerprint.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "xml/parseexception.h"

namespace {

using mdl::eventlog::EventLogRequest;

// Call log replies shaped by the lab's fault injection, read by a real request in alice's name.
struct EventLogRequestTest : ::testing::Test, testsupport::LabHttps {
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};

    // Here the user name and password come straight from the settings, with no remote settings
    // involved, and the name includes the lab's domain.
    EventLogRequestTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        settings.Seed(L"/server/user-name", L"alice@" + orlisk::Utf8ToWideString(lab.Domain()));
        settings.Seed(L"/server/user-pwd", L"alice-secret");
    }

    // Serves `body` as the next reply and returns the finished request, or null on failure.
    std::unique_ptr<EventLogRequest> Fetch(const std::string& body) {
        // Quotes are the only characters escaped for the JSON string, so a body passed in must not
        // contain backslashes or line breaks.
        std::string escaped;
        for (char c : body) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        lab.ArmFault(R"({"path": "/api/history", "times": 1, "status": 200, "body": ")" + escaped +
                     "\"}");
        // Stays empty until one of the two callbacks has run, which keeps "not finished yet" apart
        // from "failed". The callbacks refer to this local variable, so the function has to wait
        // for them before it returns.
        std::optional<bool> ok;
        // Creating the request also sends it, so the fault must be armed before this point.
        auto request = std::make_unique<EventLogRequest>(
            account, Url("/api/history"), L"?update_type=UPDATE_TYPE_GET_AFTER",
            [&](long) { ok = true; }, [&](int, long) { ok = false; });
        EXPECT_TRUE(loop.RunUntil([&] { return ok.has_value(); }, std::chrono::seconds(30)));
        // A timeout leaves the result empty and is treated like a failure, so callers have to
        // check for null.
        return ok.value_or(false) ? std::move(request) : nullptr;
    }
};

TEST_F(EventLogRequestTest, ReadsEveryFieldAsSent) {
    const auto request = Fetch(
        "<calllog partial=\"false\"><log date=\"2026-12-01\" time=\"09:30\"><type>missed</type>"
        "<name> J\xc3\xbcrgen </name><destination>sip:1@lab</destination><duration>17</duration>"
        "<id>3</id><isRead>true</isRead><remote-party><uri>sip:j@lab</uri><x>y</x></remote-party>"
        "<extra><id>99</id></extra><id>4</id></log>"
        "<log date=\"\"><isRead>True</isRead></log><log><id>5</id></log></calllog>");
    // The body mixes the awkward cases: a repeated id, an id inside an unknown element, spaces
    // around a name and a child element next to the uri.
    ASSERT_TRUE(request);
    const auto& result = request->GetLogEvents();
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.events.size(), 3u);
    const mdl::LogEvent& first = result.events.front();
    // Of the three ids, 99 is ignored because it sits inside another element, and 4 replaces 3
    // because it comes later.
    EXPECT_EQ(first.id, L"4") << "the later text wins";
    EXPECT_EQ(first.type, L"missed");
    EXPECT_EQ(first.date, L"2026-12-01");
    EXPECT_EQ(first.time, L"09:30");
    EXPECT_EQ(first.name, L" J\u00fcrgen ") << "stored as received";
    EXPECT_EQ(first.destination, L"sip:1@lab");
    EXPECT_EQ(first.duration, L"17");
    EXPECT_EQ(first.remotePartyUri, L"sip:j@lab");
    EXPECT_TRUE(first.isRead);
    const mdl::LogEvent& second = *std::next(result.events.begin());
    // Only the lower-case word "true" sets the read flag. An event without any usable field is
    // still an event and keeps its place, so three are counted.
    EXPECT_EQ(second, mdl::LogEvent{}) << "empty date, isRead True, no remote party";
    EXPECT_EQ(result.events.back().id, L"5");
}

TEST_F(EventLogRequestTest, PartialUnlessTheRootSaysFalse) {
    // Completeness needs the exact text "false". A missing attribute or another spelling makes the
    // reply partial, which is the side on which a caller does not drop stored events.
    const std::pair<std::string, bool> cases[] = {
        {"<calllog><log><id>1</id></log></calllog>", false},
        {"<calllog partial=\"true\"/>", false},
        {"<calllog partial=\"FALSE\"/>", false},
        {"<calllog partial=\"false\"/>", true},
        {"<log><id>1</id></log>", false},
    };
    for (const auto& [body, complete] : cases) {
        SCOPED_TRACE(body);
        const auto request = Fetch(body);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->GetLogEvents().complete, complete);
    }
}

// A complete reply read against the stored log keeps only the events that differ from the
// stored event in the same place; a partial reply keeps every event.
TEST_F(EventLogRequestTest, ACompleteReplyKeepsOnlyTheEventsThatDifferFromTheStoredOnesInPlace) {
    const auto log = [](const std::string& events, const char* partial = "false") {
        return std::string("<calllog partial=\"") + partial + "\">" + events + "</calllog>";
    };
    // This element and the stored event built below describe the same call and must be changed
    // together. If a field were different in one of them, no event would match in place and the
    // cases would lose their meaning.
    const auto event = [](int id, bool read = false, const std::string& extra = "") {
        return "<log date=\"2026-12-1\" time=\"10:00\"><id>" + std::to_string(id) +
               "</id><type>incoming</type><isRead>" + (read ? "true" : "false") +
               "</isRead><remote-party><uri>sip:100" + std::to_string(id) + "@lab</uri>" +
               "</remote-party>" + extra + "</log>";
    };
    const auto stored = [](int id) {
        mdl::LogEvent event;
        event.id = std::to_wstring(id);
        event.type = L"incoming";
        event.date = L"2026-12-1";
        event.time = L"10:00";
        event.remotePartyUri = L"sip:100" + std::to_wstring(id) + L"@lab";
        return event;
    };
    const std::vector<mdl::LogEvent> storedLog{stored(1), stored(2), stored(3)};
    struct Case {
        const char* name;
        std::string body;
        // One flag for each event of a complete reply, in reply order: true when it equals the
        // stored event at the same index. A partial reply has no such positions and leaves it
        // empty.
        std::vector<bool> inPlace;
        std::vector<std::wstring> kept;  // ids, "+" when read
    };
    // In the case with one fewer, the second event of the reply is 3 and is compared with stored
    // event 2, so it is returned although 3 is stored one place further on. Finding such moved
    // events is left to the caller. In the case with one more, index 3 has no stored partner and
    // counts as different.
    const Case cases[] = {
        {"unchanged", log(event(1) + event(2) + event(3)), {true, true, true}, {}},
        {"one read", log(event(1) + event(2, true) + event(3)), {true, false, true}, {L"2+"}},
        {"one more",
         log(event(1) + event(2) + event(3) + event(4)),
         {true, true, true, false},
         {L"4"}},
        {"one fewer", log(event(1) + event(3)), {true, false}, {L"3"}},
        {"empty elements read as absent ones",
         log(event(1, false, "<name/><duration></duration>") + event(2) + event(3)),
         {true, true, true},
         {}},
        {"a field stored empty now sent",
         log(event(1, false, "<name>Ann</name>")),
         {false},
         {L"1"}},
        {"partial", log(event(1) + event(2), "true"), {}, {L"1", L"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = Fetch(c.body);
        ASSERT_TRUE(request);
        const auto& result = request->GetLogEvents(storedLog);
        EXPECT_EQ(result.inPlace, c.inPlace);
        std::vector<std::wstring> kept;
        for (const auto& e : result.events) kept.push_back(e.id + (e.isRead ? L"+" : L""));
        EXPECT_EQ(kept, c.kept);
    }
}

// A stored text matches the reply's however the reply writes it (references, CDATA, text beyond
// ASCII); white space at its ends counts. An event that differs is read exactly.
TEST_F(EventLogRequestTest, StoredTextsMatchTheReplysHoweverItWritesThem) {
    // Every field except the name is sent unchanged in all cases, so the name alone decides
    // whether the event matches.
    mdl::LogEvent stored;
    stored.id = L"7";
    stored.type = L"missed";
    stored.name = L"J\u00fcrgen & \U0001F600";
    stored.remotePartyUri = L"sip:j@lab";
    struct Case {
        std::string name;  // the "name" element
        bool same;
        std::wstring read;  // the name read when it differs
    };
    // The name is compared after references and CDATA sections are resolved, so the first two
    // spellings are equal. Some of the others aim at shortcuts: the smileys differ in their last
    // byte alone. The name that stops before the smiley takes 10 bytes in UTF-8, and the stored
    // one has 10 characters, so equal lengths must not pass for equal texts.
    const Case cases[] = {
        {"<name>J\xc3\xbcrgen &amp; \xF0\x9F\x98\x80</name>", true, L""},
        {"<name>J&#xFC;rgen <![CDATA[&]]> &#x1F600;</name>", true, L""},
        {"<name>J\xc3\xbcrgen &amp; \xF0\x9F\x98\x80 </name>", false, L"J\u00fcrgen & \U0001F600 "},
        {"<name>Jurgen &amp; \xF0\x9F\x98\x80</name>", false, L"Jurgen & \U0001F600"},
        {"<name>J\xc3\xbcrgen &amp; \xF0\x9F\x98\x81</name>", false, L"J\u00fcrgen & \U0001F601"},
        {"<name>J\xc3\xbcrgen</name>", false, L"J\u00fcrgen"},
        // As many bytes as the stored name has characters.
        {"<name>J\xc3\xbcrgen &amp; </name>", false, L"J\u00fcrgen & "},
        {"<name/>", false, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request =
            Fetch("<calllog partial=\"false\"><log><id>7</id><type>missed</type>" + c.name +
                  "<remote-party><uri>sip:j@lab</uri></remote-party></log></calllog>");
        ASSERT_TRUE(request);
        const auto& result = request->GetLogEvents({stored});
        EXPECT_EQ(result.inPlace, std::vector<bool>{c.same});
        // A matching event is reported by its flag alone and is not among the returned events.
        if (c.same) {
            EXPECT_TRUE(result.events.empty());
            continue;
        }
        ASSERT_EQ(result.events.size(), 1u);
        // The difference appears in the middle of the element, after id and type have matched.
        // These must still be filled in, as must the address that follows the name.
        mdl::LogEvent expected = stored;
        expected.name = c.read;
        EXPECT_EQ(result.events.front(), expected);
    }
}

// An event kept in its place takes the fingerprint the caller keeps for it (markers here, no
// real fingerprints); every other event gets the fingerprint of what was read. Without kept
// fingerprints for every stored event, every one is computed.
TEST_F(EventLogRequestTest, EventsKeptInPlaceTakeTheirStoredFingerprints) {
    const auto event = [](int id, bool read) {
        mdl::LogEvent e;
        e.id = std::to_wstring(id);
        e.type = L"missed";
        e.isRead = read;
        return e;
    };
    const auto element = [](int id, bool read) {
        return "<log><id>" + std::to_string(id) + "</id><type>missed</type><isRead>" +
               (read ? "true" : "false") + "</isRead></log>";
    };
    const std::vector<mdl::LogEvent> stored{event(1, false), event(2, false)};
    // Computed from the complete event, read flag included, so the same call has another
    // fingerprint before and after it is read.
    const std::uint64_t read2 = mdl::LogEventFingerprint::Of(event(2, true));
    const std::uint64_t new3 = mdl::LogEventFingerprint::Of(event(3, false));
    struct Case {
        const char* name;
        std::string events;
        // Values kept by the caller, one for each stored event and in the same order.
        std::vector<std::uint64_t> kept;
        // Has an entry for every event of the reply, including those left out of the returned
        // events because they match.
        std::vector<std::uint64_t> fingerprints;
    };
    // A marker in the result shows that the kept value was taken over and not computed. In the
    // second case event 1 matches and keeps 11, while event 2 is now read and gets a computed
    // value. With a single marker for two stored events even the first one is computed, so a short
    // list is ignored as a whole.
    const Case cases[] = {
        {"unchanged", element(1, false) + element(2, false), {11, 22}, {11, 22}},
        {"the second read", element(1, false) + element(2, true), {11, 22}, {11, read2}},
        {"one more",
         element(1, false) + element(2, false) + element(3, false),
         {11, 22},
         {11, 22, new3}},
        {"none kept",
         element(1, false) + element(2, true),
         {},
         {mdl::LogEventFingerprint::Of(stored[0]), read2}},
        {"too few kept",
         element(1, false) + element(2, true),
         {11},
         {mdl::LogEventFingerprint::Of(stored[0]), read2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = Fetch("<calllog partial=\"false\">" + c.events + "</calllog>");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->GetLogEvents(stored, c.kept).fingerprints, c.fingerprints);
    }
}

TEST_F(EventLogRequestTest, ABrokenReplyIsRefusedWhole) {
    const auto request =
        Fetch("<calllog partial=\"false\"><log><id>1</id></log><log><id>2</id><na");
    // The transfer itself ended well, so there is a request to look at. The broken text shows up
    // when the events are asked for, and event 1 is not handed out although it was complete.
    ASSERT_TRUE(request);
    EXPECT_THROW(request->GetLogEvents(), XMLSAX::ParseException);
}

TEST_F(EventLogRequestTest, AskedForTextXmlWithTheAccountsCredentials) {
    ASSERT_TRUE(Fetch("<calllog partial=\"false\"/>"));
    // Clears any armed fault, so that the next request is answered from the lab's own call log
    // with its five events.
    lab.Admin("DELETE", "/_admin/faults");
    std::optional<long> status;
    // Both callbacks store the status, so the wait ends on failure too and the comparison with 200
    // tells the outcomes apart.
    EventLogRequest request(
        account, Url("/api/history"), L"?update_type=UPDATE_TYPE_GET_AFTER",
        [&](long s) { status = s; }, [&](int, long s) { status = s; });
    ASSERT_TRUE(loop.RunUntil([&] { return status.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(request.GetLogEvents().events.size(), 5u);
    // The last journal entry is the one that got the reply. The question mark passed with the
    // parameters only separates them from the path and is not part of the recorded query.
    const auto last = lab.JournalEntriesUnder("/api/history").back();
    EXPECT_EQ(last.headers.at("accept"), "text/xml");
    EXPECT_EQ(last.query, "update_type=UPDATE_TYPE_GET_AFTER");
}

}  // namespace
