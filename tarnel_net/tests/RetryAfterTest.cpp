/*
 * Checks how retry_after turns a header value, given as seconds or as a date, into a wait between
 * zero and sixty seconds, or into nothing when the value is neither.
 */
#include "tarnel_net/download/RetryAfter.hpp"

#include <gtest/gtest.h>

namespace tarnel::net::detail {
namespace {

TEST(RetryAfter, SecondsOrDatesCappedAtAMinute) {
    // 1700000000 is Tue, 14 Nov 2023 22:13:20 GMT.
    const auto now = std::chrono::system_clock::from_time_t(1700000000);
    using std::chrono::seconds;
    // Dates are measured from now: 22:13:50 is 30 seconds ahead, 22:00:00 has passed and gives 0,
    // and 00:13:20 the next day is 7200 seconds ahead, cut to 60.
    const std::pair<const char*, std::optional<seconds>> cases[] = {
        {"7", seconds(7)},
        {" 7 ", seconds(7)},
        {"0", seconds(0)},
        {"60", seconds(60)},
        {"61", seconds(60)},
        {"3600", seconds(60)},
        {"99999999999999999999999", seconds(60)},
        {"Tue, 14 Nov 2023 22:13:50 GMT", seconds(30)},
        {"Tue, 14 Nov 2023 22:00:00 GMT", seconds(0)},
        {"Wed, 15 Nov 2023 00:13:20 GMT", seconds(60)},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"Tue, 14 Nov 2023 22:13:50", std::nullopt},
        {"Tue, 99 Foo 2023 22:13:50 GMT", std::nullopt},
    };
    for (const auto& [value, wait] : cases) EXPECT_EQ(retry_after(value, now), wait) << '"' << value << '"';
}

}  // namespace
}  // namespace tarnel::net::detail
