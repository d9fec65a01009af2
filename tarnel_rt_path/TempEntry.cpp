/*
 * Ties a temporary file or folder to one owner that removes it unless it was released or renamed
 * into place. A move first tries a rename; across file systems it copies to a sibling of the
 * destination, renames that over it, and lets the owner's destructor remove the source. `owned_`
 * alone decides whether a removal happens.
 */
#include "tarnel_rt_path/TempEntry.hpp"

#include "tarnel_rt_path/CopyDirFilter.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

// The sibling is made by appending to the text of the destination, so "dir/" would put it inside
// that folder.
bool has_file_name(const fs::path& p) {
    auto name = p.filename();
    return !name.empty() && name != "." && name != "..";
}

Result<void> copy_entry(const fs::path& from, const fs::path& to, TempKind kind) {
    std::error_code ec;
    if (kind == TempKind::Dir) return copy_tree_blocking(from, to, LinkCopy::Keep);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return IoError(ec);
    // The data must be on disk before the rename publishes it.
    return sync_file(to);
}

rt::Task<Result<void>> move_on_pool(TempEntry entry, fs::path dest) {
    // `mutable` lets the job move from its captured entry.
    auto job = [entry = std::move(entry), dest = std::move(dest)]() mutable {
        return std::move(entry).try_rename_or_move_blocking(dest);
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace

TempEntry::~TempEntry() {
    if (owned_) remove_now();
}

TempEntry::TempEntry(TempEntry&& other) noexcept
    : path_(std::move(other.path_)), kind_(other.kind_), owned_(other.owned_) {
    // Otherwise both objects would remove the same path.
    other.owned_ = false;
}

TempEntry& TempEntry::operator=(TempEntry&& other) noexcept {
    if (this != &other) {
        // The entry held so far is removed before its path is overwritten and lost.
        if (owned_) remove_now();
        path_ = std::move(other.path_);
        kind_ = other.kind_;
        owned_ = other.owned_;
        other.owned_ = false;
    }
    return *this;
}

void TempEntry::remove_now() noexcept {
    (void)remove_tree(path_);
    owned_ = false;
}

fs::path TempEntry::release() && {
    owned_ = false;
    return std::move(path_);
}

Result<void> TempEntry::try_rename_or_move_blocking(const fs::path& dest) && {
    // The source is therefore removed on failure too, and the caller cannot retry with this entry.
    TempEntry entry = std::move(*this);  // dropped on every way out
    if (!has_file_name(dest)) return Error::msg("destination path has no file name: " + dest.string());

    auto moved = move_entry(entry.path_, dest);
    if (moved.ok()) {
        entry.owned_ = false;
        return ok();
    }
    // Only another file system is worth a copy: a link on the way, or any other refusal, stays one.
    const auto* io = moved.error().find<IoError>();
    if (!io || io->code() != std::errc::cross_device_link) return moved;

    // "mod.jar" gets "mod.jar.__vxl_xdev~" in the same folder, so the last step can be a rename.
    // The name depends on `dest` alone, so a leftover of an interrupted move is cleared first.
    fs::path sibling = dest;
    sibling += ".__vxl_xdev~";
    (void)remove_tree(sibling);
    if (auto copied = copy_entry(entry.path_, sibling, entry.kind_); !copied) {
        (void)remove_tree(sibling);
        return std::move(copied).error().context("failed to copy " + entry.path_.string() + " to " + sibling.string());
    }
    if (auto placed = move_entry(sibling, dest); !placed.ok()) {
        (void)remove_tree(sibling);
        return placed;
    }
    // `entry` still owns the source, which goes only now that the copy is in place.
    return ok();
}

rt::Task<Result<void>> TempEntry::try_rename_or_move(fs::path dest) && {
    return move_on_pool(std::move(*this), std::move(dest));
}

}  // namespace tarnel::rt_path
