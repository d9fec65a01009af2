/*
 * Applies a staged modpack version to an instance folder without overwriting files the user
 * changed. The outer step reads the list of staged keys and the record of the version installed
 * before, and hands both to the update step, which first goes through the files of the old version
 * and then moves in what is still staged. The result is written out as an audit. The order
 * matters: the new record replaces the old one only after the files are in place, and the
 * completion marker is written last.
 */
#include "tarnel_app/managers/instance/modpack/Staging.hpp"

#include <algorithm>

#include "tarnel_app/managers/instance/modpack/PackArchive.hpp"
#include "tarnel_app/managers/instance/modpack/packinfo/PackInfo.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::instance::modpack {

namespace fs = std::filesystem;
namespace {

constexpr std::string_view kStagingLog = "tarnel_app::managers::instance::modpack";

Result<std::string> read_text(const fs::path& path) { return rt_path::read_regular_file(path, kMaxManifestBytes); }

Result<void> write_text(const fs::path& path, std::string_view text) {
    return rt_path::write_and_sync(path, text, rt_path::CreateMode::Truncate);
}

// Follows links, so a dangling link counts as absent, and so does a path whose status cannot be
// read.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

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

// Steps over every key of the previous version, then every staged file.
Result<void> apply_update(const fs::path& instance_dir, const fs::path& staging, const std::vector<std::string>& snapshot,
                   const std::optional<packinfo::PackInfo>& previous, StagingOutcome& out) {
    const fs::path game = instance_dir / "instance";
    const fs::path staged_game = staging / "instance";
    if (previous) {
        for (const auto& [key, hashes] : previous->files) {
            // Keys come from a file on disk: only ever a path inside the game directory.
            auto joined = rt_path::secure_path_join(game, std::string_view(key).substr(1));
            auto staged_joined = rt_path::secure_path_join(staged_game, std::string_view(key).substr(1));
            // The key names both the installed file and its staged replacement, so both joins must
            // succeed. A key that resolves to the game directory itself names no file and is
            // refused too.
            if (!joined.ok() || !staged_joined.ok() || *joined == game) {
                TLOG_WARN(kStagingLog, "Skipping packinfo entry outside the game directory: {}", key);
                continue;
            }
            fs::path path = *joined;
            TLOG_TRACE(kStagingLog, "Checking for replacement for packinfo file: {}", text::debug_quote(path.string()));
            if (!present(path)) {
                // A pack file may have been switched off by renaming. `path` now points at the
                // disabled name, so the hash, the replacement and the removal below all act on it:
                // an unchanged `a.jar.disabled` gets the new content and stays disabled.
                path += ".disabled";
                if (!present(path)) {
                    out.not_replaced.emplace_back(key, DeletedByUser{});
                    continue;
                }
            }
            auto md5 = md5_of(path);
            if (!md5.ok()) return std::move(md5).error();
            // The recorded hash is what shows that the file is still as the pack delivered it. On
            // a mismatch the user's version stays and both hashes go to the audit; without this
            // test the steps below would overwrite or delete edits.
            if (*md5 != hashes.md5) {
                out.not_replaced.emplace_back(key, ModifiedByUser{hashes.md5, *md5});
                continue;
            }
            if (std::find(snapshot.begin(), snapshot.end(), key) != snapshot.end()) {
                std::error_code ec;
                // A listed key without a regular staged file leaves the old file in place and
                // makes no audit entry.
                if (fs::is_regular_file(*staged_joined, ec)) {
                    fs::rename(*staged_joined, path, ec);
                    if (ec) return rt_path::IoError(ec);
                    out.replaced.push_back(key);
                }
                continue;
            }
            // Reached just for unchanged files that the new version no longer lists. Those under
            // `/saves` stay; the rest are removed below.
            if (key.starts_with("/saves")) {
                out.not_replaced.emplace_back(key, InSaves{});
                continue;
            }
            std::error_code ec;
            fs::remove(path, ec);
            if (ec) return rt_path::IoError(ec);
            out.deleted.push_back(key);
        }
    }

    // Replacements have already been moved out of staging, so this walk meets just what the first
    // pass did not take.
    std::error_code ec;
    fs::recursive_directory_iterator it(staging, ec);
    if (ec) return rt_path::IoError(ec);
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return rt_path::IoError(ec);
        std::error_code type_ec;
        // Links are judged as links and not followed, so neither they nor directories are moved; a
        // directory comes into being through the files in it.
        const auto status = it->symlink_status(type_ec);
        if (type_ec) return rt_path::IoError(type_ec);
        if (!fs::is_regular_file(status)) continue;
        // The path keeps its first folder: `staging/instance/mods/a.jar` becomes
        // `instance/mods/a.jar` under the instance folder. `created` therefore lists
        // `instance/mods/a.jar`, while the other lists hold keys such as `/mods/a.jar`.
        const fs::path relative = it->path().lexically_relative(staging);
        const fs::path target = instance_dir / relative;
        // Something in the way (a link, or the user's disabled copy of the file) keeps it out.
        fs::path twin = target;
        twin += ".disabled";
        if (present(target) || fs::is_symlink(fs::symlink_status(target, type_ec)) || present(twin)) continue;
        out.created.push_back(relative.generic_string());
        fs::create_directories(target.parent_path(), type_ec);
        if (auto r = io(type_ec); !r.ok()) return r;
        fs::rename(it->path(), target, type_ec);
        if (auto r = io(type_ec); !r.ok()) return r;
    }
    // A failing `increment` turns the iterator into the end iterator, which ends the loop before
    // its own check runs, so the error is picked up here.
    if (ec) return rt_path::IoError(ec);
    return ok();
}

}  // namespace

