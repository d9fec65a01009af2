#include "tarnel_app/managers/server/Icons.hpp"

#include <filesystem>
#include <vector>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/IconDownload.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;

std::string to_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

rt::Task<Result<std::optional<std::string>>> read_server_icon(ServerManagerRef self, ServerId id) {
    auto finding = server_folder(self, id);
    CO_TRY(const auto folder, co_await std::move(finding));
    const fs::path icon = folder.to_path() / "icon.png";
    auto job = [icon]() -> Result<std::optional<std::string>> {
        std::error_code ec;
        (void)fs::status(icon, ec);
        if (ec) return std::optional<std::string>{};
        // The icon file itself, never what a link there leads to.
        auto bytes = read_file_blocking(icon, kMaxIconBytes, rt_path::FinalLink::Refuse);
        if (!bytes.ok()) return std::move(bytes).error().context("Failed to read server icon");
        return std::optional<std::string>(std::move(bytes).value());
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<Result<std::optional<std::string>>> read_server_mod_icon(ServerManagerRef self, std::string mod_id) {
    namespace db = repos::db;
    namespace sf = db::server_mod_file_cache;
    namespace mm = db::mod_metadata;
    auto fetch = sf::metadata.fetch({mm::logo_image.fetch(),
                                     mm::curseforge.fetch({db::curse_forge_mod_cache::logo_image.fetch()}),
                                     mm::modrinth.fetch({db::modrinth_mod_cache::logo_image.fetch()})});
    auto finding = self.app->db_client->server_mod_file_cache().find_unique(sf::id.equals(mod_id)).with(std::move(fetch));
    CO_TRY(auto row, co_await finding.exec());
    if (!row) co_return Error::msg("Server mod not found: " + mod_id);
    const auto& file = *row;
    if (!file.metadata || !*file.metadata) co_return Error::msg("broken db state");
    const auto& meta = **file.metadata;
    if (meta.curseforge && *meta.curseforge) {
        const auto& cf = **meta.curseforge;
        if (cf.logo_image && *cf.logo_image && (*cf.logo_image)->data)
            co_return std::optional<std::string>(to_text(*(*cf.logo_image)->data));
    }
    if (meta.modrinth && *meta.modrinth) {
        const auto& mr = **meta.modrinth;
        if (mr.logo_image && *mr.logo_image && (*mr.logo_image)->data)
            co_return std::optional<std::string>(to_text(*(*mr.logo_image)->data));
    }
    if (meta.logo_image && *meta.logo_image) co_return std::optional<std::string>(to_text((*meta.logo_image)->data));
    co_return std::optional<std::string>{};
}

}  // namespace tarnel::server
