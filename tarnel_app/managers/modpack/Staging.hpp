#pragma once
// Applying a staged pack version to the game directory. Three things are
// compared for every file the previous version installed: its recorded hashes
// (packinfo.json), the file on disk (or its ".disabled" twin) and the staged
// new version. Untouched files are replaced or deleted; files the user deleted
// or changed, and files under /saves, are left alone; new files are moved in
// where nothing is in the way. Every decision goes to .install_audit/audit.txt.
//
// Layout, relative to the instance folder: `.setup/staging/instance/...` (the
// staged game files), `.setup/staging-packinfo.json` (the new version's keys),
// `packinfo.json` (the installed version), `tmp-packinfo.json` (the new
// version's bookkeeping, renamed over packinfo.json at the end),
// `.setup/staging-plan.json` (the decisions, while they are carried out) and
// `.setup/modpack-complete` (written once staging has completed).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack {

struct DeletedByUser {};
struct ModifiedByUser {
    std::array<std::uint8_t, 16> recorded_md5{};
    std::array<std::uint8_t, 16> current_md5{};
};
struct InSaves {};
using SkipReplaceReason = std::variant<DeletedByUser, ModifiedByUser, InSaves>;

struct StagingOutcome {
    std::vector<std::pair<std::string, SkipReplaceReason>> not_replaced;
    std::vector<std::string> deleted;
    std::vector<std::string> replaced;
    std::vector<std::string> created;  // relative to the staging folder ("instance/mods/b.jar")
    bool ran = false;                  // false: nothing was staged
};

// The audit text of one staged update.
std::string audit_text(const StagingOutcome& outcome);

// Applies `.setup/staging` of the instance folder; nothing to do without it.
// Blocking; a failure leaves `.setup/modpack-complete` unwritten. The
// decisions are taken once, before anything changes, and kept in
// `.setup/staging-plan.json`: after a failure the next run (with the staging
// prepared again) carries out the same decisions and audits them.
Result<StagingOutcome> apply_staging_blocking(const std::filesystem::path& instance_dir);

// Whether an update began to apply its staging and did not complete: files
// may already have left the staging folder, which must be prepared whole again.
bool staging_started(const std::filesystem::path& instance_dir);

}  // namespace tarnel::modpack
