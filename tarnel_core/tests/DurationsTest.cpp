/*
 * Checks two ways of writing a duration as text: format_duration, which picks a unit to fit, and
 * format_seconds_2, which stays in seconds.
 */
#include "tarnel_core/log/Durations.hpp"

#include <gtest/gtest.h>

namespace tarnel::log {
namespace {

using namespace std::chrono_literals;

TEST(Durations, LargestUnitWithTrimmedFraction) {
    struct Case {
        std::chrono::nanoseconds in;
        const char* out;
    };
    // Seconds are the largest unit, so an hour and more stays in seconds, and a negative duration
    // is written as zero.
    const Case cases[] = {
        {0ns, "0ns"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1000ns, "1\u00b5s"},
        {850200ns, "850.2\u00b5s"},
        {1001ns, "1.001\u00b5s"},
        {250ms, "250ms"},
        {1500us, "1.5ms"},
        {1000001ns, "1.000001ms"},
        {1500ms, "1.5s"},
        {1s, "1s"},
        {3723s + 5ns, "3723.000000005s"},
        {-5ms, "0ns"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_duration(c.in), c.out) << c.in.count();
}

TEST(Durations, SecondsWithTwoDigits) {
    struct Case {
        std::chrono::nanoseconds in;
        const char* out;
    };
    // Two digits are rounded, not cut: 12.346 s gives 12.35, while 4 ms gives 0.00.
    const Case cases[] = {
        {0ns, "0.00"}, {1500ms, "1.50"}, {4ms, "0.00"}, {6ms, "0.01"}, {12346ms, "12.35"}, {-1s, "0.00"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_seconds_2(c.in), c.out) << c.in.count();
}

}  // namespace
}  // namespace tarnel::log
