/*
 * Probes Java binaries and turns the results into rows of the database, in one pass per row type,
 * then hands rows that work to the system profiles. The three scans share a shape: they collect
 * paths, let probe_all run the checker on them, and walk the results by index, so result i must
 * belong to path i. Whether a profile uses a row decides, in the local and managed passes, if a
 * failing row is kept as invalid or deleted. sync_system_java_profiles probes nothing and sees
 * just the rows the scans left behind, so it belongs after them.
 */
#include "tarnel_app/managers/java/ScanAndSync.hpp"

#include <algorithm>
#include <chrono>

#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::java {
namespace fs = std::filesystem;
namespace dj = domain::java;
namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;

namespace {

constexpr std::string_view kScanAndSyncLog = "tarnel_app::managers::java::scan_and_sync";
using Clock = std::chrono::steady_clock;

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

log::Span pass_span(std::string_view name) { return log::Span(kScanAndSyncLog, name, {}, log::Level::Trace); }

// A row that failed its probe or vanished: kept invalid while a profile uses
// it (so the profile keeps its assignment), deleted otherwise.
rt::Task<Result<void>> settle_missing(repos::DbClient db, std::string path, bool used) {
    if (used) co_return co_await update_java_component_in_db_to_invalid(db, std::move(path));
    co_return co_await delete_java_by_path(db, std::move(path));
}

// Probes run a few at a time (each starts a virtual machine).
constexpr std::size_t kProbesAtOnce = 4;

// The path is taken by value and lives in this coroutine, but checker and span are references that
// must stay alive until the task has finished.
rt::Task<Result<JavaComponent>> timed_probe(const JavaChecker& checker, fs::path binary, JavaComponentType type,
                                            const log::Span& span) {
    const auto start = Clock::now();
    // Made before the path is moved into the probe, since the log line below still needs it.
    const std::string text = path_text(binary);
    auto probing = checker.get_bin_info(std::move(binary), type);
    auto probe = co_await std::move(probing);
    if (type == JavaComponentType::Local) {
        auto g = span.enter();
        TLOG_DEBUG(kScanAndSyncLog, "[startup-timing] probed java {} in {}s", text, log::seconds_since(start));
    }
    co_return probe;
}

// The results in the order of `binaries`.
rt::Task<std::vector<Result<JavaComponent>>> probe_all(const JavaChecker& checker, const std::vector<fs::path>& binaries,
                                                       JavaComponentType type, const log::Span& span) {
    // A failed probe fills its slot with an error instead of ending the batch, so callers can pair
    // results and paths by index.
    std::vector<rt::Task<Result<JavaComponent>>> probes;
    probes.reserve(binaries.size());
    for (const auto& b : binaries) probes.push_back(timed_probe(checker, b, type, span));
    auto running = rt::run_at_most(kProbesAtOnce, std::move(probes));
    co_return co_await std::move(running);
}

// Each binary once, however many discovered paths lead to it: the resolved
// paths in discovery order. Logged in `span` when given.
std::vector<fs::path> unique_binaries(const std::vector<fs::path>& discovered, const log::Span* span) {
    std::vector<fs::path> out;
    for (const auto& path : discovered) {
        std::error_code ec;
        // Follows links and needs the file to exist: if /usr/bin/java links to /opt/jdk/bin/java
        // and both are discovered, the list gets /opt/jdk/bin/java once. A path that does not
        // resolve stays in as discovered, so that its probe can fail and settle a row it may have.
        fs::path resolved = fs::canonical(path, ec);
        if (span) {
            auto g = span->enter();
            TLOG_TRACE(kScanAndSyncLog, "Analyzing local java: {}", text::debug_quote(path_text(path)));
            if (ec) TLOG_WARN(kScanAndSyncLog, "Error resolving canonical java path: {}", rt_path::IoError(ec).display());
        }
        if (ec) resolved = path;
        // One row per path text: paths that read alike are one binary here.
        const std::string text = path_text(resolved);
        if (std::any_of(out.begin(), out.end(), [&](const fs::path& p) { return path_text(p) == text; })) continue;
        out.push_back(std::move(resolved));
    }
    return out;
}

// Entry i is the path of rows[i]; the custom and managed passes rely on that to match probes to
// rows.
std::vector<fs::path> row_paths(const std::vector<JavaRow>& rows) {
    std::vector<fs::path> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.emplace_back(row.path);
    return out;
}

}  // namespace

