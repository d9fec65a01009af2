/*
 * Measures what the service keeps on disk and counts table rows, as best-effort figures: a file,
 * folder or query that fails adds 0 instead of failing the call. The folder totals share one
 * recursive walk, which takes a weight per file: its size for bytes, 1 for a count. The blocking
 * functions run on the calling thread; the coroutines hand them to `rt::spawn_blocking`, giving
 * each job its own copy of the path.
 */
#include "tarnel_app/managers/settings/Storage.hpp"

#include <limits>

#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStorageLog = "tarnel_app::managers::settings";

// Sums `weight(entry)` over the regular files below `dir`, descending into real folders only.
template <class Weight>
std::uint64_t walk(const fs::path& dir, const Weight& weight) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return 0;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code st_ec;
        // The status is that of the entry itself, so a link is neither a directory nor a regular
        // file here: it adds nothing, and a link back to a parent cannot make the recursion
        // endless.
        const auto status = it->symlink_status(st_ec);
        if (st_ec) continue;
        if (fs::is_directory(status)) total = saturating_add(total, walk(it->path(), weight));
        else if (fs::is_regular_file(status)) total = saturating_add(total, weight(*it));
    }
    return total;
}

// 0 when `dir` does not exist (links followed).
template <class Weight>
std::uint64_t measure(const fs::path& dir, const Weight& weight) {
    // Only the starting folder may be a link; a linked root is measured through its target, while
    // links below it are skipped by `walk`.
    std::error_code ec;
    (void)fs::status(dir, ec);
    return ec ? 0 : walk(dir, weight);
}

std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    // On failure `file_size` returns the largest value of its type, which would push a saturating
    // sum to its ceiling, so the error is tested first.
    return ec ? 0 : size;
}

// One column `n`: an optional 64-bit count.
struct CountRow {
    std::optional<std::int64_t> n;
    static Result<CountRow> from_record(const repos::Record& r) {
        // A missing column reads as an empty count, which `count_table` turns into 0; a value that
        // does not decode is an error.
        const repos::Value* v = r.get("n");
        if (!v) return CountRow{};
        auto n = repos::ValueCodec<std::optional<std::int64_t>>::decode(*v);
        if (!n.ok()) return std::move(n).error();
        return CountRow{*n};
    }
};

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    // Compares before adding, so the test itself cannot wrap: with b = 3 and a one below the
    // maximum, a exceeds maximum - 3 and the maximum is returned.
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t dir_size_blocking(const fs::path& dir) {
    return measure(dir, [](const fs::directory_entry& e) {
        std::error_code ec;
        auto size = e.file_size(ec);
        return ec ? std::uint64_t{0} : static_cast<std::uint64_t>(size);
    });
}

std::uint64_t count_files_blocking(const fs::path& dir) {
    return measure(dir, [](const fs::directory_entry&) { return std::uint64_t{1}; });
}

rt::Task<std::uint64_t> count_files(fs::path dir) {
    try {
        // Named: GCC 12 destroys closure temporaries of a co_await expression twice.
        auto job = [d = std::move(dir)] { return count_files_blocking(d); };
        co_return co_await rt::spawn_blocking(std::move(job));
    } catch (const std::exception&) {
        co_return 0;
    }
}

rt::Task<std::uint64_t> count_table(const repos::DbClient& db, std::string table) {
    auto query = db._raw_query_as<CountRow>("SELECT COUNT(*) AS n FROM " + table);
    auto rows = co_await std::move(query);
    if (!rows.ok()) {
        TLOG_WARN(kStorageLog, "Failed to count `{}`: {}", table, rows.error().display());
        co_return 0;
    }
    // Negative counts stop here, since the cast below would turn -1 into the largest unsigned
    // value.
    if (rows->empty() || !rows->front().n || *rows->front().n <= 0) co_return 0;
    co_return static_cast<std::uint64_t>(*rows->front().n);
}

rt::Task<std::uint64_t> get_db_size(ManagerRef<SettingsManager> self) {
    std::uint64_t total = 0;
    for (const char* name : {"vxl_conf.db", "vxl_conf.db-wal"}) {
        // Caught per file, so that a failed job for one still leaves the other's size in the
        // total.
        try {
            auto job = [p = self->runtime_path() / name] { return file_size_or_zero(p); };
            total += co_await rt::spawn_blocking(std::move(job));
        } catch (const std::exception&) {
        }
    }
    co_return total;
}

rt::Task<CacheSizes> get_cache_sizes(ManagerRef<SettingsManager> self) {
    auto job = [root = self->runtime_path()] {
        std::uint64_t own = file_size_or_zero(root / "vxl_conf.db");
        own = saturating_add(own, file_size_or_zero(root / "vxl_conf.db-wal"));
        own = saturating_add(own, dir_size_blocking(root / "temp"));
        own = saturating_add(own, dir_size_blocking(root / "__vxl_logs__"));
        std::uint64_t game = dir_size_blocking(root / "assets");
        game = saturating_add(game, dir_size_blocking(root / "libraries"));
        game = saturating_add(game, dir_size_blocking(root / "natives"));
        // A double holds whole numbers exactly up to 2^53 bytes, about 9 PB; larger totals would
        // be rounded.
        return CacheSizes{static_cast<double>(own), static_cast<double>(game)};
    };
    try {
        co_return co_await rt::spawn_blocking(std::move(job));
    } catch (const std::exception&) {
        co_return CacheSizes{};
    }
}

}  // namespace tarnel::settings
