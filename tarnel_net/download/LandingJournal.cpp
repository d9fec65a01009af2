#include "tarnel_net/download/LandingJournal.hpp"

#include <atomic>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "platform/FileFlush.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace fs = std::filesystem;

namespace tarnel::net {
namespace {

constexpr std::string_view kSuffix = ".journal";
// A journal names a few thousand files; far more is not one of ours.
constexpr std::size_t kMaxJournalBytes = std::size_t{64} << 20;

// One line per file: "<algorithm or -> <hex or -> <size or -> <path length>:<path>".
// The path is counted, so that any byte may appear in it.
void append_entry(std::string& out, const Downloadable& file) {
    if (file.checksum) {
        out += digest::to_string(file.checksum->kind);
        out += ' ';
        out += file.checksum->hex;
    } else {
        out += "- -";
    }
    out += ' ';
    out += file.size ? std::to_string(*file.size) : "-";
    out += ' ';
    const std::string& path = file.path.native();
    out += std::to_string(path.size());
    out += ':';
    out += path;
    out += '\n';
}

struct Entry {
    std::optional<Checksum> checksum;
    fs::path path;
};

std::optional<digest::Algorithm> algorithm_named(std::string_view name) {
    for (auto a : {digest::Algorithm::Sha1, digest::Algorithm::Sha256, digest::Algorithm::Sha512, digest::Algorithm::Md5})
        if (digest::to_string(a) == name) return a;
    return std::nullopt;
}

// The next space-ended word of `rest`.
std::optional<std::string_view> word(std::string_view& rest) {
    const auto end = rest.find(' ');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view w = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return w;
}

// The entry at the start of `rest`, which then starts at the next one. None
// when the text is cut or malformed (a journal cut while it was written names
// files that never landed).
std::optional<Entry> next_entry(std::string_view& rest) {
    auto algorithm = word(rest);
    auto hex = word(rest);
    auto size = word(rest);
    if (!algorithm || !hex || !size) return std::nullopt;
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, length);
    if (ec != std::errc() || end != rest.data() + colon || rest.size() - colon - 1 < length + 1) return std::nullopt;
    Entry entry;
    entry.path = fs::path(std::string(rest.substr(colon + 1, length)));
    if (rest[colon + 1 + length] != '\n') return std::nullopt;
    rest.remove_prefix(colon + 2 + length);
    if (*algorithm != "-") {
        auto kind = algorithm_named(*algorithm);
        if (!kind) return std::nullopt;
        entry.checksum = Checksum{*kind, std::string(*hex)};
    }
    return entry;
}

// Whether the regular file at `path` holds what `entry` names. Nothing there,
// or something other than a regular file, is not ours to judge.
enum class Found { Matches, Differs, Absent };

Found check(const Entry& entry) {
    std::error_code ec;
    const auto status = fs::symlink_status(entry.path, ec);
    if (ec || status.type() != fs::file_type::regular) return Found::Absent;
    if (!entry.checksum) return Found::Differs;
    auto computed = hash_file(entry.path, entry.checksum->kind);
    return computed.ok() && entry.checksum->matches(*computed) ? Found::Matches : Found::Differs;
}

// Whether `path` names a place inside `root`, by its text: a damaged journal
// never has a file outside the runtime removed. A NUL would end the path the
// system reads before the part judged here (`/rt/../victim\0/../rt/x`).
bool inside(const fs::path& path, const fs::path& root) {
    if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
    const fs::path normal = path.lexically_normal();
    const fs::path relative = normal.lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// The files of one journal checked, and the journal removed; the number of
// files removed. A journal that cannot be read as one is passed over with a
// warning: an entry that is not a regular file stays (it is not ours to
// remove), a file too large to be a journal goes.
Result<std::size_t> recover_one(const fs::path& journal, const fs::path& root) {
    auto text = rt_path::read_regular_file(journal, kMaxJournalBytes, rt_path::FinalLink::Refuse);
    if (!text.ok()) {
        if (text.error().is<rt_path::NotRegularFileError>()) {
            TLOG_WARN("tarnel_net::download", "Passing over {}: {}", journal.string(), text.error().display());
            return 0;
        }
        if (!text.error().is<rt_path::FileTooLargeError>())
            return std::move(text).error().context("could not read the landing journal " + journal.string());
        TLOG_WARN("tarnel_net::download", "Removing {}: {}, no journal of this service", journal.string(),
                  text.error().display());
    }
    std::string_view rest = text.ok() ? std::string_view(*text) : std::string_view();
    std::size_t removed = 0;
    while (!rest.empty()) {
        auto entry = next_entry(rest);
        if (!entry) {
            TLOG_WARN("tarnel_net::download", "The landing journal {} ends in a cut or malformed entry", journal.string());
            break;
        }
        if (!inside(entry->path, root)) {
            TLOG_WARN("tarnel_net::download", "The landing journal {} names a file outside {}: passed over",
                      journal.string(), root.string());
            continue;
        }
        if (check(*entry) != Found::Differs) continue;
        if (auto gone = rt_path::remove_entry(entry->path); !gone.ok())
            return std::move(gone).error().context("could not remove " + entry->path.string());
        TLOG_WARN("tarnel_net::download", "{} may have lost its data before it reached the disk: removed",
                  entry->path.string());
        ++removed;
    }
    if (auto gone = rt_path::remove_entry(journal); !gone.ok())
        return std::move(gone).error().context("could not remove the landing journal " + journal.string());
    return removed;
}

}  // namespace

Result<std::shared_ptr<LandingJournal>> LandingJournal::open(const fs::path& dir, std::span<const Downloadable> files) {
    std::error_code ec;
    if (fs::create_directories(dir, ec)) TRY(rt_path::sync_dir(dir.parent_path()));
    if (ec) return Error(rt_path::IoError(ec)).context("could not create " + dir.string());
    std::string text;
    for (const Downloadable& file : files) append_entry(text, file);
    // Unique in this process; a journal of an earlier one was recovered at start-up.
    static std::atomic<std::uint64_t> counter{0};
    for (;;) {
        const fs::path path = dir / (std::to_string(::getpid()) + "-" + std::to_string(++counter) + std::string(kSuffix));
        auto written = rt_path::write_and_sync(path, text, rt_path::CreateMode::Exclusive);
        if (!written.ok()) {
            const auto* io = written.error().find<rt_path::IoError>();
            if (io && io->code() == std::errc::file_exists) continue;
            return std::move(written).error().context("could not write the landing journal " + path.string());
        }
        if (auto synced = rt_path::sync_dir(dir); !synced.ok()) {
            (void)rt_path::remove_entry(path);
            return std::move(synced).error().context("could not sync " + dir.string());
        }
        return std::shared_ptr<LandingJournal>(new LandingJournal(path));
    }
}

void LandingJournal::landed(std::span<const fs::path> paths) {
    std::lock_guard lock(mutex_);
    landed_.insert(landed_.end(), paths.begin(), paths.end());
}

Result<void> LandingJournal::flush() {
    std::vector<fs::path> paths;
    {
        std::lock_guard lock(mutex_);
        paths = std::exchange(landed_, {});
    }
    if (auto flushed = platform::flush_files(paths); !flushed.ok()) {
        // Flushed or not, they are named by the journal still.
        std::lock_guard lock(mutex_);
        landed_.insert(landed_.end(), paths.begin(), paths.end());
        return std::move(flushed).error().context("could not put the landed files on disk");
    }
    if (auto gone = rt_path::remove_entry(path_); !gone.ok())
        return std::move(gone).error().context("could not remove the landing journal " + path_.string());
    return ok();
}

Result<JournalRecovery> recover_landing_journals(const fs::path& dir, const fs::path& root) {
    JournalRecovery out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory) return out;
        return Error(rt_path::IoError(ec)).context("could not list " + dir.string());
    }
    std::vector<fs::path> journals;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Error(rt_path::IoError(ec)).context("could not list " + dir.string());
        if (it->path().native().ends_with(kSuffix)) journals.push_back(it->path());
    }
    // One journal that fails does not keep the others from being checked.
    std::optional<Error> failed;
    for (const fs::path& journal : journals) {
        auto removed = recover_one(journal, root);
        if (!removed.ok()) {
            if (!failed) failed = std::move(removed).error();
            continue;
        }
        ++out.journals;
        out.removed += *removed;
    }
    if (failed) return std::move(*failed);
    return out;
}

}  // namespace tarnel::net