rt::Task<Result<void>> scan_and_sync_local(repos::DbClient db, const Discovery& discovery, const JavaChecker& checker) {
    const auto span = pass_span("scan_and_sync_local");
    const auto start = Clock::now();
    const std::vector<fs::path> paths = co_await discovery.find_java_paths();
    {
        auto g = span.enter();
        TLOG_DEBUG(kScanAndSyncLog, "[startup-timing] discovery.find_java_paths found {} candidate(s) in {}s", paths.size(),
                   log::seconds_since(start));
    }
    // Read once before any write, so both loops judge use by the same set of profiles.
    CO_TRY(auto profiles, co_await read_profiles_with_java(db));

    const std::vector<fs::path> binaries = unique_binaries(paths, &span);
    auto probing = probe_all(checker, binaries, JavaComponentType::Local, span);
    std::vector<Result<JavaComponent>> probes = co_await std::move(probing);

    for (size_t i = 0; i < binaries.size(); ++i) {
        const std::string text = path_text(binaries[i]);
        auto& probe = probes[i];
        CO_TRY(auto row, co_await get_java_component_from_db(db, text));
        if (row) {
            // Managed and custom rows belong to their own passes.
            auto type = dj::component_type_try_from(row->type);
            // A row whose type text does not read is left alone too, and the probe result for this
            // path is dropped.
            if (!type.ok() || *type != JavaComponentType::Local) continue;
        }
        const bool used = is_used_by_profile(profiles, text);
        if (probe.ok()) {
            {
                auto g = span.enter();
                TLOG_TRACE(kScanAndSyncLog, "Java is valid: {}", probe->debug());
            }
            CO_TRY_VOID(co_await upsert_java_component_to_db(db, std::move(probe).value()));
        } else {
            {
                auto g = span.enter();
                TLOG_TRACE(kScanAndSyncLog, "Java is invalid due to: {}", probe.error().debug());
            }
            // A failing binary without a row needs nothing settled, so broken candidates do not
            // enter the table.
            if (row) CO_TRY_VOID(co_await settle_missing(db, text, used));
        }
    }

    CO_TRY(auto locals, co_await read_javas(db, std::string("local")));
    for (size_t i = 0; i < locals.size(); ++i) {
        const JavaRow& row = locals[i];
        {
            auto g = span.enter();
            TLOG_TRACE(kScanAndSyncLog, "Checking if java {} has been scanned", row.path);
        }
        const bool scanned =
            std::any_of(paths.begin(), paths.end(), [&](const fs::path& p) { return path_text(p) == row.path; });
        if (scanned) continue;
        CO_TRY_VOID(co_await settle_missing(db, row.path, is_used_by_profile(profiles, row.path)));
    }
    co_return ok();
}

// Uses the same discovery and the same resolving of links as the local pass, so a checker that
// keeps results by path text is asked for the texts that pass will ask for again.
rt::Task<void> probe_local_ahead(std::shared_ptr<const Discovery> discovery, std::shared_ptr<const JavaChecker> checker) {
    const std::vector<fs::path> paths = co_await discovery->find_java_paths();
    const std::vector<fs::path> binaries = unique_binaries(paths, nullptr);
    // A named span, because the tasks refer to it until they end; a temporary in the call would be
    // gone before the co_await.
    const log::Span quiet;
    auto probing = probe_all(*checker, binaries, JavaComponentType::Local, quiet);
    (void)co_await std::move(probing);
}

// Takes its paths from the table alone, without discovery. Nothing is deleted here, so a custom
// Java that stops working stays listed as invalid and can recover in a later pass.
rt::Task<Result<void>> scan_and_sync_custom(repos::DbClient db, const JavaChecker& checker) {
    const auto span = pass_span("scan_and_sync_custom");
    CO_TRY(auto rows, co_await read_javas(db, std::string("custom")));
    const std::vector<fs::path> paths = row_paths(rows);
    auto probing = probe_all(checker, paths, JavaComponentType::Custom, span);
    std::vector<Result<JavaComponent>> probes = co_await std::move(probing);
    for (size_t i = 0; i < rows.size(); ++i) {
        const JavaRow& row = rows[i];
        auto& probe = probes[i];
        // A failure marks the row invalid even if it already was. A passing row that is valid and
        // readable gets no statement, and its probe result is dropped.
        if (!probe.ok()) {
            CO_TRY_VOID(co_await update_java_component_in_db_to_invalid(db, row.path));
        } else if (!row.is_valid || !component_from_row(row).ok()) {
            // It works again (or its row was repaired): up to date and valid, like a managed one.
            CO_TRY_VOID(co_await upsert_java_component_to_db(db, std::move(probe).value()));
        }
    }
    co_return ok();
}

