// Which origins the program gives the pages' bridge, from its settings and configuration.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bridgeorigins.h"

namespace {

// Collect is expected to reduce each address to scheme, host and port, with the default port
// written out, and to list the results in the order of the fields in Sources. A path, a difference
// in letter case or a repeated entry must not produce a second origin.
TEST(BridgeOriginsTest, EachSourceCountsOnceAndOnlyOverHttpsWhereAPageCouldBeAnyones) {
    struct Case {
        const char* name;
        BridgeOrigins::Sources sources;
        std::vector<std::wstring> origins;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, {}},
        {"every source",
         {.localServerPort = 5757,
          .serverAddress = L"pbx.example.com",
          .collaborationBase = L"https://collab.example.com/app/",
          .premiumAttendantUrl = L"http://localhost:3000/",
          .widgets = {L"https://widgets.example.com/a", L"https://other.example.com:8443/b"},
          .activationHost = L"activate.example.com"},
         {L"http://127.0.0.1:5757", L"https://pbx.example.com:443",
          L"https://collab.example.com:443", L"http://localhost:3000",
          L"https://widgets.example.com:443", L"https://other.example.com:8443",
          L"https://activate.example.com:443"}},
        {"plain http collaboration, widgets and server are left out",
         {.serverAddress = L"http://pbx.example.com",
          .collaborationBase = L"http://collab.example.com",
          .widgets = {L"http://widgets.example.com/a"},
          .activationHost = L"http://activate.example.com"},
         {}},
        {"duplicates and addresses that do not parse",
         {.serverAddress = L"https://PBX.example.com:443/x",
          .collaborationBase = L"https://pbx.example.com",
          .premiumAttendantUrl = L"ftp://files.example.com/",
          .widgets = {L"https://a@b@c.example.com/", L"https://pbx.example.com/w", L""},
          .activationHost = L"pbx.example.com:8443"},
         {L"https://pbx.example.com:443", L"https://pbx.example.com:8443"}},
        {"no local server",
         {.localServerPort = 0, .serverAddress = L"pbx:5061"},
         {L"https://pbx:5061"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors makes the order part of the expectation.
        EXPECT_EQ(BridgeOrigins::Collect(c.sources), c.origins);
    }
}

}  // namespace
