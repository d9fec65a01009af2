#include "tarnel_app/managers/metrics/MetricsManager.hpp"

#include "tarnel_app/managers/app/NotAvailable.hpp"

namespace tarnel::metrics {

rt::Task<Result<void>> MetricsManager::track_event(AppHandle, Json) {
    co_return Error(NotAvailableError("usage metrics"));
}

}  // namespace tarnel::metrics