// Works in two steps: first the known managed rows are probed and settled, then the binaries that
// discovery finds without a row are probed and added.
rt::Task<Result<void>> scan_and_sync_managed(repos::DbClient db, const Discovery& discovery,
                                             const JavaChecker& checker) {
    const auto span = pass_span("scan_and_sync_managed");
    CO_TRY(auto rows, co_await read_javas(db, std::string("managed")));
    CO_TRY(auto profiles, co_await read_profiles_with_java(db));

    const std::vector<fs::path> paths = row_paths(rows);
    auto probing = probe_all(checker, paths, JavaComponentType::Managed, span);
    std::vector<Result<JavaComponent>> probes = co_await std::move(probing);
    for (size_t i = 0; i < rows.size(); ++i) {
        const JavaRow& row = rows[i];
        auto& probe = probes[i];
        const bool used = is_used_by_profile(profiles, row.path);
        {
            auto g = span.enter();
            TLOG_INFO(kScanAndSyncLog, "java {} is used in profile: {}", row.path, used ? "true" : "false");
        }
        // An unused failing row is deleted; a used one is marked invalid, with no statement if it
        // already is.
        if (!probe.ok()) {
            if (!used) CO_TRY_VOID(co_await delete_java_by_path(db, row.path));
            else if (row.is_valid) CO_TRY_VOID(co_await update_java_component_in_db_to_invalid(db, row.path));
        } else if (!row.is_valid || !component_from_row(row).ok()) {
            CO_TRY_VOID(co_await upsert_java_component_to_db(db, std::move(probe).value()));
        }
    }

    const std::vector<fs::path> found = co_await discovery.find_managed_java_paths();
    std::vector<fs::path> unknown;
    for (size_t i = 0; i < found.size(); ++i) {
        const std::string text = path_text(found[i]);
        // Compares with the rows as read at the start, so a row deleted above still counts as
        // known and its binary is not probed twice in one pass; a later pass can pick it up as
        // new.
        const bool known =
            std::any_of(rows.begin(), rows.end(), [&](const JavaRow& row) { return row.path == text; });
        if (!known) unknown.push_back(found[i]);
    }
    auto probing_new = probe_all(checker, unknown, JavaComponentType::Managed, span);
    std::vector<Result<JavaComponent>> new_probes = co_await std::move(probing_new);
    for (size_t i = 0; i < new_probes.size(); ++i) {
        auto& probe = new_probes[i];
        // A new runtime that fails leaves no row, so the next pass finds it unknown and probes it
        // again.
        if (probe.ok()) CO_TRY_VOID(co_await upsert_java_component_to_db(db, std::move(probe).value()));
    }
    co_return ok();
}

rt::Task<Result<void>> sync_system_java_profiles(repos::DbClient db) {
    const auto span = pass_span("sync_system_java_profiles");
    // One list serves all profiles, so the same Java may be assigned to several of them.
    CO_TRY(auto javas, co_await read_javas(db));
    for (size_t i = 0; i < java::kAllSystemProfiles.size(); ++i) {
        const java::SystemJavaProfileName profile = java::kAllSystemProfiles[i];
        const std::string name = java::to_string(profile);
        {
            auto g = span.enter();
            TLOG_TRACE(kScanAndSyncLog, "Syncing system java profile: {}", name);
        }
        auto find = db.java_profile().find_unique(jp::name.equals(name));
        CO_TRY(auto row, co_await find.exec());
        // The profile rows must exist before this runs: one missing name ends the pass, and the
        // profiles after it stay as they were.
        if (!row) co_return Error::msg("Java system profile " + name + " not found in DB");
        // Any assignment counts, even one to a Java that is now invalid, so a choice already made
        // is not replaced here.
        if (row->java_id) {
            auto g = span.enter();
            TLOG_TRACE(kScanAndSyncLog, "Java system profile {} already has a java", name);
            continue;
        }
        for (size_t j = 0; j < javas.size(); ++j) {
            const JavaRow& java = javas[j];
            {
                auto g = span.enter();
                TLOG_TRACE(kScanAndSyncLog, "Checking java {}", java.path);
                if (!java.is_valid) TLOG_WARN(kScanAndSyncLog, "Java {} is invalid, skipping", java.path);
            }
            if (!java.is_valid) continue;
            // A row whose texts do not read is probed again by the next scan; until then it fits no profile.
            auto version = dj::JavaVersion::try_from(java.full_version);
            auto arch = dj::arch_try_from(java.arch);
            if (!version.ok() || !arch.ok()) continue;
            if (!java::is_java_version_compatible(profile, *version) || !dj::is_64_bit(*arch)) continue;
            {
                auto g = span.enter();
                TLOG_TRACE(kScanAndSyncLog, "Java {} is compatible with profile {}", java.path, name);
            }
            std::vector<jp::SetParam> assign = {jp::java.connect(jv::id.equals(java.id))};
            auto update = db.java_profile().update(jp::name.equals(name), std::move(assign));
            CO_TRY_VOID(co_await update.exec());
            // The first match wins; going on would let each later match overwrite the assignment.
            break;
        }
    }
    co_return ok();
}

}  // namespace tarnel::java
