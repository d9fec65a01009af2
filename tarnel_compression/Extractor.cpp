/*
 * Unpacks an archive beneath a destination folder and takes its changes back, as far as it can,
 * when any step fails. `extract_archive` sets a byte budget, checks a zip's listing against it and
 * then runs one `Extraction`. That object takes entries in order, checks each name, opens the
 * parent folder through `root_` and creates the last component relative to that descriptor. Each
 * change is noted in `changes_`, which `undo` walks backwards. Files that get replaced wait in a
 * folder of their own until all entries and links have passed.
 */
#include "tarnel_compression/Extractor.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/TempEntry.hpp"

namespace tarnel::compression {

namespace fs = std::filesystem;
using rt_path::Fd;
using rt_path::LinkEnd;
using rt_path::RootDir;

namespace {

Error os_error(int code, std::string context) {
    return rt_path::io_error(std::error_code(code, std::system_category()), std::move(context));
}

enum class There { Nothing, Folder, Other };

// Looks at the name itself and does not follow a link. Any failure counts as Nothing; the creating
// call that follows then reports the real error.
There what_is_there(int dirfd, const std::string& name) {
    struct stat st{};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return There::Nothing;
    return S_ISDIR(st.st_mode) ? There::Folder : There::Other;
}

// One change beneath the destination, undone in reverse order when the
// extraction does not complete.
struct Change {
    // Replacing a file takes two changes: the old one MovedAside, then the new one Made.
    enum class Kind { Made, MovedAside };
    Kind kind;
    fs::path rel;
    bool folder = false;  // Made: a folder
    std::string aside;    // MovedAside: its name in the aside folder
};

// Serves one extraction: `run` uses up the reader and is called once. The two callbacks are held
// by reference and must outlive it.
class Extraction {
public:
    Extraction(ArchiveReader reader, fs::path dest, std::uint64_t budget, std::uint64_t max_entries,
               const AfterEntry& after_entry, const PlaceEntry& place)
        : reader_(std::move(reader)),
          dest_(std::move(dest)),
          budget_(budget),
          max_entries_(max_entries),
          after_entry_(after_entry),
          place_(place) {}

    Result<ExtractStats> run() {
        Result<void> done = extract_all();
        // Links are checked again only after the last entry, when the tree has its final shape.
        if (done) done = check_links();
        if (!done) {
            undo();
            return std::move(done).error();
        }
        // Not before the link check has passed, because `undo` would still need the replaced
        // files.
        aside_.reset();  // what the archive replaced goes now
        return stats_;
    }

private:
    static ArchiveError refuse(const ArchiveEntry& e, std::string why) {
        return ArchiveError(ArchiveErrorKind::UnsafeEntry, std::move(why), e.name);
    }

    Result<void> extract_all() {
        TRY(make_destination());
        // The destination must exist before it can be opened; later work starts from this
        // descriptor.
        root_.emplace(TRY(RootDir::open(dest_)));
        for (;;) {
            std::optional<ArchiveEntry> entry = TRY(reader_.next());
            if (!entry) return ok();
            // Counts entries before `place_` sees them, so those it skips count as well. With a
            // maximum of 2, the third entry fails before anything of it is written.
            if (++stats_.entries > max_entries_)
                return ArchiveError(ArchiveErrorKind::TooLarge,
                                    "more than " + std::to_string(max_entries_) + " entries", entry->name);
            std::optional<std::string> placed;
            if (place_) {
                placed = TRY(place_(*entry));
                // No name from `place_` means that the entry is left out; its data is skipped by
                // the following `next`.
                if (!placed) continue;
            }
            TRY(extract(*entry, placed ? *placed : entry->name));
            // Receives a count from 0 of the entries handled before this one. Entries skipped by
            // `place_` are not counted, while those that `extract` passes over without writing
            // are. An error from the callback undoes the extraction.
            if (after_entry_) TRY(after_entry_(extracted_));
            ++extracted_;
        }
    }

