/*
 * Builds the metrics router: its one mutation moves the decoded event into the metrics manager's
 * send function and returns no value.
 */
#include "tarnel_app/api/metrics/metrics.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metrics/MetricsManager.hpp"

namespace tarnel::rpc {
template <>
inline constexpr bool adapter_keeps_form<api::FeaturedModpackInstalled> = true;
}  // namespace tarnel::rpc

namespace tarnel::api::metrics {

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::metrics");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    // Both parameters are taken by value, so the coroutine frame owns them and the event can be
    // moved on without a copy.
    r.mutation("sendEvent", [](AppHandle app, FEMetricsEvent event) -> rt::Task<void> {
        co_return ::tarnel::metrics::send_ui_event(app->metrics_manager(app), std::move(event));
    });
    return r;
}

}  // namespace tarnel::api::metrics
