/*
 * Turns a vxlpack.json archive into a list of downloads, a filled staging directory and the game
 * version to install. The manifest is read first; its platform files then go to Modrinth, and
 * those left over go to CurseForge. What neither platform knows must exist in the pack's override
 * folders, otherwise preparation fails. A failed platform lookup is remembered rather than
 * returned at once, because a later tier may still supply the files. Archive work runs through
 * spawn_blocking while the coroutine waits, and extraction comes last, once every platform file
 * has a source.
 */
#include "tarnel_app/managers/modpack/VxlPack.hpp"

#include "tarnel_compression/ArchiveReader.hpp"

#include <map>
#include <unordered_map>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::modpack {

namespace fs = std::filesystem;
namespace v1 = platforms::vexlar::manifest::v1;

namespace {

constexpr std::string_view kVxlLog = "tarnel_app::managers::minecraft::vxlpack";

struct ResolvedFile {
    std::string url;
    std::string path;  // relative to the game directory
    std::string sha1;
    std::uint64_t size = 0;
};

// Names from a platform's answer are appended to "mods/", so only a single path component is
// accepted. "a.jar" passes; "", "..", "x/a.jar" and "x\a.jar" do not.
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Asks in slices of kResolveBatch: 2500 files give requests of 1000, 1000 and 500. An error in one
// request ends the whole lookup and drops the slices already answered. A hash missing from the
// answer gets no table entry, which is how the caller recognises it as unresolved.
rt::Task<Result<std::map<std::string, ResolvedFile>>> batch_resolve_modrinth(AppHandle app,
                                                                             std::vector<v1::FileHashes> files) {
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client_ref, platforms->modrinth_client());
    const auto& client = client_ref.get();
    std::map<std::string, ResolvedFile> table;
    for (std::size_t start = 0; start < files.size(); start += kResolveBatch) {
        platforms::modrinth::VersionHashesQuery query;
        for (std::size_t i = start; i < std::min(files.size(), start + kResolveBatch); ++i)
            query.hashes.push_back(files[i].sha512);
        query.algorithm = platforms::modrinth::HashAlgorithm::Sha512;
        CO_TRY(auto answer, co_await client.get_versions_from_hash(std::move(query)));
        for (const auto& [hash, version] : answer) {
            for (const auto& file : version.files) {
                // A version can list several files, and only the one bearing the requested hash is
                // the pack's file. The search stops there even when its name is refused, so that
                // hash stays out of the table and falls to the next tier.
                if (file.hashes.sha512 != hash) continue;
                if (plain_name(file.filename))
                    table.insert_or_assign(hash, ResolvedFile{file.url, "mods/" + file.filename, file.hashes.sha1, file.size});
                break;
            }
        }
    }
    co_return table;
}

// Sliced like the Modrinth lookup, but keyed by the 32-bit murmur2 fingerprint, and only exact
// matches are taken.
rt::Task<Result<std::unordered_map<std::uint32_t, ResolvedFile>>> batch_resolve_curseforge(
    AppHandle app, std::vector<v1::FileHashes> files) {
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client_ref, platforms->curseforge_client());
    const auto& client = client_ref.get();
    std::unordered_map<std::uint32_t, ResolvedFile> table;
    for (std::size_t start = 0; start < files.size(); start += kResolveBatch) {
        std::vector<std::uint32_t> prints;
        for (std::size_t i = start; i < std::min(files.size(), start + kResolveBatch); ++i)
            prints.push_back(files[i].murmur2);
        CO_TRY(auto answer, co_await client.get_fingerprints(std::move(prints)));
        for (const auto& match : answer.data.exact_matches) {
            const auto& file = match.file;
            // A match without a download URL cannot be fetched from here, so it is left unresolved
            // and the overrides get their turn.
            if (!file.download_url || !plain_name(file.file_name)) continue;
            // Stays empty when no SHA-1 is listed; the caller then uses the one from the manifest.
            std::string sha1;
            for (const auto& h : file.hashes)
                if (h.algo == platforms::curseforge::HashAlgo::Sha1) {
                    sha1 = h.value;
                    break;
                }
            table.insert_or_assign(file.file_fingerprint,
                                   ResolvedFile{*file.download_url, "mods/" + file.file_name, sha1, file.file_length});
        }
    }
    co_return table;
}

}  // namespace

