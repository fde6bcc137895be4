/*
 * Compares api::SecondsSinceEpoch and api::WholeSeconds with tables of Boost times and the 64-bit
 * second counts they must return. Each failure prints its input, so a new edge case needs just a
 * new row.
 */
#include "rpc/server/wireseconds.h"

#include <cstdint>

#include <gtest/gtest.h>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace {

using boost::gregorian::date;
using boost::posix_time::hours;
using boost::posix_time::ptime;
using boost::posix_time::seconds;

// Start times past 2038 and 2106 stay whole, where 32 bits would wrap or go negative.
TEST(WireSeconds, StartTimesPastThirtyTwoBitsKeepTheirValue) {
    // 03:14:07 on 2038-01-19 is 2^31 - 1, the last second a signed 32-bit count holds, and the
    // next row is one past it. The 2106 row is 2^32, which 32 unsigned bits would wrap to 0. An
    // unset time must give 0, the same as the epoch itself.
    const struct {
        ptime time;
        std::int64_t seconds;
    } cases[] = {
        {ptime(date(1970, 1, 1)), 0},
        {ptime(date(2038, 1, 19), hours(3) + boost::posix_time::minutes(14) + seconds(7)),
         2147483647},
        {ptime(date(2038, 1, 19), hours(3) + boost::posix_time::minutes(14) + seconds(8)),
         2147483648},
        {ptime(date(2040, 1, 1)), 2208988800},
        {ptime(date(2106, 2, 7), hours(6) + boost::posix_time::minutes(28) + seconds(16)),
         4294967296},
        {ptime(boost::posix_time::not_a_date_time), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(api::SecondsSinceEpoch(c.time), c.seconds) << c.time;
}

TEST(WireSeconds, DurationsCountWholeSecondsIn64Bits) {
    // Fractions are cut, not rounded: 61500 ms gives 61. The 876000 hours come to 3153600000
    // seconds, past the signed 32-bit range, and an infinite span must give 0.
    const struct {
        boost::posix_time::time_duration span;
        std::int64_t seconds;
    } cases[] = {
        {boost::posix_time::milliseconds(999), 0},
        {boost::posix_time::milliseconds(61500), 61},
        {hours(24 * 365 * 100), 3153600000},
        {boost::posix_time::time_duration(boost::posix_time::pos_infin), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(api::WholeSeconds(c.span), c.seconds) << c.span;
}

}  // namespace
