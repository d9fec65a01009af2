/*
 * Puts a memory of earlier results in front of another checker. The constructor fills the entries
 * from the file, get_bin_info answers from them or asks the wrapped checker and updates them, and
 * save writes them back. The entries, the set of paths asked for and the changed flag sit behind
 * one lock, because probes may run side by side. Call save after the probes: loaded entries that
 * were not asked for by then are left out of the file.
 */
#include "tarnel_app/managers/java/StoredProbeChecker.hpp"

#include <sys/stat.h>

#include <optional>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RecordFile.hpp"

namespace tarnel::java {
namespace fs = std::filesystem;
namespace dj = domain::java;

namespace {

constexpr std::string_view kStoredProbesLog = "tarnel_app::managers::java::stored_probes";
// A file with another number is ignored as a whole, so changing this has each binary probed anew.
constexpr std::int64_t kFormat = 1;

// Keeps the part below a second, so two writes within one second can differ: 2 s and 5 ns give
// 2'000'000'005.
std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The change time also catches a file whose modification time was set back after a rewrite. Empty
// if stat fails; such a path is then probed without its result being kept.
std::optional<StoredProbeChecker::FileId> file_id(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return StoredProbeChecker::FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                      static_cast<std::int64_t>(st.st_size), nanoseconds(st.st_mtim),
                                      nanoseconds(st.st_ctim)};
}

// One probe as stored: the binary's identity and what the probe found.
struct StoredProbe {
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    std::string version, arch, os, vendor;
};
BOOST_DESCRIBE_STRUCT(StoredProbe, (), (dev, ino, size, mtime_ns, ctime_ns, version, arch, os, vendor))

// The file. Each probe is read on its own: a damaged one costs only itself.
struct StoredProbesFile {
    std::int64_t format = 0;
    std::map<std::string, Json> probes;
};
BOOST_DESCRIBE_STRUCT(StoredProbesFile, (), (format, probes))

// The component as stored, when it reads back as exactly itself.
std::optional<StoredProbe> to_stored(const StoredProbeChecker::FileId& id, const JavaComponent& c) {
    const std::string version = c.version.to_string();
    // A version whose text does not read back as equal is left out of the file and so probed again
    // after the next start.
    auto again = dj::JavaVersion::try_from(version);
    if (!again.ok() || !(*again == c.version)) return std::nullopt;
    return StoredProbe{id.dev,  id.ino,  id.size, id.mtime_ns, id.ctime_ns, version, std::string(dj::to_str(c.arch)),
                       std::string(dj::to_str(c.os)), c.vendor};
}

Result<std::pair<StoredProbeChecker::FileId, JavaComponent>> from_stored(const Json& value) {
    auto stored = serde::from_json<StoredProbe>(value);
    if (!stored.ok()) return std::move(stored).error();
    const StoredProbeChecker::FileId id{stored->dev, stored->ino, stored->size, stored->mtime_ns, stored->ctime_ns};
    // Path and type stay unset here; get_bin_info fills them in from each call.
    JavaComponent c;
    c.version = TRY(dj::JavaVersion::try_from(stored->version));
    c.arch = TRY(dj::arch_try_from(stored->arch));
    c.os = TRY(dj::os_try_from(stored->os));
    c.vendor = std::move(stored->vendor);
    return std::make_pair(id, std::move(c));
}

// Far more than the probes of every Java a machine holds.
constexpr std::size_t kMaxStoredProbesBytes = 16u << 20;

}  // namespace

StoredProbeChecker::StoredProbeChecker(std::shared_ptr<const JavaChecker> probe, fs::path file)
    : probe_(std::move(probe)), file_(std::move(file)) {
    // A damaged file is no cache: every binary is probed, and the file written anew.
    auto doc = rt_path::read_record<StoredProbesFile>(file_, kMaxStoredProbesBytes);
    if (!doc.ok() || doc->value.format != kFormat) {
        if (!doc.ok() && rt_path::record_absent(doc.error())) return;
        TLOG_WARN(kStoredProbesLog, "Ignoring the stored Java probes at {}: {}", file_.string(),
                  doc.ok() ? "format " + std::to_string(doc->value.format) : doc.error().display());
        stored_.lock()->changed = true;
        return;
    }
    auto stored = stored_.lock();
    if (!doc->damaged.empty()) {
        TLOG_WARN(kStoredProbesLog, "{}", rt_path::damage_report(file_, doc->damaged));
        stored->changed = true;
    }
    for (const auto& [path, value] : doc->value.probes) {
        auto entry = from_stored(value);
        if (!entry.ok()) {
            TLOG_DEBUG(kStoredProbesLog, "Ignoring the stored probe of {}: {}", path, entry.error().display());
            stored->changed = true;
            continue;
        }
        stored->entries[path] = Entry{entry->first, std::move(entry->second)};
    }
}

rt::Task<Result<JavaComponent>> StoredProbeChecker::get_bin_info(fs::path java_bin_path, JavaComponentType type) const {
    const std::string text = text::utf8_lossy(java_bin_path.native());
    // This text names no fixed file: stat would look for it in the working directory, so there is
    // no identity to compare.
    if (text == "java") {
        auto probing = probe_->get_bin_info(std::move(java_bin_path), type);
        co_return co_await std::move(probing);
    }

    const auto id = file_id(java_bin_path);
    if (id) {
        // The lock ends with this block, before the co_await on the wrapped checker, so a slow
        // probe does not hold up others.
        auto stored = stored_.lock();
        stored->asked.insert(text);
        if (auto it = stored->entries.find(text); it != stored->entries.end() && it->second.id == *id) {
            JavaComponent c = it->second.component;
            // The same binary may be asked for under another type than the one it was probed with.
            c.path = text;
            c.type = type;
            TLOG_TRACE(kStoredProbesLog, "Reusing the probe of the unchanged {}", text);
            co_return c;
        }
    }

    auto probing = probe_->get_bin_info(std::move(java_bin_path), type);
    auto probe = co_await std::move(probing);
    auto stored = stored_.lock();
    stored->asked.insert(text);
    // Kept under the identity read before the probe: a binary replaced meanwhile is probed again next time.
    if (probe.ok() && id) {
        stored->entries[text] = Entry{*id, *probe};
        stored->changed = true;
    } else if (stored->entries.erase(text) > 0) {
        // A failed probe, or a file without an identity, removes the older result; the flag is set
        // if there was one to remove.
        stored->changed = true;
    }
    co_return probe;
}

Result<void> StoredProbeChecker::save() const {
    StoredProbesFile doc{kFormat, {}};
    {
        auto stored = stored_.lock();
        bool dropped = false;
        for (const auto& [path, entry] : stored->entries) {
            if (!stored->asked.contains(path)) {
                dropped = true;
                continue;
            }
            if (auto stored = to_stored(entry.id, entry.component)) doc.probes[path] = serde::to_json(*stored);
        }
        // If the file held A and B and A alone was asked for, dropped is set and the file is
        // rewritten with A, though no probe ran.
        if (!stored->changed && !dropped) return ok();
    }
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    auto written = rt_path::write_atomic_blocking(file_, serde::to_string(doc));
    // A failed write does not clear changed, so a later save tries again.
    if (!written.ok()) return std::move(written).error();
    stored_.lock()->changed = false;
    return ok();
}

}  // namespace tarnel::java
