// Own presence set through the lab's contact-information API over TLS.
#include "engine/presence/presencesetter.h"

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presencelab.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sip_manager/bodies/pidfwriter.h"
#include "sipstack/message/uri.h"

namespace {

using namespace mdl::presence;

// Drives a PresenceSetter against a lab server and checks both ends: the result code it signals
// and the presence or request journal the server is left with. A test starts a Put or Post, runs
// the loop through Await until the signal has added to `results`, then compares the newest entry,
// where 0 is success and a refusal is its HTTP status. Faults posted to /_admin/faults change how
// the lab answers, so they must be in place before the request they are meant for.
constexpr int kUser = 8;

OwnPresenceFields Activity(const wchar_t* id) {
    OwnPresenceFields fields;
    fields.activity = id;
    return fields;
}

struct PresenceSetterTest : ::testing::Test, testsupport::PresenceLab {
    PresenceSetter setter{account, account, tickets};
    std::vector<long> results;
    // Declared after `results` and `setter`, so it is destroyed before them: the callback is
    // disconnected while the vector it writes to still exists.
    boost::signals2::scoped_connection onResult =
        setter.ConnectResult([this](long result) { results.push_back(result); });

    PresenceSetterTest() : PresenceLab(kUser, "USER", "OWN") {
        Provision("<set-presence-url>" + lab.BaseUrl() + "/api/presence</set-presence-url>");
    }
    std::wstring Alice() const { return L"alice@" + orlisk::ToWideString(lab.Domain()); }
    // The count is taken before Put, so a result signalled during the call itself still ends the
    // wait, and results from earlier calls in the same test do not. The -1 comes back when nothing
    // has been signalled at all.
    long PutAndWait(const std::wstring& owner, const OwnPresenceFields& fields, bool force) {
        const std::size_t before = results.size();
        setter.Put(owner, fields, force);
        EXPECT_TRUE(Await([&] { return results.size() > before; }));
        return results.empty() ? -1 : results.back();
    }
};

TEST_F(PresenceSetterTest, PutsThePresenceTheServerThenHolds) {
    // The note holds & and <, which would break the XML body if written raw; the server must hold
    // them as plain characters again.
    const OwnPresenceFields fields{L"lunch", Availability::NotAvailable, L"2027-03-01T12:30:00Z",
                                   L"", L"Fish & chips <3"};
    EXPECT_EQ(PutAndWait(Alice(), fields, true), 0);

    const auto journal = lab.JournalEntriesUnder("/api/contacts/info/");
    // Stops the test here when the count is wrong, because the lines below index journal[0].
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].method, "PUT");
    EXPECT_EQ(journal[0].path,
              "/api/contacts/info/" + lab.Domain() + "/alice%40" + lab.Domain() + "/presence");
    EXPECT_EQ(journal[0].query, "t=OWN&forcePremappedDiversion=true");
    EXPECT_EQ(journal[0].headers.at("content-type"), "application/xml; charset=utf-8");
    EXPECT_EQ(journal[0].headers.at("accept"), "application/xml");
    EXPECT_EQ(journal[0].headers.at("content-length"), std::to_string(journal[0].body.size()));
    // NotAvailable arrives as the text "false", and the force argument is stored with the presence
    // as well as being sent in the query.
    EXPECT_EQ(lab.Admin("GET", "/_admin/presence/alice"),
              R"({"activity":"lunch","expiration":"2027-03-01T12:30:00Z","available":"false",)"
              R"("note":"Fish & chips <3","role":"","forcePremappedDiversion":true})");
}

// Without the "until next working day" feature the own presence goes as a PIDF person document
// to the provisioned set-presence address, as the signed-in user and for that user only.
TEST_F(PresenceSetterTest, ThePersonDocumentOfTheOlderWaySetsOnlyTheUsersOwnPresence) {
    // Documents for two users differ in the entity alone, so a different answer can be put down to
    // whose presence it names.
    const auto document = [this](const std::string& user) {
        mdl::PidfContents pidf;
        pidf.SetEntity(sip::Uri("sip:" + user + "@" + lab.Domain()));
        mdl::PidfData* data = pidf.NewData();
        data->SetActivity(L"lunch");
        data->SetUntil(L"2027-03-01T12:30:00Z");
        data->SetNote(L"Fish & chips <3");
        data->SetRole(L"support");
        std::ostringstream body;
        mdl::WritePidf(body, pidf);
        return body.str();
    };
    const std::wstring url = lab.BaseUrlW() + L"/api/presence";
    const auto post = [&](const std::string& body) {
        const std::size_t before = results.size();
        setter.Post(url, body);
        EXPECT_TRUE(Await([&] { return results.size() > before; }));
        return results.empty() ? -1 : results.back();
    };
    // The document sets no availability and Post takes no force argument, hence the empty
    // "available" and the false flag in the stored presence.
    EXPECT_EQ(post(document("alice")), 0);
    EXPECT_EQ(lab.Admin("GET", "/_admin/presence/alice"),
              R"({"activity":"lunch","expiration":"2027-03-01T12:30:00Z","available":"",)"
              R"("note":"Fish & chips <3","role":"support","forcePremappedDiversion":false})");
    EXPECT_EQ(post(document("bob")), 403);
    EXPECT_EQ(post("<presence/>"), 400);
    EXPECT_EQ(lab.Admin("GET", "/_admin/presence/alice").find("bob"), std::string::npos);
}

