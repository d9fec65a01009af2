#pragma once
// The metrics procedure "sendEvent": a usage event of the UI, posted in the
// background; the UI never learns whether it was sent.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/api/shared/update_records.hpp"
#include "tarnel_app/managers/metrics/UiEvent.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api {

// The metrics manager's, named below for the descriptions.
using FEMetricsEvent = ::tarnel::metrics::UiEvent;

namespace metrics {
// The module's procedure, merged by the root router under "metrics.".
rpc::RouterBuilder mount();
}  // namespace metrics

}  // namespace tarnel::api

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::FEMetricsEvent, "FEMetricsEvent")