    // Makes the missing folders down to the destination, noting each.
    Result<void> make_destination() {
        std::vector<fs::path> missing;
        // Climbs until something exists. For "/a/b/c" with only "/a" there, `missing` holds
        // "/a/b/c" and "/a/b", and the loop below makes them from the back, parent first. A
        // relative path ends at the empty path, an absolute one at the root, which is its own
        // parent.
        for (fs::path at = dest_; !at.empty(); at = at.parent_path()) {
            struct stat st{};
            if (::stat(at.c_str(), &st) == 0) break;
            missing.push_back(at);
            if (at == at.parent_path()) break;
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (::mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
                return Error(rt_path::last_os_error()).context("could not create " + it->string());
            made_above_.push_back(*it);
        }
        return ok();
    }

    // Extracts `e` to `name` beneath the destination; errors name the entry as archived.
    Result<void> extract(const ArchiveEntry& e, std::string_view name) {
        // A name chosen by `place_` goes through the same check as one from the archive.
        auto checked = safe_relative_path(name);
        if (auto* why = std::get_if<std::string>(&checked)) return refuse(e, *why);
        const fs::path rel = std::get<fs::path>(checked);
        if (e.type == EntryType::Hardlink) return refuse(e, "hard links are not extracted");
        if (rel.empty()) return ok();  // the destination itself
        if (e.type == EntryType::Other) return ok();  // devices, pipes and the like are left out
        // Spares the writing when the declared size already breaks the bound: with 60 bytes
        // written and a budget of 100, an entry of 50 is refused and one of 40 passes. `copy_data`
        // still counts the real bytes.
        if (e.type == EntryType::File && e.size && stats_.bytes + *e.size > budget_)
            return ArchiveError(ArchiveErrorKind::TooLarge,
                                "its declared size of " + std::to_string(*e.size) + " bytes passes the bound of " +
                                    std::to_string(budget_) + " bytes",
                                e.name);

        // Folders an entry merely implies must be noted too, or `undo` would leave them behind.
        // They are noted parent first, so the backward walk removes the child first.
        const std::function<void(const fs::path&)> made = [this](const fs::path& p) {
            changes_.push_back(Change{Change::Kind::Made, p, true, {}});
        };
        auto parent = root_->open_dir(rel.parent_path(), &made);
        if (!parent.fd) {
            // `open_dir` follows no links, so ELOOP means that a link stands where a parent folder
            // should be, whether from the archive or there before.
            if (parent.error == ELOOP) return refuse(e, "it would be written through a symbolic link");
            return os_error(parent.error, "could not create " + (dest_ / rel.parent_path()).string());
        }
        switch (e.type) {
            case EntryType::Directory: return make_dir(parent.fd.get(), rel);
            case EntryType::Symlink: return make_symlink(e, parent.fd.get(), rel);
            default: return write_file(e, parent.fd.get(), rel);
        }
    }

    // A later entry replaces an earlier file or link of the same name; the
    // replaced one waits in the aside folder until the end.
    Result<void> move_aside(int dirfd, const fs::path& rel) {
        // Made on the first replacement only, and beside the destination rather than in it. It is
        // near because renameat cannot move a file to another filesystem.
        if (!aside_) {
            std::string name = dest_.string() + ".__vxl_replaced~XXXXXX";
            if (!::mkdtemp(name.data())) return Error(rt_path::last_os_error()).context("could not create " + name);
            aside_.emplace(name, rt_path::TempKind::Dir);
            aside_fd_ = Fd(::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!aside_fd_) return Error(rt_path::last_os_error()).context("could not open " + name);
        }
        // `changes_` only grows and each move adds to it, so its size is a name not used before,
        // even when the same path is replaced twice.
        std::string aside = std::to_string(changes_.size());
        if (::renameat(dirfd, rel.filename().c_str(), aside_fd_.get(), aside.c_str()) != 0)
            return Error(rt_path::last_os_error()).context("could not replace " + (dest_ / rel).string());
        // Noted only once the rename has worked, so `undo` never puts back what did not move.
        changes_.push_back(Change{Change::Kind::MovedAside, rel, false, std::move(aside)});
        return ok();
    }

    Result<void> make_dir(int dirfd, const fs::path& rel) {
        const std::string name = rel.filename().string();
        const There there = what_is_there(dirfd, name);
        // An existing folder is kept with its contents and not noted, so `undo` leaves it alone.
        if (there == There::Folder) return ok();
        if (there == There::Other) TRY(move_aside(dirfd, rel));
        if (::mkdirat(dirfd, name.c_str(), 0777) != 0)
            return Error(rt_path::last_os_error()).context("could not create " + (dest_ / rel).string());
        changes_.push_back(Change{Change::Kind::Made, rel, true, {}});
        return ok();
    }

    Result<void> make_symlink(const ArchiveEntry& e, int dirfd, const fs::path& rel) {
        // The text is judged first, before anything is touched; `check_link` below then follows
        // the links that are really on disk.
        if (!link_stays_inside(rel, e.link_target)) return refuse(e, "the link points outside the destination");
        const std::string name = rel.filename().string();
        const There there = what_is_there(dirfd, name);
        // A folder is not replaced by a link, as its contents would have to go with it.
        if (there == There::Folder) return os_error(EEXIST, "could not create the link " + (dest_ / rel).string());
        if (there == There::Other) TRY(move_aside(dirfd, rel));
        if (::symlinkat(e.link_target.c_str(), dirfd, name.c_str()) != 0)
            return Error(rt_path::last_os_error()).context("could not create the link " + (dest_ / rel).string());
        // Noted before the check, so that a link refused by it is removed again by `undo`.
        changes_.push_back(Change{Change::Kind::Made, rel, false, {}});
        links_.emplace_back(e.name, rel);
        return check_link(e.name, rel, e.link_target);
    }

    Result<void> check_link(const std::string& entry, const fs::path& rel, std::string_view target) const {
        // `link_end` takes the target as text, so the same test serves a new link and one read
        // back from disk.
        switch (root_->link_end(rel, target)) {
            case LinkEnd::Inside: return ok();
            case LinkEnd::Outside:
                return ArchiveError(ArchiveErrorKind::UnsafeEntry, "the link leads outside the destination", entry);
            case LinkEnd::Loop:
                return ArchiveError(ArchiveErrorKind::UnsafeEntry, "the link leads through too many links", entry);
        }
        return ok();
    }

    // A later entry can change where an earlier link leads (a link it goes
    // through, made after it): every link is checked again at the end.
    Result<void> check_links() const {
        for (const auto& [entry, rel] : links_) {
            auto parent = root_->open_dir(rel.parent_path());
            // The parent was replaced by a later entry, so this link can no longer be reached at
            // its path.
            if (!parent.fd) continue;
            // Read from disk rather than remembered, since a later entry may have put another link
            // at the same path.
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(parent.fd.get(), rel.filename().c_str(), target.data(), target.size());
            if (n < 0) continue;  // replaced by a later entry
            target.resize(static_cast<std::size_t>(n));
            TRY(check_link(entry, rel, target));
        }
        return ok();
    }

    Result<void> write_file(const ArchiveEntry& e, int dirfd, const fs::path& rel) {
        const std::string name = rel.filename().string();
        const fs::path out = dest_ / rel;
        const There there = what_is_there(dirfd, name);
        if (there == There::Folder) return os_error(EISDIR, "could not create " + out.string());
        if (there == There::Other) TRY(move_aside(dirfd, rel));
        // Keeps only the permission bits: 04755 becomes 0755, without set-user-ID. The owner's
        // read and write bits are added below, so 0444 is created as 0644, before the umask
        // applies.
        const mode_t mode = e.mode ? static_cast<mode_t>(*e.mode & 0777) : 0666;
        // O_EXCL makes the call fail when something has taken the name since the look above,
        // instead of writing into it or through a link.
        Fd fd(::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode | 0600));
        if (!fd) return Error(rt_path::last_os_error()).context("could not create " + out.string());
        // Noted before the data is copied, so that a half-written file is removed as well.
        changes_.push_back(Change{Change::Kind::Made, rel, false, {}});
        TRY(copy_data(e, fd.get()));
        // Some filesystems report a failed write only on close, so its result counts as part of
        // the writing.
        if (auto closed = fd.close(); !closed) return std::move(closed).error().context("could not write " + out.string());
        return ok();
    }