TEST_F(PresenceSetterTest, FailuresReportTheStatus) {
    struct Case {
        const char* fault;  // none: the lab's own refusal
        std::wstring owner;
        long result;
    };
    // The first two statuses are planted. The third case plants nothing and gets 404 for an
    // address the lab does not know.
    const Case cases[] = {
        {R"({"path": "/api/contacts/info/", "status": 403})", Alice(), 403},
        {R"({"path": "/api/contacts/info/", "status": 500, "body": "down"})", Alice(), 500},
        {nullptr, L"mallory@" + orlisk::ToWideString(lab.Domain()), 404},
    };
    for (const auto& c : cases) {
        if (c.fault) lab.Admin("POST", "/_admin/faults", c.fault);
        EXPECT_EQ(PutAndWait(c.owner, Activity(L"away"), false), c.result);
        // Clears the planted fault, which could otherwise answer the next case too; the 404 case
        // depends on this.
        lab.Admin("DELETE", "/_admin/faults");
    }
    // No transfer at all: the transfer result code stands in for the status.
    lab.Admin("POST", "/_admin/faults", R"({"path": "/api/contacts/info/", "drop": true})");
    const long dropped = PutAndWait(Alice(), Activity(L"away"), false);
    // HTTP statuses start at 100, so a value from 1 to 99 can be told apart from any of them.
    EXPECT_GT(dropped, 0);
    EXPECT_LT(dropped, 100);
}

// A colleague the lab published a presence for takes a presence set by others, unless the lab
// locks it; the lab keeps what was set.
TEST_F(PresenceSetterTest, AColleaguesPresenceIsSetUnlessLocked) {
    const std::wstring dan = L"dan@" + orlisk::ToWideString(lab.Domain());
    lab.Admin("POST", "/_admin/presence/dan", R"({"activity": "available", "updates": ["note"]})");
    OwnPresenceFields note;
    note.note = L"On the train";
    EXPECT_EQ(PutAndWait(dan, note, false), 0);
    EXPECT_NE(lab.Admin("GET", "/_admin/presence/dan").find(R"("note":"On the train")"),
              std::string::npos);
    lab.Admin("POST", "/_admin/presence/dan", R"({"activity": "busy", "locked": true})");
    // Owner and fields are the same as in the accepted Put above, which leaves the lock as the
    // reason for the 401.
    EXPECT_EQ(PutAndWait(dan, note, false), 401);
}

TEST_F(PresenceSetterTest, TicketsStayOnTheServersHttpsOrigin) {
    // Replaces the address the constructor provisioned, this time with the lab's plain base
    // address.
    Provision("<set-presence-url>" + lab.PlainBaseUrl() + "/api/presence</set-presence-url>");
    EXPECT_EQ(PutAndWait(Alice(), Activity(L"away"), false), PresenceSetter::kRefused);
    // The refusal has to come before anything is sent: the server saw no request.
    EXPECT_TRUE(lab.JournalEntriesUnder("/api/contacts/info/").empty());
}

// The first request has reached the server, which holds its answer, when the second is made: the
// first one's answer then reports nothing, and the server ends with the second.
TEST_F(PresenceSetterTest, ANewerPutReplacesTheOneUnderWay) {
    // With "times" at 1 the delay hits the first request and leaves the second to be answered at
    // once.
    lab.Admin(
        "POST", "/_admin/faults",
        R"({"path": "/api/contacts/info/", "delayMs": 800, "delayAnswer": true, "times": 1})");
    setter.Put(Alice(), Activity(L"first"), false);
    ASSERT_TRUE(Await([&] { return !lab.JournalEntriesUnder("/api/contacts/info/").empty(); }));
    setter.Put(Alice(), Activity(L"second"), false);
    ASSERT_TRUE(Await([&] { return !results.empty(); }));
    // The condition stays false, so the loop runs the full 1500 ms. That outlasts the 800 ms
    // delay, and a late report from the first request would show up as a second entry in
    // `results`.
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(results, std::vector<long>{0});
    EXPECT_NE(lab.Admin("GET", "/_admin/presence/alice").find("\"second\""), std::string::npos);
}

}  // namespace
