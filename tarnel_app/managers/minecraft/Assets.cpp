/*
 * Writes a version's asset index to disk and, where the index asks for it, copies the hashed
 * objects to their readable names. The coroutines check the index id first, then move the file
 * work to the blocking pool in a job that owns its inputs. One function chooses the target folder
 * for both the copying and the directory lookup, so the game is pointed at the folder that was
 * filled. Index text and parsed index travel together in the fetched meta.
 */
#include "tarnel_app/managers/minecraft/Assets.hpp"

#include <unistd.h>

#include <set>
#include <string>

#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::minecraft::assets {
namespace {

namespace fs = std::filesystem;
constexpr const char* kAssetsLog = "tarnel_app::managers::minecraft::assets";

// The id becomes both the file name `<id>.json` and the folder `virtual/<id>`, so it must be a
// single path component. A contained path such as `a/b` is therefore refused too.
Result<void> check_index_id(const std::string& id) {
    if (!is_contained_relative(id) || id.find('/') != std::string::npos)
        return Error::msg("Refusing asset index id `" + id + "`: it would leave its folder");
    return {};
}

// An object hash names a file two folders down in `objects`: only letters and digits.
bool is_plain_hash(std::string_view hash) {
    // The first two characters name the subfolder, so shorter hashes cannot be placed: `ab12` is
    // looked up as objects/ab/ab12.
    if (hash.size() < 2) return false;
    for (char c : hash)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// The folder the objects are copied into, when the index asks for one.
std::optional<AssetsDir> layout_target(const pelmora::AssetsIndex& index, const std::string& id,
                                       const fs::path& assets_dir, const fs::path& resources_dir) {
    // Tested first, so an index with both flags set gets the virtual folder and leaves `resources`
    // alone.
    if (index.virtual_) return AssetsDir{AssetsDirKind::Virtual, assets_dir / "virtual" / id};
    if (index.map_to_resources) return AssetsDir{AssetsDirKind::Resources, resources_dir};
    return std::nullopt;
}

Result<void> write_index(const fs::path& assets_dir, const std::string& id, std::uint32_t declared_size,
                         const std::string& raw) {
    const fs::path indexes = assets_dir / "indexes";
    const fs::path file = indexes / (id + ".json");
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // Only the size is compared, not the content. With a declared size of 1000, a file of 1000
    // bytes is kept and one of 999 is rewritten. A missing file sets `ec` and so falls through to
    // the write.
    if (!ec && size == declared_size) return {};
    fs::create_directories(indexes, ec);
    if (ec) return rt_path::IoError(ec);
    return rt_path::write_atomic_blocking(file, raw);
}

Result<void> lay_out_blocking(const fs::path& assets_dir, const fs::path& resources_dir, const std::string& id,
                              std::uint32_t declared_size, const AssetsMeta& meta) {
    // Comes before the target is chosen, since layouts that copy nothing still need their index
    // file.
    TRY(write_index(assets_dir, id, declared_size, *meta.raw));
    auto target = layout_target(*meta.index, id, assets_dir, resources_dir);
    if (!target) return {};
    const fs::path& dir = target->path;

    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error(rt_path::IoError(ec)).context("Failed to create directory `" + dir.string() + "`");

    // Every entry under the target (the target included); what the index does
    // not claim is a leftover.
    std::set<fs::path> existing{dir};
    // An error while listing ends the scan without failing the job; entries not reached are then
    // not candidates for removal.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        existing.insert(it->path());

    const fs::path objects = assets_dir / "objects";
    for (const auto& [name, asset] : meta.index->objects) {
        if (!is_plain_hash(asset.hash)) {
            TLOG_WARN(kAssetsLog, "Skipping asset with malformed hash {}", text::debug_quote(asset.hash));
            continue;
        }
        if (!is_contained_relative(name)) {
            TLOG_WARN(kAssetsLog, "Skipping asset with unsafe name {}", text::debug_quote(name));
            continue;
        }
        const fs::path source = objects / asset.hash.substr(0, 2) / asset.hash;
        const fs::path dest = dir / name;
        // Must run before the existence test, so that files already in place are claimed as well
        // as new ones. Entries skipped by the two checks above never get here, so a file present
        // under such a name stays a leftover. The match is by path, which works because both sides
        // are built from `dir`.
        existing.erase(dest);
        std::error_code exists_ec;
        // A file already there is kept without comparing its content. If the test itself fails,
        // the copy is tried.
        if (fs::exists(dest, exists_ec) && !exists_ec) continue;

        const fs::path parent = dest.parent_path();
        fs::create_directories(parent, ec);
        if (ec) return Error(rt_path::IoError(ec)).context("Failed to create directory `" + parent.string() + "`");
        fs::copy_file(source, dest, fs::copy_options::overwrite_existing, ec);
        // One object that cannot be copied, for instance because it was never downloaded, ends the
        // job. Files copied so far remain, and a later run skips them.
        if (ec)
            return Error(rt_path::IoError(ec))
                .context("Failed to copy file from `" + source.string() + "` to `" + dest.string() + "`");
    }

    // Only the virtual folder is pruned; in the `resources` layout, files the index does not name
    // are left in place.
    if (target->kind == AssetsDirKind::Virtual) {
        // Removed as files: folders stay (and say so).
        for (const auto& left : existing) {
            auto kind = rt_path::entry_kind(left);
            // The target folder is itself in the set and is spared here.
            if (kind.ok() && *kind == rt_path::EntryKind::Folder) continue;
            // A leftover that cannot be removed is logged, and the layout still counts as done.
            if (auto removed = rt_path::remove_entry(left); !removed.ok())
                TLOG_WARN(kAssetsLog, "Failed to remove leftover virtual asset `{}` during reconstruction: {}",
                          left.string(), removed.error().display_chain());
        }
    }
    return {};
}

}  // namespace

rt::Task<Result<void>> write_index_file(std::filesystem::path assets_dir, pelmora::AssetIndex asset_index,
                                        std::shared_ptr<const std::string> raw) {
    CO_TRY_VOID(check_index_id(asset_index.id));
    auto job = [assets_dir = std::move(assets_dir), id = asset_index.id, size = asset_index.size,
                raw = std::move(raw)] { return write_index(assets_dir, id, size, *raw); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

// `version` is used again after the fetch resumes, so the caller must keep it alive until the task
// has finished.
rt::Task<Result<void>> reconstruct_assets(const MetaSource& src, std::filesystem::path assets_dir,
                                          std::filesystem::path resources_dir, const pelmora::VersionInfo& version) {
    CO_TRY(auto meta, co_await get_meta_with_bytes(src, version.assetIndex));
    auto laying_out = reconstruct_assets(std::move(assets_dir), std::move(resources_dir), version, std::move(meta));
    co_return co_await std::move(laying_out);
}

rt::Task<Result<void>> reconstruct_assets(std::filesystem::path assets_dir, std::filesystem::path resources_dir,
                                          const pelmora::VersionInfo& version, AssetsMeta meta) {
    const std::string id = version.assetIndex.id;
    CO_TRY_VOID(check_index_id(id));
    const std::uint32_t declared_size = version.assetIndex.size;
    // The job takes its own copies of the id and size and owns the meta, so it does not touch
    // `version` from the blocking pool.
    auto job = [assets_dir = std::move(assets_dir), resources_dir = std::move(resources_dir), id, declared_size,
                meta = std::move(meta)] { return lay_out_blocking(assets_dir, resources_dir, id, declared_size, meta); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<Result<AssetsDir>> get_assets_dir(const MetaSource& src, std::filesystem::path assets_dir,
                                           std::filesystem::path resources_dir, const pelmora::VersionInfo& version) {
    CO_TRY(auto meta, co_await get_meta_with_bytes(src, version.assetIndex));
    co_return get_assets_dir(std::move(assets_dir), std::move(resources_dir), version, meta);
}

// Creates and checks nothing on disk; it only names the folder. With id `legacy`, a virtual index
// gives `virtual/legacy` under the assets folder, and an index with neither flag gives the assets
// folder itself.
Result<AssetsDir> get_assets_dir(std::filesystem::path assets_dir, std::filesystem::path resources_dir,
                                 const pelmora::VersionInfo& version, const AssetsMeta& meta) {
    const std::string& id = version.assetIndex.id;
    TRY(check_index_id(id));
    if (auto target = layout_target(*meta.index, id, assets_dir, resources_dir)) return std::move(*target);
    return AssetsDir{AssetsDirKind::Root, std::move(assets_dir)};
}

}  // namespace tarnel::minecraft::assets
