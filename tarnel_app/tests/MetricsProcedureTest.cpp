/*
 * Parses event texts as the UI sends them, decodes them into `FEMetricsEvent` and compares the
 * converted metrics event with the expected JSON. Inputs that must not decode are listed with a
 * null expectation.
 */
#include "tarnel_app/api/metrics/metrics.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::api {
namespace {

// The UI's events: what decodes, and the event the metrics manager receives.
TEST(MetricsProcedure, EventsOfTheUi) {
    struct Case {
        const char* input;
        // The two sides differ in shape: `page_view` arrives with a bare string and leaves with an
        // object holding `page_url`, and sending that object form is refused. Member order and
        // unknown members do not matter, and `changelog_viewed` accepts missing or null data.
        const char* event;  // nullptr: refused
    } cases[] = {
        {R"({"event_name":"page_view","data":"/library"})", R"({"event_name":"page_view","data":{"page_url":"/library"}})"},
        {R"({"data":"/x","event_name":"page_view","other":1})", R"({"event_name":"page_view","data":{"page_url":"/x"}})"},
        {R"({"event_name":"featured_modpack_installed","data":{"item_id":"p","campaign_id":"c"}})",
         R"({"event_name":"featured_modpack_installed","data":{"campaign_id":"c","item_id":"p"}})"},
        {R"({"event_name":"changelog_viewed"})", R"({"event_name":"changelog_viewed"})"},
        {R"({"event_name":"changelog_viewed","data":null})", R"({"event_name":"changelog_viewed"})"},
        {R"({"event_name":"page_view","data":{"page_url":"/"}})", nullptr},
        {R"({"event_name":"page_view"})", nullptr},
        {R"({"event_name":"featured_modpack_installed","data":{"campaign_id":"c"}})", nullptr},
        {R"({"event_name":"launcher_started"})", nullptr},
        {R"({"event_name":"PageView","data":"/"})", nullptr},
        {R"({"data":"/"})", nullptr},
        {R"("changelog_viewed")", nullptr},
    };
    for (const auto& c : cases) {
        auto value = serde::parse_json(c.input);
        // Refused inputs are still well-formed JSON, so a refusal can only come from the decoding
        // step below.
        ASSERT_TRUE(value.ok()) << c.input;
        auto event = serde::from_json<FEMetricsEvent>(*value);
        EXPECT_EQ(event.ok(), c.event != nullptr) << c.input;
        // A wrong outcome is already reported above. This guard keeps a failed event or a null
        // expectation from being used.
        if (event.ok() && c.event) {
            EXPECT_EQ(serde::dump(::tarnel::metrics::to_metrics_event(*event)), c.event) << c.input;
        }
    }
}

}  // namespace
}  // namespace tarnel::api