    Result<void> copy_data(const ArchiveEntry& e, int fd) {
        std::string buffer(1 << 16, '\0');
        for (;;) {
            std::size_t n = TRY(reader_.read(buffer.data(), buffer.size()));
            if (n == 0) return ok();
            // Counts what really comes out, as a declared size may be absent or wrong. The total
            // covers the whole archive and is checked before the write, so no byte past the budget
            // reaches the disk.
            stats_.bytes += n;
            if (stats_.bytes > budget_)
                return ArchiveError(ArchiveErrorKind::TooLarge,
                                    "the archive expands past the bound of " + std::to_string(budget_) + " bytes",
                                    e.name);
            if (auto written = rt_path::write_all(fd, std::string_view(buffer.data(), n)); !written.ok())
                return std::move(written).error().context("could not write " + e.name);
        }
    }

    // Best effort: removes what was made and puts back what was replaced.
    void undo() {
        // Without a root no entry was started, and only the folders made above need removing.
        if (root_) {
            // The order matters for a replaced file: the new one is unlinked first, then the old
            // one is renamed back. Forwards, the old one would return first and then be deleted.
            for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
                auto parent = root_->open_dir(it->rel.parent_path());
                if (!parent.fd) continue;
                const std::string name = it->rel.filename().string();
                // AT_REMOVEDIR removes an empty folder only, so one that holds something else
                // stays.
                if (it->kind == Change::Kind::Made)
                    ::unlinkat(parent.fd.get(), name.c_str(), it->folder ? AT_REMOVEDIR : 0);
                else
                    ::renameat(aside_fd_.get(), it->aside.c_str(), parent.fd.get(), name.c_str());
            }
        }
        root_.reset();
        // From the back, so the deepest folder goes before the one that holds it.
        for (auto it = made_above_.rbegin(); it != made_above_.rend(); ++it) (void)rt_path::remove_entry(*it);
        // Comes last because the loop above moves files out of this folder.
        aside_.reset();
    }

