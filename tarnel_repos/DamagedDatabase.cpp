#include "tarnel_repos/DamagedDatabase.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <span>
#include <vector>

#include "platform/Rename.hpp"
#include "tarnel_core/text/Capped.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_repos/sqlite/SqliteError.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::repos {
namespace {

namespace fs = std::filesystem;

// Every file SQLite keeps beside a database, moved before the database itself:
// one left behind would be read as part of the new file made in its place.
constexpr std::array<const char*, 3> kCompanions = {"-wal", "-shm", "-journal"};
constexpr std::array<const char*, 2> kWalAndIndex = {"-wal", "-shm"};
// The first line of each fault quick_check finds in the pages themselves;
// a value against its column's declaration is reported without it.
constexpr std::string_view kPageFault = "*** in database ";
// Names of one series tried before giving up: past that, something else is wrong.
constexpr int kMaxSeries = 1000;

// The header of a -wal as SQLite reads it (its recovery drops the file otherwise).
constexpr std::size_t kWalHeaderSize = 32;
constexpr std::uint32_t kWalMagic = 0x377f0682;  // the low bit tells the checksum's byte order
constexpr std::uint32_t kWalVersion = 3007000;

bool entry_exists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

std::string dated_name(const fs::path& db_file, std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    std::array<char, 32> buf{};
    const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%d_%H-%M-%S", &tm);
    return db_file.filename().string() + ".damaged-" + std::string(buf.data(), n);
}

std::uint32_t big_endian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t little_endian(const unsigned char* p) {
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Why SQLite would not read `header` as the start of a -wal.
std::optional<std::string> wal_header_fault(const std::array<unsigned char, kWalHeaderSize>& header) {
    const std::uint32_t magic = big_endian(&header[0]);
    if ((magic & ~std::uint32_t{1}) != kWalMagic) return "no write-ahead log header";
    const std::uint32_t page_size = big_endian(&header[8]);
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return "a bad page size";
    // The checksum of the first 24 bytes, read as words of the order the magic names.
    const bool big = (magic & 1) != 0;
    std::uint32_t s1 = 0, s2 = 0;
    for (std::size_t at = 0; at < 24; at += 8) {
        s1 += (big ? big_endian(&header[at]) : little_endian(&header[at])) + s2;
        s2 += (big ? big_endian(&header[at + 4]) : little_endian(&header[at + 4])) + s1;
    }
    if (s1 != big_endian(&header[24]) || s2 != big_endian(&header[28])) return "a bad header checksum";
    if (big_endian(&header[4]) != kWalVersion) return "an unknown write-ahead log version";
    return std::nullopt;
}

// Moves `suffixes` of `db_file` (and the file itself when `with_file`) to the
// name `aside` of the series. Nothing moved on failure; EEXIST when one of
// the targets is taken.
Result<void> move_set(const fs::path& db_file, const fs::path& aside, std::span<const char* const> suffixes,
                      bool with_file) {
    std::vector<std::pair<fs::path, fs::path>> moved;
    const auto undo = [&moved] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) (void)platform::rename_no_replace(it->second, it->first);
    };
    const auto move = [&](const fs::path& from, const fs::path& to) -> Result<void> {
        if (!entry_exists(from)) return ok();
        if (auto r = platform::rename_no_replace(from, to); !r.ok()) {
            undo();
            return std::move(r).error();
        }
        moved.emplace_back(from, to);
        return ok();
    };
    for (const char* suffix : suffixes) TRY(move(db_file.string() + suffix, aside.string() + suffix));
    if (with_file) TRY(move(db_file, aside));
    return ok();
}

bool is_taken(const Error& e) {
    const auto* io = e.find<rt_path::IoError>();
    return io && io->code() == std::errc::file_exists;
}

}  // namespace

std::optional<std::string> not_a_regular_file(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return std::nullopt;
        return kind_of(st.st_mode);
    }
    const int followed = errno;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // nothing there, or left to the opening
    if (S_ISLNK(st.st_mode) && (followed == ENOENT || followed == ELOOP || followed == ENOTDIR))
        return "a link to nothing";
    return std::nullopt;
}

std::optional<std::string> unreadable_wal(const fs::path& db_file) {
    const fs::path wal = db_file.string() + "-wal";
    if (auto kind = not_a_regular_file(wal)) return "it is " + *kind;
    rt_path::Fd fd(::open(wal.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return std::nullopt;  // missing, or left to SQLite's own opening
    std::array<unsigned char, kWalHeaderSize> header{};
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::read(fd.get(), header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;  // an I/O error is no damage
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) return std::nullopt;
    if (got < header.size()) return "it is shorter than a write-ahead log header";
    if (auto fault = wal_header_fault(header)) return "it has " + *fault;
    return std::nullopt;
}

bool is_damage(const Error& e) {
    const auto* sqlite = e.find<SqliteError>();
    return sqlite && ((sqlite->code() & 0xff) == SQLITE_NOTADB || (sqlite->code() & 0xff) == SQLITE_CORRUPT);
}

std::optional<std::string> damage_of(Connection& conn) {
    // One fault is enough; the pages are checked before the rows' values.
    auto rows = conn.query("PRAGMA quick_check(1)");
    if (!rows.ok()) {
        if (is_damage(rows.error())) return rows.error().display();
        return std::nullopt;
    }
    for (const auto& row : *rows) {
        const auto* text = row.empty() ? nullptr : std::get_if<std::string>(&row.front());
        if (!text || !text->starts_with(kPageFault)) continue;
        const auto line = text->find('\n');
        return text::capped(line == std::string::npos ? *text : text->substr(line + 1));
    }
    return std::nullopt;
}

Result<fs::path> set_aside(const fs::path& db_file, SetAside what, std::chrono::system_clock::time_point now) {
    const bool whole = what == SetAside::Whole;
    const std::span<const char* const> suffixes =
        whole ? std::span<const char* const>(kCompanions) : std::span<const char* const>(kWalAndIndex);
    const std::string base = dated_name(db_file, now);
    for (int n = 1; n <= kMaxSeries; ++n) {
        const fs::path aside = db_file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        // A name of the series is free only when the file and every companion are.
        bool taken = entry_exists(aside);
        for (const char* suffix : kCompanions) taken = taken || entry_exists(aside.string() + suffix);
        if (taken) continue;
        auto moved = move_set(db_file, aside, suffixes, whole);
        if (moved.ok()) return whole ? aside : fs::path(aside.string() + "-wal");
        if (!is_taken(moved.error()))
            return std::move(moved).error().context("Failed to move " + db_file.string() + " aside as " + aside.string());
    }
    return Error::msg("Failed to find a free name to move " + db_file.string() + " aside");
}

}  // namespace tarnel::repos
