/*
 * Brings the staged files of a pack update into an instance folder in two phases: decide, then
 * act. `make_plan` weighs the previous version's recorded files, the new version's key list and
 * what is on disk, and `plan_update` writes the result to disk before `carry_out` moves or removes
 * anything. `apply_staging_blocking` drives both, then writes the audit, drops the staging folder,
 * puts the new packinfo.json in place and writes the completion marker. While the plan file
 * exists, a later run reads the decisions back instead of taking them again from a half-changed
 * folder, so the plan must be written first and removed last.
 */
#include "tarnel_app/managers/modpack/Staging.hpp"

#include <algorithm>
#include <set>

#include "platform/Rename.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::modpack {

namespace fs = std::filesystem;

namespace {

// The target of every log line here. It differs from this code's own namespace, so log filters
// have to use it exactly as written.
constexpr std::string_view kStagingLog = "tarnel_app::managers::instance::modpack";


// Through a synced temporary sibling renamed into place: a link or a named
// pipe at `path` is replaced, never written through or waited on.
Result<void> write_text(const fs::path& path, std::string_view text) {
    return rt_path::write_atomic_blocking(path, text);
}

// Follows links, so a link whose target is gone counts as absent. Callers that care about the link
// itself have to ask `symlink_status`.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

// The hash arrives as hexadecimal text and is packed into 16 bytes, so that it compares directly
// with the md5 recorded in the pack's bookkeeping.
Result<std::array<std::uint8_t, 16>> md5_of(const fs::path& path) {
    auto hex = net::hash_file(path, digest::Algorithm::Md5);
    if (!hex.ok()) return std::move(hex).error();
    std::array<std::uint8_t, 16> out{};
    text::hex_decode(*hex, out);
    return out;
}

Result<void> io(std::error_code ec) {
    if (ec) return rt_path::IoError(ec);
    return ok();
}

// What a staged update does, decided before anything changes and kept in
// `.setup/staging-plan.json` until the update has completed: an update that
// fails half way is finished by the next one with the same decisions, so the
// files it had already moved are neither taken for the user's nor deleted.
enum class PlannedReason { DeletedByUser, ModifiedByUser, InSaves };
BOOST_DESCRIBE_ENUM(PlannedReason, DeletedByUser, ModifiedByUser, InSaves)

struct PlannedSkip {
    std::string key;
    PlannedReason reason = PlannedReason::DeletedByUser;
    std::string recorded_md5;  // hexadecimal, for ModifiedByUser
    std::string current_md5;
};
BOOST_DESCRIBE_STRUCT(PlannedSkip, (), (key, reason, recorded_md5, current_md5))

// A file of the previous version: the key's file, or its disabled twin.
struct PlannedChange {
    // Starts with "/" and is relative to the game directory, as in "/mods/a.jar".
    std::string key;
    // Records which of the two names was found on disk at planning time, so that a resumed run
    // acts on the same one.
    bool disabled = false;
};
BOOST_DESCRIBE_STRUCT(PlannedChange, (), (key, disabled))

struct StagingPlan {
    // Only reported, never acted on: `carry_out` does not read this list.
    std::vector<PlannedSkip> not_replaced;
    std::vector<PlannedChange> deleted;
    std::vector<PlannedChange> replaced;
    // Unlike the keys above, these have no leading "/" and include the top folder: the key
    // "/mods/a.jar" would be "instance/mods/a.jar" here.
    std::vector<std::string> created;  // relative to the staging folder
};
BOOST_DESCRIBE_STRUCT(StagingPlan, (), (not_replaced, deleted, replaced, created))

constexpr const char* kPlanFile = "staging-plan.json";

struct KeyPaths {
    fs::path game;    // the key's file in the game directory
    fs::path staged;  // its staged new version
};

// Keys come from a file on disk: only ever a path inside the game directory.
std::optional<KeyPaths> key_paths(const fs::path& game, const fs::path& staged_game, const std::string& key) {
    // The key must begin with its "/", which is dropped so that the rest joins as a relative path:
    // "/mods/a.jar" becomes "mods/a.jar" under both roots.
    auto joined = rt_path::secure_path_join(game, std::string_view(key).substr(1));
    auto staged_joined = rt_path::secure_path_join(staged_game, std::string_view(key).substr(1));
    // A key that resolves to the game directory itself is refused as well, because the result is
    // later handed to a move or a removal.
    if (!joined.ok() || !staged_joined.ok() || *joined == game) return std::nullopt;
    return KeyPaths{*joined, *staged_joined};
}

// `+=` extends the file name without adding a separator, so "mods/a.jar" becomes
// "mods/a.jar.disabled".
fs::path file_of(const KeyPaths& paths, bool disabled) {
    fs::path p = paths.game;
    if (disabled) p += ".disabled";
    return p;
}

// The decisions for every key of the previous version, then for every staged
// file; nothing is changed.
Result<StagingPlan> make_plan(const fs::path& instance_dir, const fs::path& staging,
                              const std::vector<std::string>& snapshot, const std::optional<packinfo::PackInfo>& previous) {
    const fs::path game = instance_dir / "instance";
    const fs::path staged_game = staging / "instance";
    StagingPlan plan;
    // Filled by the pass over the old keys and read by the walk below: `moved` keeps a replacement
    // from also being listed as created, and `deleted` makes a name that is about to be freed
    // count as free.
    std::set<fs::path> moved, deleted;  // staged files that replace, game files that go
    if (previous) {
        // The first check that applies settles a key: missing, changed, still in the new version,
        // under the saves prefix, and otherwise deleted. A key therefore lands in at most one
        // list.
        for (const auto& [key, hashes] : previous->files) {
            auto paths = key_paths(game, staged_game, key);
            if (!paths) {
                TLOG_WARN(kStagingLog, "Skipping packinfo entry outside the game directory: {}", key);
                continue;
            }
            TLOG_TRACE(kStagingLog, "Checking for replacement for packinfo file: {}",
                       text::debug_quote(paths->game.string()));
            bool disabled = false;
            // The enabled file wins when both names exist; the disabled twin is looked at only
            // when the plain name is absent.
            if (!present(paths->game)) {
                disabled = true;
                if (!present(file_of(*paths, true))) {
                    plan.not_replaced.push_back({key, PlannedReason::DeletedByUser, {}, {}});
                    continue;
                }
            }
            auto md5 = md5_of(file_of(*paths, disabled));
            // A file that cannot be hashed ends the planning, at a point where no plan has been
            // written and nothing has been moved.
            if (!md5.ok()) return std::move(md5).error();
            // A file that no longer matches its record holds the user's changes and is left alone.
            // It also occupies its name, so the walk below will not list the staged version as
            // created.
            if (*md5 != hashes.md5) {
                plan.not_replaced.push_back(
                    {key, PlannedReason::ModifiedByUser, text::hex_encode(hashes.md5), text::hex_encode(*md5)});
                continue;
            }
            if (std::find(snapshot.begin(), snapshot.end(), key) != snapshot.end()) {
                std::error_code ec;
                // A key the new version lists but staging has no file for enters no list, and the
                // file on disk stays as it is.
                if (fs::is_regular_file(paths->staged, ec)) {
                    // Carrying `disabled` along keeps the user's choice: if only "a.jar.disabled"
                    // exists, the new "a.jar" is moved onto "a.jar.disabled" and stays disabled.
                    plan.replaced.push_back({key, disabled});
                    moved.insert(paths->staged);
                }
                continue;
            }
            // Only unmodified files that the new version no longer lists get this far. Under this
            // prefix they are kept where others would be deleted.
            if (key.starts_with("/saves")) {
                plan.not_replaced.push_back({key, PlannedReason::InSaves, {}, {}});
                continue;
            }
            plan.deleted.push_back({key, disabled});
            deleted.insert(file_of(*paths, disabled));
        }
    }

    std::error_code ec;
    // Walks the whole staging folder, not just its "instance" part, so a staged file beside that
    // folder lands directly in the instance folder.
    fs::recursive_directory_iterator it(staging, ec);
    if (ec) return rt_path::IoError(ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return rt_path::IoError(ec);
        std::error_code type_ec;
        const auto status = it->symlink_status(type_ec);
        if (type_ec) return rt_path::IoError(type_ec);
        // The status is taken without following links, so links and directories are passed over.
        // Parent folders are made when a file needs them, which means an empty staged folder is
        // not carried over.
        if (!fs::is_regular_file(status) || moved.contains(it->path())) continue;
        const fs::path relative = it->path().lexically_relative(staging);
        const fs::path target = instance_dir / relative;
        // Something in the way (a link, or the user's disabled copy of the file) keeps it out.
        fs::path twin = target;
        twin += ".disabled";
        // A file this plan deletes does not block its name, which holds only because `carry_out`
        // deletes before it creates.
        const auto taken = [&](const fs::path& p) { return present(p) && !deleted.contains(p); };
        // The separate link test catches a link with a missing target, which `present` would
        // report as a free name.
        if (taken(target) || fs::is_symlink(fs::symlink_status(target, type_ec)) || taken(twin)) continue;
        // Stored with "/" separators on every platform, the form in which the plan file and the
        // audit show it.
        plan.created.push_back(relative.generic_string());
    }
    // A failed `increment` turns the iterator into the end iterator, so a broken walk leaves the
    // loop just like a finished one. Without this check a partial list would pass for a complete
    // plan.
    if (ec) return rt_path::IoError(ec);
    return plan;
}

// Carries the plan out. Each step is skipped when an earlier, interrupted run
// of the same plan has already done it.
Result<void> carry_out(const fs::path& instance_dir, const fs::path& staging, const StagingPlan& plan) {
    const fs::path game = instance_dir / "instance";
    const fs::path staged_game = staging / "instance";
    for (const auto& change : plan.replaced) {
        auto paths = key_paths(game, staged_game, change.key);
        if (!paths) continue;
        std::error_code ec;
        // A staged file that is gone was moved by an earlier run of this plan.
        if (!fs::is_regular_file(paths->staged, ec)) continue;
        TRY(rt_path::move_entry(paths->staged, file_of(*paths, change.disabled)));
    }
    // Must stay ahead of the created files, some of which may take a name freed here.
    for (const auto& change : plan.deleted) {
        auto paths = key_paths(game, staged_game, change.key);
        if (!paths) continue;
        TRY(rt_path::remove_entry(file_of(*paths, change.disabled)));
    }
    for (const auto& relative : plan.created) {
        // The plan may have been read back from disk, so its relative paths go through the same
        // containment join as the keys, and an entry that is refused is skipped.
        auto source = rt_path::secure_path_join(staging, relative);
        auto target = rt_path::secure_path_join(instance_dir, relative);
        if (!source.ok() || !target.ok()) continue;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(*source, ec))) continue;
        fs::create_directories(target->parent_path(), ec);
        // A parent folder that already exists leaves `ec` clear; only a real failure stops the
        // update.
        if (auto r = io(ec); !r.ok()) return r;
        // Whatever is at the target, even if it appeared after the plan was made, stays.
        auto moved = platform::rename_no_replace(*source, *target);
        if (moved.ok()) continue;
        const auto* failure = moved.error().find<rt_path::IoError>();
        // The name was taken after planning. The staged copy stays behind and goes away with the
        // staging folder.
        if (failure && failure->code() == std::errc::file_exists) continue;
        return moved;
    }
    return ok();
}

