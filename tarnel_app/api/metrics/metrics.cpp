#include "tarnel_app/api/metrics/metrics.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metrics/MetricsEvent.hpp"
#include "tarnel_app/managers/metrics/MetricsManager.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::rpc {
template <>
inline constexpr bool adapter_keeps_form<api::FeaturedModpackInstalled> = true;
}  // namespace tarnel::rpc

namespace tarnel::api {
namespace {

struct PageView {
    std::string page_url;
};
BOOST_DESCRIBE_STRUCT(PageView, (), (page_url))

}  // namespace

Json to_metrics_event(const FEMetricsEvent& event) {
    tarnel::metrics::VXLMetricsEvent out;
    switch (event.kind()) {
        case FEMetricsEventKind::PageView:
            out.event_name = "page_view";
            out.data = serde::to_json(PageView{event.get<FEMetricsEventKind::PageView>()});
            break;
        case FEMetricsEventKind::FeaturedModpackInstalled:
            out.event_name = "featured_modpack_installed";
            out.data = serde::to_json(event.get<FEMetricsEventKind::FeaturedModpackInstalled>());
            break;
        case FEMetricsEventKind::ChangelogViewed: out.event_name = "changelog_viewed"; break;
    }
    return serde::to_json(out);
}

namespace metrics {
namespace {

// Detached: the result, an error included, is dropped.
rt::Task<void> send_in_background(AppHandle app, Json event) {
    auto sent = co_await tarnel::metrics::track_event(app->metrics_manager(app), std::move(event));
    (void)sent;
}

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::metrics");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    r.mutation("sendEvent", [](AppHandle app, FEMetricsEvent event) -> rt::Task<void> {
        rt::spawn(send_in_background(app, to_metrics_event(event)), "metrics event");
        co_return;
    });
    return r;
}

}  // namespace metrics
}  // namespace tarnel::api
