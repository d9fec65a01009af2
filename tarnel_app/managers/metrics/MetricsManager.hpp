#pragma once
// Usage metrics sent to the product's web services.

#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::metrics {

class MetricsManager {
public:
    virtual ~MetricsManager() = default;

    // Sends one event (its name and data). Until the metrics sender is part
    // of the service, nothing is sent and the call fails with NotAvailableError.
    virtual rt::Task<Result<void>> track_event(AppHandle app, Json event);
};

inline rt::Task<Result<void>> track_event(ManagerRef<MetricsManager> self, Json event) {
    return self->track_event(self.app, std::move(event));
}

}  // namespace tarnel::metrics