// Works from the plan alone, so a resumed run reports the whole update, including files an earlier
// run had already moved.
StagingOutcome outcome_of(const StagingPlan& plan) {
    StagingOutcome out;
    out.ran = true;
    for (const auto& skip : plan.not_replaced) {
        switch (skip.reason) {
            case PlannedReason::DeletedByUser: out.not_replaced.emplace_back(skip.key, DeletedByUser{}); break;
            case PlannedReason::InSaves: out.not_replaced.emplace_back(skip.key, InSaves{}); break;
            case PlannedReason::ModifiedByUser: {
                ModifiedByUser modified;
                text::hex_decode(skip.recorded_md5, modified.recorded_md5);
                text::hex_decode(skip.current_md5, modified.current_md5);
                out.not_replaced.emplace_back(skip.key, modified);
                break;
            }
        }
    }
    for (const auto& change : plan.deleted) out.deleted.push_back(change.key);
    for (const auto& change : plan.replaced) out.replaced.push_back(change.key);
    out.created = plan.created;
    return out;
}

// The plan of an update that was interrupted, or a new one, kept on disk before
// anything changes.
Result<StagingPlan> plan_update(const fs::path& instance_dir, const fs::path& staging,
                                const std::vector<std::string>& snapshot, const std::optional<packinfo::PackInfo>& previous) {
    const fs::path file = instance_dir / ".setup" / kPlanFile;
    if (present(file)) {
        // A plan that cannot be read is no plan: the decisions are taken afresh.
        auto kept = rt_path::read_record_text(file, kMaxManifestBytes);
        auto plan = kept.ok() ? serde::from_str<StagingPlan>(*kept) : Result<StagingPlan>(std::move(kept).error());
        // A readable plan is used as it stands, and `snapshot` and `previous` are ignored. Suppose
        // "/mods/a.jar" was already replaced when the update stopped: packinfo.json still records
        // the old md5, so a fresh plan would see a mismatch and report the pack's own new file as
        // modified by the user.
        if (plan.ok()) {
            TLOG_DEBUG(kStagingLog, "Finishing an interrupted staged update");
            return plan;
        }
        kept = std::move(plan).error();
        TLOG_WARN(kStagingLog, "Ignoring the damaged staging plan {}: {}", file.string(), kept.error().display_chain());
    }
    auto plan = make_plan(instance_dir, staging, snapshot, previous);
    if (!plan.ok()) return plan;
    // If the plan cannot be stored the update stops here, before the first move, since its
    // decisions could not be recovered later.
    if (auto r = rt_path::write_atomic_blocking(file, serde::to_string(*plan)); !r.ok()) return std::move(r).error();
    return plan;
}

}  // namespace

