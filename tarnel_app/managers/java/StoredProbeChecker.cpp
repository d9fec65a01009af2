#include "tarnel_app/managers/java/StoredProbeChecker.hpp"

#include <sys/stat.h>

#include <optional>

#include <nlohmann/json.hpp>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/FileSync.hpp"

namespace tarnel::java {
namespace fs = std::filesystem;
namespace dj = domain::java;
using json = nlohmann::json;

namespace {

constexpr std::string_view kStoredProbesLog = "tarnel_app::managers::java::stored_probes";
constexpr int kFormat = 1;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<StoredProbeChecker::FileId> file_id(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return StoredProbeChecker::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                      static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                                      nanoseconds(st.st_ctim)};
}

// The component as stored, when it reads back as exactly itself.
std::optional<json> to_json(const StoredProbeChecker::FileId& id, const JavaComponent& c) {
    const std::string version = c.version.to_string();
    auto again = dj::JavaVersion::try_from(version);
    if (!again.ok() || !(*again == c.version)) return std::nullopt;
    return json{{"dev", id.dev},         {"ino", id.ino},
                {"size", id.size},       {"mtime_ns", id.mtime_ns},
                {"ctime_ns", id.ctime_ns}, {"version", version},
                {"arch", dj::to_str(c.arch)}, {"os", dj::to_str(c.os)},
                {"vendor", c.vendor}};
}

Result<std::pair<StoredProbeChecker::FileId, JavaComponent>> from_json(const json& j) {
    try {
        StoredProbeChecker::FileId id{j.at("dev").get<std::uint64_t>(), j.at("ino").get<std::uint64_t>(),
                                      j.at("size").get<std::int64_t>(), j.at("mtime_ns").get<std::int64_t>(),
                                      j.at("ctime_ns").get<std::int64_t>()};
        JavaComponent c;
        c.version = TRY(dj::JavaVersion::try_from(j.at("version").get<std::string>()));
        c.arch = TRY(dj::arch_try_from(j.at("arch").get<std::string>()));
        c.os = TRY(dj::os_try_from(j.at("os").get<std::string>()));
        c.vendor = j.at("vendor").get<std::string>();
        return std::make_pair(id, std::move(c));
    } catch (const json::exception& e) {
        return Error::msg(e.what());
    }
}

}  // namespace

StoredProbeChecker::StoredProbeChecker(std::shared_ptr<const JavaChecker> probe, fs::path file)
    : probe_(std::move(probe)), file_(std::move(file)) {
    auto bytes = rt_path::read_regular_file(file_);
    if (!bytes.ok()) return;
    const json doc = json::parse(*bytes, nullptr, false);
    if (!doc.is_object() || doc.value("format", 0) != kFormat || !doc.contains("probes") || !doc["probes"].is_object()) {
        TLOG_DEBUG(kStoredProbesLog, "Ignoring the stored Java probes at {}", file_.string());
        return;
    }
    for (const auto& [path, value] : doc["probes"].items()) {
        auto entry = from_json(value);
        if (!entry.ok()) continue;
        entries_[path] = Entry{entry->first, std::move(entry->second)};
    }
}

rt::Task<Result<JavaComponent>> StoredProbeChecker::get_bin_info(fs::path java_bin_path, JavaComponentType type) const {
    const std::string text = text::utf8_lossy(java_bin_path.native());
    if (text == "java") {
        auto probing = probe_->get_bin_info(std::move(java_bin_path), type);
        co_return co_await std::move(probing);
    }

    const auto id = file_id(java_bin_path);
    if (id) {
        std::lock_guard lock(mutex_);
        asked_.insert(text);
        if (auto it = entries_.find(text); it != entries_.end() && it->second.id == *id) {
            JavaComponent c = it->second.component;
            c.path = text;
            c.type = type;
            TLOG_TRACE(kStoredProbesLog, "Reusing the probe of the unchanged {}", text);
            co_return c;
        }
    }

    auto probing = probe_->get_bin_info(std::move(java_bin_path), type);
    auto probe = co_await std::move(probing);
    std::lock_guard lock(mutex_);
    asked_.insert(text);
    // Kept under the identity read before the probe: a binary replaced meanwhile is probed again next time.
    if (probe.ok() && id) {
        entries_[text] = Entry{*id, *probe};
        changed_ = true;
    } else if (entries_.erase(text) > 0) {
        changed_ = true;
    }
    co_return probe;
}

Result<void> StoredProbeChecker::save() const {
    json probes = json::object();
    {
        std::lock_guard lock(mutex_);
        bool dropped = false;
        for (const auto& [path, entry] : entries_) {
            if (!asked_.contains(path)) {
                dropped = true;
                continue;
            }
            if (auto value = to_json(entry.id, entry.component)) probes[path] = std::move(*value);
        }
        if (!changed_ && !dropped) return ok();
    }
    const json doc = {{"format", kFormat}, {"probes", std::move(probes)}};
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = rt_path::write_atomic_blocking(file_, doc.dump());
    if (!written.ok()) return std::move(written).error();
    std::lock_guard lock(mutex_);
    changed_ = false;
    return ok();
}

}  // namespace tarnel::java
