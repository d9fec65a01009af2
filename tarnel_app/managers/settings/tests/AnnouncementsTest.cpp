/*
 * Checks announcements from the JSON text to the list handed to the UI. Two tests work on literal
 * JSON, one of them filtering it with a fixed version and time; the third calls
 * `get_announcements` against the harness's product server. Together they fix how tolerant each
 * stage is: an unreadable version requirement or date does not hide a notice, a missing required
 * member rejects the whole list, and a failed fetch gives an empty one.
 */
#include "tarnel_app/managers/settings/Announcements.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Rfc3339.hpp"

namespace tarnel::settings {
namespace {

// Each title names the rule its entry tries. For version 2.0.40, ">=2.1.0" drops a notice and
// "<2.1" keeps it. The years 1600 and 2300 lie outside what a 64-bit count of nanoseconds around
// 1970 can hold (about 1677 to 2262), yet they must still compare as past and future.
TEST(Announcements, FilterByVersionAndDates) {
    auto list = serde::from_str<std::vector<Announcement>>(R"([
        {"title":"keep","content":"c","type":"info"},
        {"title":"too new","content":"c","type":"info","version_req":">=2.1.0"},
        {"title":"old ok","content":"c","type":"warning","version_req":"<2.1"},
        {"title":"bad req","content":"c","type":"error","version_req":"not a req"},
        {"title":"future","content":"c","type":"info","start_date":"2027-01-01T00:00:00Z"},
        {"title":"past","content":"c","type":"info","end_date":"2026-01-01T00:00:00Z"},
        {"title":"bad date","content":"c","type":"info","start_date":"tomorrow","end_date":null},
        {"title":"running","content":"c","type":"info","start_date":"2026-12-01T00:00:00+01:00","end_date":"2026-12-31T00:00:00Z"},
        {"title":"beyond the clock ahead","content":"c","type":"info","start_date":"2300-01-01T00:00:00Z"},
        {"title":"beyond the clock behind","content":"c","type":"info","end_date":"1600-01-01T00:00:00Z"},
        {"title":"running beyond the clock","content":"c","type":"info","start_date":"0001-01-01T00:00:00Z","end_date":"9999-12-31T23:59:59Z"},
        {"title":"ended a nanosecond ago","content":"c","type":"info","end_date":"2026-12-15T23:59:59.999999999Z"}
    ])");
    ASSERT_TRUE(list.ok()) << list.error().display();
    // A fixed time keeps the result independent of the day the test runs. The last entry ended one
    // nanosecond before it, so the comparison may not round to seconds.
    auto now = [] { return *text::parse_rfc3339("2026-12-16T00:00:00Z"); };
    auto kept = filter_announcements(std::move(list).value(), "2.0.40", now);
    std::vector<std::string> titles;
    for (const auto& a : kept) titles.push_back(a.title);
    // Comparing whole vectors also checks that the kept notices stay in their input order.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"keep", "old ok", "bad req", "bad date", "running", "running beyond the clock"}));
    // Towards the UI every member is written, absent ones as null.
    EXPECT_EQ(serde::to_json(kept[0]).dump(),
              R"({"title":"keep","content":"c","type":"info","version_req":null,"start_date":null,"end_date":null})");
}

TEST(Announcements, MissingRequiredMemberFailsTheWholeAnswer) {
    auto list = serde::from_str<std::vector<Announcement>>(
        R"([{"title":"a","content":"c","type":"info"},{"title":"b","content":"c"}])");
    // The first entry is complete, yet it is not rescued: parsing gives either the full list or an
    // error.
    ASSERT_FALSE(list.ok());
    EXPECT_NE(list.error().display().find("missing field `type`"), std::string::npos);
}

// Fetched from the manager's product address: the notices that apply are kept,
// and an answer that cannot be had or read gives none.
TEST(Announcements, FetchedFromTheProductService) {
    using testkit::FakeResponse;
    struct Case {
        const char* name;
        FakeResponse answer;
        std::vector<std::string> titles;
    } cases[] = {
        {"filtered", FakeResponse::json(R"([{"title":"hello","content":"c","type":"info"},
                                            {"title":"later","content":"c","type":"info","version_req":">=999"}])"),
         {"hello"}},
        {"refused", FakeResponse::with_status(500, "down"), {}},
        {"not a list", FakeResponse::json(R"({"title":"hello"})"), {}},
    };
    testing::SettingsHarness h;
    for (const auto& c : cases) {
        // The route gets a new answer on each turn while the harness stays the same, so an empty
        // result after "filtered" also shows that the earlier list is not served again.
        h.product.route("GET", "/v1/announcements", c.answer);
        auto list = h.run(get_announcements(h.manager()));
        std::vector<std::string> titles;
        for (const auto& a : list) titles.push_back(a.title);
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

}  // namespace
}  // namespace tarnel::settings