std::string audit_text(const StagingOutcome& outcome) {
    std::string text = "Vexlar Modpack Install/Update Audit\n";
    // An empty list prints nothing, not even its title. With "/mods/a.jar" as the only deleted
    // key, the section is a blank line, "Files deleted:" and " - /mods/a.jar".
    auto section = [&](const char* title, const auto& items, auto line) {
        if (items.empty()) return;
        text += "\n";
        text += title;
        text += "\n";
        for (const auto& item : items) line(item);
    };
    section("Files that could not be replaced:", outcome.not_replaced, [&](const auto& entry) {
        text += " - " + entry.first;
        if (std::holds_alternative<DeletedByUser>(entry.second)) {
            text += ": deleted by user\n";
        } else if (const auto* m = std::get_if<ModifiedByUser>(&entry.second)) {
            text += ": modified by user\n";
            text += "     original md5: " + text::hex_encode(m->recorded_md5) + "\n";
            text += "     current md5:  " + text::hex_encode(m->current_md5) + "\n";
        } else {
            text += ": files in /saves will never be modified\n";
        }
    });
    auto plain = [&](const std::string& key) { text += " - " + key + "\n"; };
    section("Files deleted:", outcome.deleted, plain);
    section("Files replaced:", outcome.replaced, plain);
    section("Files created:", outcome.created, plain);
    return text;
}