// `previous` may be null or point to an empty optional; both mean there is no earlier install to
// compare with. `skip_overrides` drops only the extraction: the override folders are still
// searched for files that no platform resolved.
rt::Task<Result<PreparedVxlpack>> prepare_modpack_from_vxlpack(AppHandle app, fs::path pack,
                                                               const std::optional<packinfo::PackInfo>* previous,
                                                               fs::path staging, PackProgressSink progress,
                                                               bool skip_overrides) {
    TLOG_DEBUG(kVxlLog, "Preparing VXLPack modpack from {}", text::debug_quote(pack.string()));
    auto read_manifest = [&]() -> Result<v1::Manifest> {
        auto text = compression::ArchiveReader::read_entry(pack, "vxlpack.json", kMaxManifestBytes);
        if (!text.ok()) return std::move(text).error();
        if (!*text) return Error::msg("Missing vxlpack.json manifest");
        auto parsed = v1::Manifest::from_bytes(**text);
        if (!parsed.ok()) return std::move(parsed).error().context("Failed to parse vxlpack.json");
        return parsed;
    };
    auto read = co_await rt::spawn_blocking(std::move(read_manifest));
    CO_TRY(auto manifest, std::move(read));

    // The pointers in `unresolved` below refer to elements of this vector, so it must not grow or
    // be moved from once they are taken.
    std::vector<v1::FileHashes> platform_files;
    for (const auto& entry : manifest.entries)
        if (const auto* p = entry.get_if<v1::PackFileKind::Platform>()) platform_files.push_back(p->hashes);
    const std::size_t n = platform_files.size();

    std::vector<std::string> folders{manifest.overrides};
    if (manifest.client_overrides) folders.push_back(*manifest.client_overrides);
    const fs::path game = staging / "instance";

    PreparedVxlpack out;
    // Progress goes 0, n / 2, n, so five files report 0, 2 and 5: the steps mark finished lookups,
    // not single files. The result of a send is ignored.
    if (n == 0) {
        TLOG_DEBUG(kVxlLog, "No platform files to resolve");
    } else {
        (void)progress.send(PackProgress{PackProgress::Kind::ResolvingFiles, 0, n});
        TLOG_DEBUG(kVxlLog, "Resolving {} files from Modrinth", n);
        // Holds the first platform failure. It reaches the caller only if some file is found
        // nowhere, and then turns the message into one that asks for a retry.
        std::optional<Error> platform_error;
        std::map<std::string, ResolvedFile> by_sha512;
        auto modrinth = co_await batch_resolve_modrinth(app, platform_files);
        if (modrinth.ok()) {
            by_sha512 = std::move(modrinth).value();
            TLOG_DEBUG(kVxlLog, "Modrinth resolved {} files", by_sha512.size());
        } else {
            TLOG_WARN(kVxlLog, "Modrinth batch resolution failed: {}", modrinth.error().display());
            platform_error = std::move(modrinth).error().context("Modrinth file resolution failed");
        }
        (void)progress.send(PackProgress{PackProgress::Kind::ResolvingFiles, n / 2, n});

        std::vector<v1::FileHashes> remaining;
        // After a Modrinth failure the table is empty, so every file is passed on to CurseForge.
        for (const auto& f : platform_files)
            if (!by_sha512.contains(f.sha512)) remaining.push_back(f);
        std::unordered_map<std::uint32_t, ResolvedFile> by_print;
        if (!remaining.empty()) {
            TLOG_DEBUG(kVxlLog, "Resolving {} remaining files from CurseForge", remaining.size());
            auto curseforge = co_await batch_resolve_curseforge(app, std::move(remaining));
            if (curseforge.ok()) {
                by_print = std::move(curseforge).value();
                TLOG_DEBUG(kVxlLog, "CurseForge resolved {} files", by_print.size());
            } else {
                TLOG_WARN(kVxlLog, "CurseForge batch resolution failed: {}", curseforge.error().display());
                if (!platform_error)
                    platform_error = std::move(curseforge).error().context("CurseForge file resolution failed");
            }
        }
        (void)progress.send(PackProgress{PackProgress::Kind::ResolvingFiles, n, n});

        std::vector<const v1::FileHashes*> unresolved;
        for (const auto& f : platform_files) {
            const ResolvedFile* found = nullptr;
            if (auto it = by_sha512.find(f.sha512); it != by_sha512.end()) found = &it->second;
            else if (auto it2 = by_print.find(f.murmur2); it2 != by_print.end()) found = &it2->second;
            if (!found) {
                TLOG_WARN(kVxlLog, "Platform resolution failed for SHA512: {}, will check overrides", f.sha512);
                unresolved.push_back(&f);
                continue;
            }
            CO_TRY(auto target, rt_path::secure_path_join(game, found->path));
            net::Downloadable download(found->url, std::move(target));
            const std::string& sha1 = found->sha1.empty() ? f.sha1 : found->sha1;
            if (!sha1.empty()) download.checksum = net::Checksum::sha1(sha1);
            download.size = found->size;
            // Already installed only when the installed file is this very file.
            std::optional<std::string> kept;
            std::array<std::uint8_t, 64> sha512{};
            // 64 bytes need exactly 128 hex digits; with any other text the file counts as not
            // installed. A resolved path "mods/a.jar" is looked up as "/mods/a.jar", and the
            // recorded digest must match too, so a new build under an old name is not marked as
            // kept.
            if (previous && *previous && f.sha512.size() == 128 && text::hex_decode(f.sha512, sha512)) {
                const std::string key = packinfo::file_key(found->path);
                auto it = (*previous)->files.find(key);
                if (it != (*previous)->files.end() && it->second.sha512 == sha512) kept = key;
            }
            out.entries.push_back(PackFileEntry{std::move(download), std::move(kept)});
        }

        if (!unresolved.empty()) {
            std::set<std::string> wanted;
            for (const auto* f : unresolved) wanted.insert(f->sha512);
            auto scan = [&] { return find_in_overrides(pack, folders, wanted); };
            auto scanned = co_await rt::spawn_blocking(std::move(scan));
            CO_TRY(auto found, std::move(scanned));
            // Files found here get no download entry, since they come out of the archive with the
            // overrides. One missing file is enough to fail; a stored platform error takes
            // precedence because the file might have been resolved had that request worked.
            for (const auto* f : unresolved) {
                if (found.contains(f->sha512)) continue;
                if (platform_error)
                    co_return std::move(*platform_error)
                        .context("A platform API was temporarily unavailable while resolving modpack files; please retry");
                co_return Error::msg(
                    "Required file could not be resolved from platforms or found in overrides. SHA512: " + f->sha512);
            }
            TLOG_DEBUG(kVxlLog, "{} platform files will be extracted from overrides instead of downloading",
                       unresolved.size());
        }
    }

    // Reached only when every platform file has a source, so an unresolvable pack fails before
    // anything is extracted.
    if (!skip_overrides) {
        std::error_code ec;
        fs::create_directories(game, ec);
        if (ec) co_return rt_path::IoError(ec);
        auto extract = [&]() -> Result<void> {
            return extract_overrides(pack, OverrideRules{folders, UnsafeEntry::Warn}, game,
                                     [&](std::uint64_t current, std::uint64_t total) {
                                         (void)progress.send(
                                             PackProgress{PackProgress::Kind::ExtractingOverrides, current, total});
                                     });
        };
        auto extracted = co_await rt::spawn_blocking(std::move(extract));
        CO_TRY_VOID(std::move(extracted));
    }

    out.version.release = manifest.dependencies.minecraft;
    for (const auto& l : manifest.dependencies.modloaders)
        out.version.modloaders.insert(domain::ModLoader{serde::convert<domain::ModLoaderType>(l.type_), l.version});
    out.manifest = std::move(manifest);
    co_return out;
}

}  // namespace tarnel::modpack