std::string audit_text(const StagingOutcome& outcome) {
    std::string text = "Vexlar Modpack Install/Update Audit\n";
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
    if (!fs::exists(fs::status(staging, ec))) return out;
    out.ran = true;

    if (!fs::exists(fs::status(setup / "staging-packinfo.json", ec))) {
        TLOG_TRACE(kStagingLog, "No staging-packinfo.json found, skipping staging (version/modloader-only change)");
        fs::remove_all(staging, ec);
        if (ec) return rt_path::IoError(ec);
        if (auto r = write_text(setup / "modpack-complete", ""); !r.ok()) return std::move(r).error();
        return out;
    }

    auto snapshot_text = read_text(setup / "staging-packinfo.json");
    if (!snapshot_text.ok()) return std::move(snapshot_text).error();
    auto snapshot = serde::from_str<std::vector<std::string>>(*snapshot_text);
    if (!snapshot.ok()) return std::move(snapshot).error().context("could not parse staging snapshot");
    // Keys written without their leading "/" are the same keys.
    for (auto& key : *snapshot) key = packinfo::file_key(key);

    std::optional<packinfo::PackInfo> previous;
    // A record that cannot be read counts as no earlier version, so the first pass has nothing to
    // go through and every staged file goes by the rule for new ones. One that is read but does
    // not parse is an error, raised before any file is moved.
    if (auto text = read_text(instance_dir / "packinfo.json"); text.ok()) {
        auto parsed = packinfo::parse_packinfo(*text);
        if (!parsed.ok()) return std::move(parsed).error().context("while parsing packinfo json");
        previous = std::move(parsed).value();
    }

    TLOG_DEBUG(kStagingLog, "Applying staged instance files");
    if (auto r = apply_update(instance_dir, staging, *snapshot, previous, out); !r.ok())
        return std::move(r).error().context("Failed to apply staged instance changes");

    TLOG_TRACE(kStagingLog, "Creating update audit files");
    const fs::path audit = instance_dir / ".install_audit";
    // `symlink_status` also sees a dangling link at this place, and `remove_all` removes a link
    // itself, not what it points to; the directory then starts empty.
    if (fs::exists(fs::symlink_status(audit, ec))) {
        fs::remove_all(audit, ec);
        if (ec) return rt_path::IoError(ec);
    }
    fs::create_directory(audit, ec);
    if (ec) return rt_path::IoError(ec);
    if (auto r = write_text(audit / "audit.txt", audit_text(out)); !r.ok()) return std::move(r).error();

    TLOG_TRACE(kStagingLog, "Cleaning up staging directory");
    fs::remove_all(staging, ec);
    if (ec) return rt_path::IoError(ec);
    TLOG_TRACE(kStagingLog, "Staging complete");

    // The new record may take over only now: until the update was done, the old hashes were needed
    // to tell edited files from untouched ones.
    if (fs::exists(instance_dir / "tmp-packinfo.json", ec)) {
        fs::rename(instance_dir / "tmp-packinfo.json", instance_dir / "packinfo.json", ec);
        if (ec) return rt_path::IoError(ec);
    }
    if (auto r = write_text(setup / "modpack-complete", ""); !r.ok()) return std::move(r).error();
    return out;
}

}  // namespace tarnel::instance::modpack