Result<StagingOutcome> apply_staging_blocking(const fs::path& instance_dir) {
    const fs::path setup = instance_dir / ".setup";
    const fs::path staging = setup / "staging";
    StagingOutcome out;
    std::error_code ec;
    // With no staging folder the default outcome is returned, and neither the marker nor the audit
    // is touched.
    if (!fs::exists(fs::status(staging, ec))) return out;
    out.ran = true;

    // The snapshot is what says that staged files are to be applied. Without it the folder is
    // dropped, packinfo.json stays as it is and the step still counts as complete.
    if (!fs::exists(fs::status(setup / "staging-packinfo.json", ec))) {
        TLOG_TRACE(kStagingLog, "No staging-packinfo.json found, skipping staging (version/modloader-only change)");
        TRY(rt_path::remove_tree(staging));
        if (auto r = write_text(setup / "modpack-complete", ""); !r.ok()) return std::move(r).error();
        return out;
    }

    auto snapshot_text = rt_path::read_record_text(setup / "staging-packinfo.json", kMaxManifestBytes);
    if (!snapshot_text.ok()) return std::move(snapshot_text).error();
    auto snapshot = serde::from_str<std::vector<std::string>>(*snapshot_text);
    if (!snapshot.ok()) return std::move(snapshot).error().context("could not parse staging snapshot");
    // Keys written without their leading "/" are the same keys.
    for (auto& key : *snapshot) key = packinfo::file_key(key);

    // Still describes the version being replaced, because the new bookkeeping is moved over it
    // only near the end. Without it, as on a first installation, staged files can only be created,
    // never replaced, and nothing is deleted.
    const std::optional<packinfo::PackInfo> previous = packinfo::read_packinfo(instance_dir / "packinfo.json");

    TLOG_DEBUG(kStagingLog, "Applying staged instance files");
    auto plan = plan_update(instance_dir, staging, *snapshot, previous);
    if (!plan.ok()) return std::move(plan).error().context("Failed to apply staged instance changes");
    // A failure here returns with the staging folder and the plan still on disk, which is what the
    // next call needs to carry on.
    if (auto r = carry_out(instance_dir, staging, *plan); !r.ok())
        return std::move(r).error().context("Failed to apply staged instance changes");
    out = outcome_of(*plan);

    TLOG_TRACE(kStagingLog, "Creating update audit files");
    const fs::path audit = instance_dir / ".install_audit";
    // The audit covers the latest update only; the folder of the one before is removed.
    TRY(rt_path::remove_tree(audit));
    fs::create_directory(audit, ec);
    if (ec) return rt_path::IoError(ec);
    if (auto r = write_text(audit / "audit.txt", audit_text(out)); !r.ok()) return std::move(r).error();

    TLOG_TRACE(kStagingLog, "Cleaning up staging directory");
    // This also discards staged files that were kept out, such as the new version of a file the
    // user had modified.
    TRY(rt_path::remove_tree(staging));
    TLOG_TRACE(kStagingLog, "Staging complete");

    // The new bookkeeping takes over only once the files it describes are in place. When there is
    // none, the existing packinfo.json remains.
    if (fs::exists(instance_dir / "tmp-packinfo.json", ec)) {
        TRY(rt_path::move_entry(instance_dir / "tmp-packinfo.json", instance_dir / "packinfo.json"));
    }
    // Written after the files and packinfo.json have settled. The plan is removed after it, so
    // `staging_started` keeps reporting an update under way until the marker exists.
    if (auto r = write_text(setup / "modpack-complete", ""); !r.ok()) return std::move(r).error();
    (void)rt_path::remove_entry(setup / kPlanFile);
    return out;
}

// Tests only that the plan file exists, so a plan too damaged to read also counts as started.
bool staging_started(const fs::path& instance_dir) { return present(instance_dir / ".setup" / kPlanFile); }

}  // namespace tarnel::modpack
