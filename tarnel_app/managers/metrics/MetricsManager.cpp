/*
 * Turns a usage event into one JSON record about this run and computer and posts it to the
 * product's address, provided the terms have been accepted. Installation hands the manager its
 * database, web client and address, and construction draws the run id that its records share. The
 * consent row is read again for every event, so a change applies from the next one.
 */
#include "tarnel_app/managers/metrics/MetricsManager.hpp"

#include <cstdio>
#include <random>

#include "platform/OsVersion.hpp"
#include "platform/SystemInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metrics/InstallManager.hpp"
#include "tarnel_app/managers/metrics/MetricsEvent.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"
#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::metrics {
namespace {

constexpr std::string_view kMetricsLog = "tarnel_app::managers::metrics";
constexpr std::chrono::seconds kSendLimit{30};

// No display list gives nullopt, while a list without entries gives an empty vector, so the two
// cases stay distinct in the record.
std::optional<std::vector<std::string>> screen_resolutions() {
    auto list = platform::displays();
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& d : *list) out.push_back(std::to_string(d.width) + "x" + std::to_string(d.height));
    return out;
}

}  // namespace

std::string new_run_id() {
    std::random_device random;  // the system's source; throws when it has none
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        // Each draw fills four bytes, lowest first: 0x0A0B0C0D becomes 0D 0C 0B 0A.
        const auto word = random();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    // Replaces only the upper four bits: 0xAB becomes 0x4B.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 hex digits, four hyphens and the closing zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

MetricsManager::MetricsManager(std::shared_ptr<repos::DbClient> db, net::HttpClient client, std::string base_api)
    : db_(std::move(db)), client_(std::move(client)), base_api_(std::move(base_api)), id_(new_run_id()) {}

rt::Task<Result<void>> track_event(ManagerRef<MetricsManager> self, Json event) {
    const AppHandle app = self.app;
    MetricsManager& manager = self.manager;
    // Parsing comes before the consent check, so a malformed event is an error even when nothing
    // would be sent.
    CO_TRY(auto kind, serde::from_json<VXLMetricsEvent>(event));
    const std::string url = manager.base_api() + "/v1/metrics/event";

    namespace row = repos::db::app_configuration;
    if (!manager.db()) co_return Error::msg("the database is not open");
    auto lookup = manager.db()->app_configuration().find_unique(row::id.equals(0));
    CO_TRY(auto settings, co_await lookup.exec());
    // A missing row counts as no consent. The caller gets success although nothing was sent, and
    // no system details have been gathered yet.
    if (!settings || !settings->terms_and_privacy_accepted) co_return Result<void>{};

    VXLAppEvent record;
    record.id = manager.id();
    record.screen_resolutions = screen_resolutions();
    record.os = platform::os_name();
    record.os_version = platform::os_version();
    record.domain = "vxl-tarnel-app";
    record.domain_version = build::version();
    auto system = app->system_info_manager(app);
    record.cpus_count = co_await system_info::get_cpus(system);
    // The shift divides by 1048576: 17179869184 becomes 16384.
    record.ram_mb = (co_await system_info::get_total_ram(system)) >> 20;
    record.event_name = std::move(kind.event_name);
    record.data = std::move(kind.data);

    const Json body = serde::to_json(record);
    TLOG_DEBUG(kMetricsLog, "Sending event: {}", serde::json_debug(body));
    auto request = net::HttpRequest::post(url, serde::dump(body)).header("Content-Type", "application/json");
    request.timeout = kSendLimit;
    // A failure to get an answer is returned to the caller; the event is not queued or retried
    // here.
    CO_TRY(auto answer, co_await manager.client().send(std::move(request)));
    (void)answer;  // any status counts as sent
    co_return Result<void>{};
}

void install_manager(const AppHandle& app) {
    app->install(std::make_shared<MetricsManager>(app->db_client, app->web_client(), app->vxl_base_api));
}

}  // namespace tarnel::metrics
