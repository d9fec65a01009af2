#pragma once
// The metrics procedure "sendEvent": a usage event of the UI, posted in the
// background; the UI never learns whether it was sent.

#include <string>

#include "tarnel_app/api/shared/update_records.hpp"
#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api {

enum class FEMetricsEventKind { PageView, FeaturedModpackInstalled, ChangelogViewed };
TARNEL_DESCRIBE_ENUM(FEMetricsEventKind, PageView, FeaturedModpackInstalled, ChangelogViewed)
TARNEL_SERDE_CONFIG(FEMetricsEventKind, c) { c.rename_all(serde::Case::Snake); }

// {"event_name": "page_view", "data": "<page url>"},
// {"event_name": "featured_modpack_installed", "data": {"campaign_id": ..., "item_id": ...}},
// {"event_name": "changelog_viewed"}.
struct FEMetricsEvent : serde::Sum<FEMetricsEventKind, std::string, FeaturedModpackInstalled, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FEMetricsEvent, c) { c.adjacent("event_name", "data"); }

// The event as the metrics manager takes it.
Json to_metrics_event(const FEMetricsEvent& event);

namespace metrics {
// The module's procedure, merged by the root router under "metrics.".
rpc::RouterBuilder mount();
}  // namespace metrics

}  // namespace tarnel::api
