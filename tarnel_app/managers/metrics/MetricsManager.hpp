#pragma once
// Usage metrics posted to the product's web services, one JSON record per
// event to <base>/v1/metrics/event, and only while the settings row says the
// terms and privacy statement are accepted (read anew for every event). Each
// record carries this run's id (a random UUID made at start) and a short
// description of the computer. No queue, no retry: an answer of any status
// counts as sent and is not read.

#include <memory>
#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/JsonFwd.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {
class DbClient;
}

namespace tarnel::metrics {

class MetricsManager {
public:
    MetricsManager(std::shared_ptr<repos::DbClient> db, net::HttpClient client, std::string base_api);

    const std::string& id() const { return id_; }
    const std::string& base_api() const { return base_api_; }
    const net::HttpClient& client() const { return client_; }
    const std::shared_ptr<repos::DbClient>& db() const { return db_; }

private:
    std::shared_ptr<repos::DbClient> db_;
    net::HttpClient client_;
    std::string base_api_;
    std::string id_;
};

// Sends `event` ({"event_name": kind, "data": {...}}, data absent for kinds
// without). Success also when nothing was sent: no settings row, or the terms
// not accepted. Fails when the settings cannot be read, the event is malformed
// or the request cannot be sent.
rt::Task<Result<void>> track_event(ManagerRef<MetricsManager> self, Json event);

// A version-4 UUID from 16 bytes of the system's randomness.
std::string new_run_id();

}  // namespace tarnel::metrics
