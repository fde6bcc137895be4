// libcurl as the HTTP client opens it: each case runs in a process of its own, which starts
// without libcurl mapped.
#include "engine/http/curllibrary.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/engine.h"
#include "support/labhttps.h"
#include "support/loopbacknetwork.h"
#include "support/mappedobjects.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedpowermonitor.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

using namespace std::chrono_literals;

namespace {

TEST(CurlLibraryTest, TheFirstTransferOpensLibcurlNotTheManagerNorTheStart) {
    EXPECT_FALSE(testsupport::IsMapped("libcurl")) << "mapped before main";
    testsupport::LabHttps https;
    EXPECT_FALSE(testsupport::IsMapped("libcurl")) << "mapped by the manager";
    auto request = https.http->CreateRequest(https.Url("/test/status/200"));
    std::optional<long> status;
    request->ConnectOnSuccess([&](long answered) { status = answered; });
    request->ConnectOnFailure([&](int, long answered) { status = -answered; });
    request->Get();
    ASSERT_TRUE(https.loop.RunUntil([&] { return status.has_value(); }, 30s));
    EXPECT_EQ(*status, 200);
    EXPECT_TRUE(testsupport::IsMapped("libcurl"));
}

// A sign-in begins with a download: the engine's start has the HTTP thread open libcurl while
// the rest of the engine starts, before any request.
TEST(CurlLibraryTest, TheEnginesStartOpensLibcurlBeforeAnyTransfer) {
    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    auto http = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
    auto engine =
        std::make_shared<mdl::Engine>(std::make_shared<testsupport::MemorySettingsManager>());
    engine->SetCertificatePath((dir.Path() / "certs").wstring());
    mdl::EngineOptions options;
    options.httpManager = http;
    options.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
    options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
    options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
    EXPECT_FALSE(testsupport::IsMapped("libcurl")) << "mapped by the manager";
    engine->StartWithOptions(options);
    EXPECT_TRUE(testsupport::WaitUntil([] { return testsupport::IsMapped("libcurl"); }, 30s));
}

TEST(CurlLibraryTest, EveryFunctionResolvesFromLibcurlAndFromNothingElse) {
    const mdl::CurlLibrary curl(mdl::CurlLibrary::kFileName);
    EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "No error");
    EXPECT_STREQ(curl.multi_strerror(CURLM_BAD_HANDLE), "Invalid multi handle");
    try {
        mdl::CurlLibrary notCurl("libc.so.6");
        ADD_FAILURE() << "the C library taken for libcurl";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "libc.so.6 has no function curl_global_init");
    }
}

}  // namespace
