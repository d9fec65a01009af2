#include "tarnel_app/managers/launch/logs/GameLogListing.hpp"

#include <algorithm>
#include <ctime>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/InstancePath.hpp"

namespace tarnel::launch {

using instance::InstanceMap;

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kListingLog = "tarnel_app::managers::instance::log";

// The folder of the instance's stored logs; none when it has no entry.
rt::Task<std::optional<fs::path>> lookup_logs_folder(LaunchManagerRef self, InstanceId instance) {
    auto instances = self.app->instance_manager(self.app);
    auto reading = instance::read_instance(instances, instance);
    auto entry = co_await std::move(reading);
    if (!entry.ok()) co_return std::nullopt;
    co_return rt_path::InstancePath(instance::instance_folder(instances, *entry)).get_vxl_logs_path();
}

std::int64_t local_offset_at(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace

std::optional<LocalTime> parse_log_file_name(std::string_view name) {
    constexpr std::string_view kExt = ".log";
    if (!name.ends_with(kExt)) return std::nullopt;
    name.remove_suffix(kExt.size());
    // YYYY-MM-DD_HH-MM-SS
    if (name.size() != 19) return std::nullopt;
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (name[i] < '0' || name[i] > '9') return std::nullopt;
            v = v * 10 + (name[i] - '0');
        }
        return v;
    };
    if (name[4] != '-' || name[7] != '-' || name[10] != '_' || name[13] != '-' || name[16] != '-') return std::nullopt;
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
               s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    std::tm wall{};
    wall.tm_year = *y - 1900;
    wall.tm_mon = *mo - 1;
    wall.tm_mday = *d;
    wall.tm_hour = *h;
    wall.tm_min = *mi;
    wall.tm_sec = *s;
    std::tm check = wall;
    const std::time_t as_utc = ::timegm(&check);
    // timegm normalises out-of-range fields: the date must come back unchanged.
    if (check.tm_year != wall.tm_year || check.tm_mon != wall.tm_mon || check.tm_mday != wall.tm_mday ||
        check.tm_hour != wall.tm_hour || check.tm_min != wall.tm_min || check.tm_sec != wall.tm_sec)
        return std::nullopt;
    // The UTC instants whose local wall-clock time is this one: exactly one must exist.
    std::vector<std::time_t> instants;
    for (std::time_t probe : {as_utc - 86400, as_utc, as_utc + 86400}) {
        const std::time_t t = as_utc - local_offset_at(probe);
        if (t + local_offset_at(t) == as_utc && std::find(instants.begin(), instants.end(), t) == instants.end())
            instants.push_back(t);
    }
    if (instants.size() != 1) return std::nullopt;
    LocalTime out;
    out.utc = std::chrono::system_clock::from_time_t(instants.front());
    out.offset_seconds = static_cast<std::int32_t>(local_offset_at(instants.front()));
    return out;
}

rt::Task<std::vector<GameLogEntry>> read_logs_from_memory(LaunchManagerRef self, InstanceId instance,
                                                          std::optional<fs::path> logs_path) {
    auto guard = co_await self->game_logs()->logs.read();
    std::vector<GameLogEntry> out;
    for (const auto& [id, record] : *guard) {
        if (record.instance != instance) continue;
        GameLogEntry entry{id, instance, record.active(), record.start, std::nullopt};
        if (!entry.active && logs_path) {
            std::error_code ec;
            const auto size = fs::file_size(*logs_path / record.start.log_file_name(), ec);
            if (!ec) entry.file_size = size;
        }
        out.push_back(std::move(entry));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    co_return out;
}

rt::Task<std::vector<GameLogEntry>> get_logs(LaunchManagerRef self, InstanceId instance) {
    // Listings take turns with the loading of stored files: a listing made
    // while another loads waits, then finds every loaded log, never a part.
    auto loading = co_await self->game_logs()->load_lock.lock();
    auto looking = lookup_logs_folder(self, instance);
    auto logs_path = co_await std::move(looking);
    auto listed = co_await read_logs_from_memory(self, instance, logs_path);
    if (!listed.empty()) co_return listed;

    auto looking_again = lookup_logs_folder(self, instance);
    logs_path = co_await std::move(looking_again);
    if (!logs_path) {
        TLOG_ERROR(kListingLog, "instance id {} not found in instances", instance.value);
        co_return std::vector<GameLogEntry>{};
    }
    std::error_code ec;
    if (!fs::is_directory(*logs_path, ec)) co_return co_await read_logs_from_memory(self, instance, logs_path);
    fs::directory_iterator it(*logs_path, ec);
    if (ec) {
        TLOG_EVENT_ERROR(kListingLog, {log::msg("Failed to read instance logs directory"), {"error", ec.message()}});
        co_return std::vector<GameLogEntry>{};
    }
    std::vector<std::pair<fs::path, LocalTime>> stored;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            TLOG_EVENT_ERROR(kListingLog, {log::msg("Failed to read log file entry"), {"error", ec.message()}});
            break;
        }
        const std::string name = text::utf8_lossy(it->path().filename().string());
        if (auto start = parse_log_file_name(name)) stored.emplace_back(it->path(), *start);
    }
    // Each file is only registered: it is read when its log is streamed or searched.
    for (auto& [path, start] : stored) {
        auto adding = add_stored_log(self, instance, start, std::move(path));
        co_await std::move(adding);
    }
    co_return co_await read_logs_from_memory(self, instance, logs_path);
}

}  // namespace tarnel::launch