    ArchiveReader reader_;
    fs::path dest_;
    std::uint64_t budget_;
    std::uint64_t max_entries_;
    const AfterEntry& after_entry_;
    const PlaceEntry& place_;
    // `entries` includes entries that were skipped; `bytes` is the running total held against the
    // budget.
    ExtractStats stats_;
    std::uint64_t extracted_ = 0;

    // Empty until the destination exists and is open, which `undo` relies on.
    std::optional<RootDir> root_;
    std::vector<fs::path> made_above_;  // the destination and missing folders above it
    std::vector<Change> changes_;
    std::vector<std::pair<std::string, fs::path>> links_;  // entry name, path
    std::optional<rt_path::TempEntry> aside_;
    Fd aside_fd_;
};

// "a/b/" and "a/b/." name the folder "a/b".
fs::path plain(const fs::path& dest) {
    // The aside folder's name is the destination's text plus a suffix; with a trailing slash left
    // on, it would land inside the destination.
    fs::path out = dest.lexically_normal();
    while (out.has_parent_path() && out.filename().empty()) out = out.parent_path();
    return out;
}

// A zip archive lists every entry and its size in its central directory: one
// pass over the headers (the data is skipped, not read) refuses an archive
// that says it expands past the bounds before anything is written.
Result<void> check_listing(const fs::path& archive, std::uint64_t budget, std::uint64_t max_entries) {
    // A reader of its own, because reading headers moves forward only and the extraction needs to
    // start at the first entry.
    ArchiveReader listing = TRY(ArchiveReader::open(archive, ArchiveKind::Zip));
    std::uint64_t entries = 0, bytes = 0;
    for (;;) {
        std::optional<ArchiveEntry> entry = TRY(listing.next());
        if (!entry) return ok();
        if (++entries > max_entries)
            return ArchiveError(ArchiveErrorKind::TooLarge, "more than " + std::to_string(max_entries) + " entries",
                                entry->name);
        // An entry without a declared size cannot be judged here; its bytes are counted when they
        // are written.
        if (entry->type != EntryType::File || !entry->size) continue;
        // With a budget of 100 and 60 listed so far, 40 remain: an entry of 50 fails, one of 40
        // passes.
        if (*entry->size > budget - bytes)  // bytes never passes budget: no overflow
            return ArchiveError(ArchiveErrorKind::TooLarge,
                                "the entries listed up to this one expand past the bound of " +
                                    std::to_string(budget) + " bytes",
                                entry->name);
        bytes += *entry->size;
    }
}

}  // namespace

std::uint64_t expansion_budget(std::uint64_t archive_size, const ExtractLimits& limits) {
    // An explicit total overrides the ratio and both of the other bounds.
    if (limits.max_total_bytes) return *limits.max_total_bytes;
    // At least 1, which also keeps the division below from dividing by zero.
    const std::uint64_t ratio = std::max<std::uint64_t>(1, limits.expansion_ratio);
    // Compares by division, since the product could overflow. With a maximum of 1000 and a ratio
    // of 10, an archive of 50 bytes gets 500, and one of 101 gets 1000 without multiplying.
    const std::uint64_t scaled = archive_size > limits.max_budget / ratio ? limits.max_budget : archive_size * ratio;
    // std::clamp needs a lower bound no higher than the upper one; when the minimum exceeds the
    // maximum, the minimum wins.
    return std::clamp(scaled, limits.min_budget, std::max(limits.min_budget, limits.max_budget));
}

Result<ExtractStats> extract_archive(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits,
                                     const AfterEntry& after_entry, const PlaceEntry& place) {
    ArchiveReader reader = TRY(ArchiveReader::open(archive));
    std::error_code ec;
    const std::uint64_t size = fs::file_size(archive, ec);
    // If the size cannot be read it counts as 0, which yields the minimum budget unless an
    // explicit total is set.
    const std::uint64_t budget = expansion_budget(ec ? 0 : size, limits);
    // Done before `Extraction` starts, so a refusal here leaves the disk untouched. A tar has no
    // such listing and is bounded while it is extracted.
    if (reader.kind() == ArchiveKind::Zip) TRY(check_listing(archive, budget, limits.max_entries));
    return Extraction(std::move(reader), plain(dest), budget, limits.max_entries, after_entry, place).run();
}

}  // namespace tarnel::compression
