/*
 * Turns an event raised by the UI into the record track_event expects and sends it from a detached
 * task. The conversion picks the event name and payload by kind, and the kind without a payload
 * leaves the data unset. The adapter at the end reads and writes the campaign payload by hand, so
 * both of its fields are required on input while unknown keys are skipped.
 */
#include "tarnel_app/managers/metrics/UiEvent.hpp"

#include "tarnel_app/managers/metrics/MetricsEvent.hpp"
#include "tarnel_app/managers/metrics/MetricsManager.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::metrics {
namespace {

// Supplies the key for a payload the UI gives as a bare string: "/home" becomes {"page_url":
// "/home"}.
struct PageView {
    std::string page_url;
};
BOOST_DESCRIBE_STRUCT(PageView, (), (page_url))

rt::Task<void> track_in_background(ManagerRef<MetricsManager> self, Json event) {
    // Both parameters live by value in the coroutine frame, so they stay valid after send_ui_event
    // has returned.
    auto sent = co_await track_event(std::move(self), std::move(event));
    (void)sent;
}

}  // namespace

Json to_metrics_event(const UiEvent& event) {
    VXLMetricsEvent out;
    switch (event.kind()) {
        case UiEventKind::PageView:
            out.event_name = "page_view";
            out.data = serde::to_json(PageView{event.get<UiEventKind::PageView>()});
            break;
        case UiEventKind::FeaturedModpackInstalled:
            out.event_name = "featured_modpack_installed";
            out.data = serde::to_json(event.get<UiEventKind::FeaturedModpackInstalled>());
            break;
        case UiEventKind::ChangelogViewed: out.event_name = "changelog_viewed"; break;
    }
    return serde::to_json(out);
}

void send_ui_event(ManagerRef<MetricsManager> self, UiEvent event) {
    // The conversion runs on the caller, before the task exists, so the task holds no reference to
    // `event`.
    rt::spawn(track_in_background(std::move(self), to_metrics_event(event)), "metrics event");
}

}  // namespace tarnel::metrics

namespace tarnel::serde {

bool Adapter<metrics::FeaturedModpackInstalled>::decode(Decoder& d, metrics::FeaturedModpackInstalled& out) {
    // These record presence, not content: an empty string passes, an absent key does not. The keys
    // may come in either order.
    bool has_campaign = false, has_item = false;
    return d.read_map("struct FeaturedModpackInstalled", [&](MapAccess& map) {
        for (;;) {
            bool has = false;
            std::string key;
            if (!map.next_key(has, key)) return false;
            if (!has) break;
            if (key == "campaign_id") {
                if (!map.value([&](Decoder& v) { return serde::decode(v, out.campaign_id); })) return false;
                has_campaign = true;
            } else if (key == "item_id") {
                if (!map.value([&](Decoder& v) { return serde::decode(v, out.item_id); })) return false;
                has_item = true;
            } else if (!map.value([](Decoder& v) { return v.skip(); })) {
                return false;
            }
        }
        // With both fields absent the error names `campaign_id`, as it is tested first.
        if (!has_campaign) return d.fail("missing field `campaign_id`");
        if (!has_item) return d.fail("missing field `item_id`");
        return true;
    });
}

void Adapter<metrics::FeaturedModpackInstalled>::encode(Encoder& e, const metrics::FeaturedModpackInstalled& v) {
    e.begin_object();
    e.key("campaign_id");
    e.write_string(v.campaign_id);
    e.key("item_id");
    e.write_string(v.item_id);
    e.end_object();
}

void Adapter<metrics::FeaturedModpackInstalled>::debug(std::string& out, const metrics::FeaturedModpackInstalled& v) {
    out += "FeaturedModpackInstalled { campaign_id: ";
    serde::debug(out, v.campaign_id);
    out += ", item_id: ";
    serde::debug(out, v.item_id);
    out += " }";
}

}  // namespace tarnel::serde
