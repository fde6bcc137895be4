#include <gtest/gtest.h>

#include "faultinjector.h"
#include "httpmessage.h"
#include "seed.h"
#include "ticketservice.h"

using namespace labserver;

namespace {

TEST(LabTicketCredential, MatchesIndependentlyComputedValues) {
    // Computed with Python's hashlib and base64 from the credential rules.
    EXPECT_EQ(TicketService::ExpectedCredential("alice", "lab.dialcraft.test", "alice-secret", {"CONTACT"}),
              "DbGFiLmRpYWxjcmFmdC50ZXN0.UDo1Y2VmODM2NTZlMjU1MmU3NmY5NjgyNjM3YzEzMzQ3NzphbGljZTpDT05UQUNU");
    // An empty password and two APIs: the second part keeps its padding.
    EXPECT_EQ(TicketService::ExpectedCredential("bob", "lab.dialcraft.test", "", {"CONTACT", "CALLS"}),
              "DbGFiLmRpYWxjcmFmdC50ZXN0.UDpmNjNhNGQ0YTRmYjRkNDA0ZDYwNjBlMzA3NzgyMWQwMjpib2I6Q09OVEFDVDpDQUxMUw==");
}

TEST(LabHttpRequest, QueryValuesKeepPlusAndDecodePercent) {
    HttpRequest request;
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
    HttpRequest get{"GET", "/tickets/x", "/tickets/x", "", {}, ""};
    HttpRequest post{"POST", "/tickets/x", "/tickets/x", "", {}, ""};
    EXPECT_FALSE(faults.Take(get));
    auto taken = faults.Take(post);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 500);
    EXPECT_FALSE(faults.Take(post));
}

TEST(LabSeed, ReportsWhatIsWrong) {
    const char* bad[] = {
        "",                                               // not JSON
        "{\"users\": []}",                                // no domain
        "{\"domain\": \"d\"}",                            // no users
        "{\"domain\": \"d\", \"users\": [{\"password\": \"p\"}]}",  // user without id
    };
    for (const char* json : bad) EXPECT_THROW(Seed::Parse(json), std::exception) << json;
    const Seed seed = Seed::Parse(
        "{\"domain\": \"d\", \"users\": [{\"userId\": \"u\", \"password\": \"p\", \"ticketApis\": [\"SMS\"]}]}");
    ASSERT_NE(seed.FindUser("u"), nullptr);
    EXPECT_EQ(seed.FindUser("u")->ticketApis, (std::vector<std::string>{"SMS"}));
    EXPECT_EQ(seed.FindUser("nobody"), nullptr);
}

}  // namespace
