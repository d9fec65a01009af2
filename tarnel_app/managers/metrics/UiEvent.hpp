#pragma once
// A usage event of the UI and the metrics event it becomes, posted in the
// background: the UI never learns whether it was sent.

#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/serde/JsonFwd.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::metrics {

class MetricsManager;

// The data of "featured_modpack_installed"; read only from an object.
struct FeaturedModpackInstalled {
    std::string campaign_id;
    std::string item_id;
};
TARNEL_DESCRIBE_STRUCT(FeaturedModpackInstalled, (), (campaign_id, item_id))

enum class UiEventKind { PageView, FeaturedModpackInstalled, ChangelogViewed };
TARNEL_DESCRIBE_ENUM(UiEventKind, PageView, FeaturedModpackInstalled, ChangelogViewed)
TARNEL_SERDE_CONFIG(UiEventKind, c) { c.rename_all(serde::Case::Snake); }

// {"event_name": "page_view", "data": "<page url>"},
// {"event_name": "featured_modpack_installed", "data": {"campaign_id": ..., "item_id": ...}},
// {"event_name": "changelog_viewed"}.
struct UiEvent : serde::Sum<UiEventKind, std::string, FeaturedModpackInstalled, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(UiEvent, c) { c.adjacent("event_name", "data"); }

// The event as `track_event` takes it: a page view's data is {"page_url": ...}.
Json to_metrics_event(const UiEvent& event);

// Tracks the event in a detached task; its result, an error included, is dropped.
void send_ui_event(ManagerRef<MetricsManager> self, UiEvent event);

}  // namespace tarnel::metrics

namespace tarnel::serde {
template <>
struct Adapter<metrics::FeaturedModpackInstalled> {
    static bool decode(Decoder& d, metrics::FeaturedModpackInstalled& out);
    static void encode(Encoder& e, const metrics::FeaturedModpackInstalled& v);
    static void debug(std::string& out, const metrics::FeaturedModpackInstalled& v);
};
}  // namespace tarnel::serde
