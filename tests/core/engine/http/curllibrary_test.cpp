// libcurl as the HTTP client opens it: each case runs in a process of its own, which starts
// without libcurl mapped.
#include "engine/http/curllibrary.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "support/labhttps.h"
#include "support/mappedobjects.h"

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
