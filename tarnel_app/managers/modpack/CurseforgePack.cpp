/*
 * Turns a CurseForge pack zip into its parsed manifest and a list of files to download, then
 * unpacks its override folder under `staging`. The manifest is read first, because both batched
 * lookups take their ids from it. The answers go into maps, and a walk over the manifest's list
 * joins each reference with its project and its file. Listed files are only described here, by
 * URL, target, size and checksum; fetching them is left to the caller.
 */
#include "tarnel_app/managers/modpack/CurseforgePack.hpp"

#include <unordered_map>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::modpack {

namespace fs = std::filesystem;
namespace cf = platforms::curseforge;

std::optional<net::Checksum> curseforge_checksum(const cf::File& file) {
    // An empty value can never verify: it counts as no value.
    auto first = [&](cf::HashAlgo algo) -> const cf::FileHash* {
        for (const auto& h : file.hashes)
            if (h.algo == algo && !h.value.empty()) return &h;
        return nullptr;
    };
    // With an empty SHA-1 and an MD5 in the list, the SHA-1 is passed over and the MD5 is
    // returned.
    if (const auto* sha1 = first(cf::HashAlgo::Sha1)) return net::Checksum::sha1(sha1->value);
    if (const auto* md5 = first(cf::HashAlgo::Md5)) return net::Checksum::md5(md5->value);
    return std::nullopt;
}

rt::Task<Result<PreparedCfpack>> prepare_modpack_from_zip(AppHandle app, fs::path zip, vtask::Subtask* lookups,
                                                          const std::optional<packinfo::PackInfo>* previous,
                                                          fs::path staging, PackProgressSink progress,
                                                          bool skip_overrides) {
    // Captures `zip` by reference: it lives in the coroutine frame, which stays until the awaited
    // blocking call is over.
    auto read_manifest = [&]() -> Result<cf::Manifest> {
        auto text = compression::ArchiveReader::read_named_entry(zip, "manifest.json", kMaxManifestBytes);
        if (!text.ok()) return std::move(text).error();
        return cf::Manifest::from_bytes(*text);
    };
    auto read = co_await rt::spawn_blocking(std::move(read_manifest));
    CO_TRY(auto manifest, std::move(read));
    CO_TRY(auto versions, co_await minecraft::get_minecraft_manifest(app->minecraft_manager(app)));
    const std::string game_version = manifest.minecraft.version;

    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client_ref, platforms->curseforge_client());
    const modplatforms::curseforge::CurseForge& client = client_ref.get();

    modplatforms::curseforge::ModsParameters mods;
    for (const auto& f : manifest.files) mods.body.mod_ids.push_back(f.project_id);
    CO_TRY(auto projects, co_await client.get_mods(std::move(mods)));
    std::unordered_map<std::int32_t, cf::Mod> project_by_id;
    // Keyed by id, so the walk below depends neither on the order of the answers nor on their
    // number; of two answers with one id the later stays.
    for (auto& m : projects.data) project_by_id.insert_or_assign(m.id, std::move(m));

    std::unordered_map<std::int32_t, cf::File> file_by_id;
    if (!manifest.files.empty()) {
        modplatforms::curseforge::FilesParameters files;
        for (const auto& f : manifest.files) files.body.file_ids.push_back(f.file_id);
        CO_TRY(auto answered, co_await client.get_files(std::move(files)));
        for (auto& f : answered.data) file_by_id.insert_or_assign(f.id, std::move(f));
    }

    PreparedCfpack out;
    for (const auto& ref : manifest.files) {
        auto file_it = file_by_id.find(ref.file_id);
        // One reference without an answer fails the whole pack, so a mod is never left out
        // silently.
        if (file_it == file_by_id.end()) co_return Error::msg("Failed to get mod file: " + std::to_string(ref.file_id));
        auto project_it = project_by_id.find(ref.project_id);
        if (project_it == project_by_id.end())
            co_return Error::msg("Failed to get addon: " + std::to_string(ref.project_id));
        const cf::File& file = file_it->second;
        // A project without a class is placed as a mod.
        const cf::ClassId cls = project_it->second.class_id.value_or(cf::ClassId::Mods);
        const fs::path folder = cls.into_path(staging, game_version, versions);

        // The platform's file name becomes a file in that folder, nothing else.
        if (!instance::is_plain_file_name(file.file_name))
            co_return Error::msg("CurseForge file " + std::to_string(file.id) + " has an unsafe file name: " +
                                 file.file_name);

        std::optional<std::string> kept;
        if (previous && *previous) {
            // The path as seen from the game directory: `staging/instance/mods` and `a.jar` give
            // `mods/a.jar`, the form in which the installed files are keyed.
            const std::string key =
                packinfo::file_key(folder.lexically_relative(staging / "instance").generic_string() + "/" +
                                   file.file_name);
            auto it = (*previous)->files.find(key);
            if (it != (*previous)->files.end()) {
                // The installed file is kept only when its MD5 equals the first well-formed one
                // listed (32 hex digits for 16 bytes). That one decides, match or not; without one
                // the file is downloaded again.
                for (const auto& h : file.hashes) {
                    std::array<std::uint8_t, 16> md5{};
                    if (h.algo != cf::HashAlgo::Md5 || h.value.size() != 32 || !text::hex_decode(h.value, md5))
                        continue;
                    if (md5 == it->second.md5) kept = key;
                    break;
                }
            }
        }
        // Needed for a kept file too, as its entry still carries a full download.
        if (!file.download_url) co_return Error::msg("Failed to get download url for mod");
        net::Downloadable download(*file.download_url, folder / file.file_name);
        download.checksum = curseforge_checksum(file);
        download.size = file.file_length;
        out.entries.push_back(PackFileEntry{std::move(download), std::move(kept)});
    }
    // Reached only when every reference was resolved; a caller without a subtask passes null.
    if (lookups) lookups->update_progress(vtask::OpaqueProgress{true});

    if (!skip_overrides) {
        const fs::path game = staging / "instance";
        std::error_code ec;
        fs::create_directories(game, ec);
        if (ec) co_return rt_path::IoError(ec);
        const std::string folder = manifest.overrides;
        auto extract = [&]() -> Result<void> {
            // An override with an unsafe path is dropped without a word here, while the Modrinth
            // preparer fails on it. The result of `send` is ignored, so extraction goes on when
            // nobody listens.
            return extract_overrides(zip, OverrideRules{{folder}, UnsafeEntry::Skip}, game,
                                     [&](std::uint64_t current, std::uint64_t total) {
                                         (void)progress.send(
                                             PackProgress{PackProgress::Kind::ExtractingOverrides, current, total});
                                     });
        };
        auto extracted = co_await rt::spawn_blocking(std::move(extract));
        CO_TRY_VOID(std::move(extracted));
    }
    // Moved only now: the walk above reads the file list in place, and the override folder's name
    // is copied from it.
    out.manifest = std::move(manifest);
    co_return out;
}

}  // namespace tarnel::modpack
