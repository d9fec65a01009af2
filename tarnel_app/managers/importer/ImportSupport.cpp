/*
 * Gives the importers their file handling and the last step of an import. A name found in a source
 * goes through extension_of and icon_file_name, and a path found in one through file_inside,
 * before icon_inside reads its bytes. Folder listings and zip reads block the calling thread; only
 * the folder listing has a task form here. When a candidate is chosen, create_and_prepare turns
 * its plan into an instance and passes that on to the launch manager.
 */
#include "tarnel_app/managers/importer/ImportSupport.hpp"

#include <unistd.h>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::importer {

using instance::InstanceVersionSource;
using instance::InstanceVersionSourceKind;
using instance::NewInstance;
using instance::StagedIcon;

namespace fs = std::filesystem;

std::string file_name_text(const fs::path& path) { return text::utf8_lossy(path.filename().native()); }

std::optional<std::string> extension_of(std::string_view name) {
    // Only the last component counts, so a dot in a folder name is not taken for an extension:
    // "pack.v2/logo" has none.
    if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    // ".png" has its only dot at index 0 and gives none, while "logo." gives an empty extension,
    // which icon_file_name replaces.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view ext = name.substr(dot + 1);
    // The lossy conversion changes text only where it is ill-formed, so a difference means bad
    // UTF-8.
    if (text::utf8_lossy(ext) != ext) return std::nullopt;
    return std::string(ext);
}

std::string icon_file_name(std::string_view member) {
    auto ext = extension_of(member);
    // The extension also ends up in a file name: keep only a plain one.
    if (!ext || ext->empty() || ext->find_first_of("/\\") != std::string::npos) ext = "png";
    // "art/logo.jpg" becomes "icon.jpg" and "art/logo" becomes "icon.png".
    return "icon." + *ext;
}

Result<std::optional<std::vector<fs::path>>> list_folder(const fs::path& folder, ListedKind kind) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // None tells a folder that cannot be opened from an empty one, which gives an empty list.
    if (ec) return std::optional<std::vector<fs::path>>();
    std::vector<fs::path> out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return rt_path::IoError(ec);
        // The status is that of the link itself, so a link to a regular file counts as neither
        // kind.
        const auto status = it->symlink_status(ec);
        if (ec) return rt_path::IoError(ec);
        const bool wanted = kind == ListedKind::RegularFiles ? fs::is_regular_file(status) : fs::is_directory(status);
        if (wanted) out.push_back(it->path());
    }
    // A failed increment can leave the iterator at the end, which stops the loop before the check
    // in its body runs, so the error is picked up here.
    if (ec) return rt_path::IoError(ec);
    return std::optional<std::vector<fs::path>>(std::move(out));
}

rt::Task<Result<std::optional<std::vector<fs::path>>>> list_folder_async(fs::path folder, ListedKind kind) {
    auto job = [folder = std::move(folder), kind] { return list_folder(folder, kind); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

MemberRead read_zip_member(const fs::path& archive, std::string_view name, std::size_t limit) {
    // An empty or foreign file is no zip, even where the reader would take it as an empty archive.
    {
        auto file = rt_path::open_regular_file(archive, rt_path::FinalLink::Follow);
        char magic[2] = {};
        // A file shorter than two bytes makes pread return less than 2 and is turned away together
        // with other formats.
        if (!file.ok() || ::pread(file->fd.get(), magic, 2, 0) != 2 || magic[0] != 'P' || magic[1] != 'K')
            return {MemberStatus::NotAZip, {}};
    }
    auto reader = compression::ArchiveReader::open(archive, compression::ArchiveKind::Zip);
    if (!reader.ok()) return {MemberStatus::NotAZip, {}};
    bool first = true;
    for (;;) {
        auto entry = reader->next();
        // An error on the very first entry means the archive never read as a zip. After at least
        // one good entry, it is reported as the member not being found.
        if (!entry.ok()) return {first ? MemberStatus::NotAZip : MemberStatus::Missing, {}};
        first = false;
        if (!*entry) return {MemberStatus::Missing, {}};
        // A folder entry of the same name is passed over, and of several files with this name the
        // first one is read.
        if ((*entry)->name != name || (*entry)->type != compression::EntryType::File) continue;
        auto bytes = reader->read_all(limit);
        if (!bytes.ok()) return {MemberStatus::Unreadable, {}};
        return {MemberStatus::Read, std::move(*bytes)};
    }
}

std::optional<fs::path> file_inside(const fs::path& folder, std::string_view text) {
    const fs::path given(text);
    if (text.empty()) return std::nullopt;
    for (const auto& part : given)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    // canonical needs the path to exist, so a missing file also ends in none. An absolute text is
    // taken as it is and has to pass the same containment check below.
    const fs::path target = fs::canonical(given.is_absolute() ? given : base / given, ec);
    if (ec || !fs::is_regular_file(target, ec)) return std::nullopt;
    // Every link on the way resolved: the file must still lie below the folder.
    const auto [end, _] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    // The comparison goes by path components, not characters: with base /a/pack, the target
    // /a/pack2/x stops at "pack" against "pack2" and is refused, though the strings share a
    // prefix.
    if (end != base.end()) return std::nullopt;
    return target;
}

std::optional<StagedIcon> icon_inside(const fs::path& folder, std::string_view text) {
    auto file = file_inside(folder, text);
    if (!file) return std::nullopt;
    // The path is already resolved, so its last component was no link at the check; Refuse covers
    // one put there since.
    auto bytes = rt_path::read_regular_file(*file, kMaxIconBytes, rt_path::FinalLink::Refuse);
    if (!bytes.ok()) return std::nullopt;
    return StagedIcon{icon_file_name(file->filename().string()), std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
}

Error invalid_index(IndexInError form, std::uint32_t index) {
    if (form == IndexInError::Named) return Error::msg("invalid importable instance index " + std::to_string(index));
    return Error::msg("invalid importable instance index");
}

rt::Task<Result<VisualTaskId>> create_and_prepare(AppHandle app, ImportPlan plan) {
    auto manager = app->instance_manager(app);
    auto group = co_await get_default_group(manager);
    // Each step runs only if the one before it succeeded. When the preparation fails, its error is
    // returned although the instance has already been created.
    if (!group.ok()) co_return std::move(group).error();
    NewInstance fresh;
    fresh.group = *group;
    fresh.name = std::move(plan.name);
    fresh.icon = std::move(plan.icon);
    fresh.version = std::move(plan.version);
    fresh.seconds_played = plan.seconds_played;
    fresh.last_played = plan.last_played;
    // The initializer is moved out of the plan on its own. deep_check is a plain flag that no move
    // touches, so it can still be read from the plan further down.
    auto initializer = std::move(plan.initializer);
    auto created = co_await create_instance_ext(manager, std::move(fresh), std::move(initializer));
    if (!created.ok()) co_return std::move(created).error();
    std::optional<account::FullAccount> no_account;
    std::optional<launch::CallbackTask> no_callback;
    auto preparing = launch::prepare_game(app->launch_manager(app), *created, std::move(no_account),
                                          std::move(no_callback), plan.deep_check);
    auto prepared = co_await std::move(preparing);
    if (!prepared.ok()) co_return std::move(prepared).error();
    co_return prepared->task_id;
}

InstanceVersionSource plain_version(domain::StandardVersion version) {
    return InstanceVersionSource{serde::kind<InstanceVersionSourceKind::Version>,
                                 domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, std::move(version)}};
}

}  // namespace tarnel::importer
