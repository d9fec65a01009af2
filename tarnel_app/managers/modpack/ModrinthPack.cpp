/*
 * Turns a Modrinth pack into its parsed index and a list of downloads aimed at `staging/instance`,
 * then unpacks `overrides/` into the same directory. URLs, sizes and hashes are all taken from the
 * index, which is why it is read before anything else. Files already installed with the same
 * content are marked as kept by comparing them with the previous packinfo. Any error ends the
 * preparation and is returned to the caller.
 */
#include "tarnel_app/managers/modpack/ModrinthPack.hpp"

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::modpack {

namespace fs = std::filesystem;
namespace mr = platforms::modrinth;

namespace {

// A file without an environment counts as meant for the client; with one, only `Required` does, so
// an optional file is left out.
bool for_client(const mr::ModrinthFile& file) {
    return !file.env || file.env->client == mr::ModrinthEnvironmentSupport::Required;
}

}  // namespace

std::optional<net::Checksum> modrinth_checksum(const mr::Hashes& hashes) {
    if (!hashes.sha512.empty()) return net::Checksum::sha512(hashes.sha512);
    if (!hashes.sha1.empty()) return net::Checksum::sha1(hashes.sha1);
    return std::nullopt;
}

rt::Task<Result<PreparedMrpack>> prepare_modpack_from_mrpack(fs::path mrpack,
                                                             const std::optional<packinfo::PackInfo>* previous,
                                                             fs::path staging, PackProgressSink progress,
                                                             bool skip_overrides) {
    auto read_manifest = [&]() -> Result<mr::ModpackIndex> {
        auto text = compression::ArchiveReader::read_named_entry(mrpack, "modrinth.index.json", kMaxManifestBytes);
        if (!text.ok()) return std::move(text).error();
        return mr::ModpackIndex::from_bytes(*text);
    };
    auto read = co_await rt::spawn_blocking(std::move(read_manifest));
    CO_TRY(auto index, std::move(read));

    const fs::path game = staging / "instance";
    {
        std::error_code ec;
        fs::create_directories(game, ec);
        if (ec) co_return rt_path::IoError(ec);
    }

    // Pointers into `index.files`, valid because `index` is not touched until it is moved out at
    // the end. Collected first so that the progress below knows its total.
    std::vector<const mr::ModrinthFile*> client;
    for (const auto& f : index.files)
        if (for_client(f)) client.push_back(&f);

    PreparedMrpack out;
    for (std::size_t i = 0; i < client.size(); ++i) {
        const auto& file = *client[i];
        std::optional<std::string> kept;
        std::array<std::uint8_t, 64> sha512{};
        // 128 hex digits fill the 64 bytes. A file without a well-formed SHA-512 is never kept,
        // even if its SHA-1 is known.
        if (previous && *previous && file.hashes.sha512.size() == 128 && text::hex_decode(file.hashes.sha512, sha512)) {
            const std::string key = packinfo::file_key(file.path);
            auto it = (*previous)->files.find(key);
            if (it != (*previous)->files.end() && it->second.sha512 == sha512) kept = key;
        }
        CO_TRY(auto target, rt_path::secure_path_join(game, file.path));
        // Only the first URL is used; further mirrors are not tried here.
        if (file.downloads.empty()) co_return Error::msg("Failed to get download url for mod");
        net::Downloadable download(file.downloads.front(), std::move(target));
        download.size = file.file_size;
        download.checksum = modrinth_checksum(file.hashes);
        // Sent before the entry is added: three files report 0, 1 and 2 of 3, and stage_archive
        // sets the final done mark. A closed channel ends the preparation here, while during
        // extraction it is ignored.
        if (progress.send(PackProgress{PackProgress::Kind::ResolvingFiles, i, client.size()}).ok() == false)
            co_return Error::msg("channel closed");
        out.entries.push_back(PackFileEntry{std::move(download), std::move(kept)});
    }

    if (!skip_overrides) {
        auto extract = [&]() -> Result<void> {
            return extract_overrides(mrpack, OverrideRules{{"overrides"}, UnsafeEntry::Fail}, game,
                                     [&](std::uint64_t current, std::uint64_t total) {
                                         (void)progress.send(
                                             PackProgress{PackProgress::Kind::ExtractingOverrides, current, total});
                                     });
        };
        auto extracted = co_await rt::spawn_blocking(std::move(extract));
        CO_TRY_VOID(std::move(extracted));
    }
    out.index = std::move(index);
    co_return out;
}

}  // namespace tarnel::modpack
