/*
 * Checks that a listener can be connected to the telephony monitor and gets a live connection, but
 * is not called while the test loop is advanced by an hour.
 */
#include "platform/telephonymonitor.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include "support/virtualeventloop.h"

namespace {

TEST(TelephonyMonitor, NeverReportsACall) {
    testsupport::VirtualEventLoop loop;
    auto monitor = mdl::telephony::CreateTelephonyMonitor();
    int calls = 0;
    auto handle = monitor->ConnectOnCallStateChanged(
        [&](const mdl::telephony::TelephonyCallState&) { ++calls; });
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->connected());
    loop.AdvanceBy(std::chrono::hours(1));
    EXPECT_EQ(calls, 0);
    handle.reset();
}

}  // namespace
