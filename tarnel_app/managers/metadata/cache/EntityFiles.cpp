/*
 * Loads an entity's mod files together with their metadata rows, from the instance table or the
 * server table depending on the entity's kind. Both branches pass their rows through the same
 * helper, so callers get one list type for either kind, and a failed query ends the task with its
 * error.
 */
#include "tarnel_app/managers/metadata/cache/EntityFiles.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"

namespace tarnel::metadata {

namespace mf = repos::db::mod_file_cache;
namespace sf = repos::db::server_mod_file_cache;

rt::Task<Result<std::vector<FileMetadata>>> files_with_metadata(AppHandle app, CacheEntityId entity,
                                                                repos::WhereParam<repos::db::mod_metadata::Tag> where,
                                                                std::vector<repos::WithParam<repos::db::mod_metadata::Tag>> with,
                                                                Worlds worlds) {
    std::vector<FileMetadata> out;
    // Moves the name and metadata out of the row, which is not used again. Rows whose metadata is
    // not loaded or not present are left out, so the result can be shorter than the row list.
    auto add = [&out](std::string& filename, auto& metadata) {
        if (metadata && *metadata) out.push_back({std::move(filename), std::move(**metadata)});
    };
    if (entity.kind == CacheEntityId::Kind::Instance) {
        std::vector<mf::WhereParam> filter{mf::instance_id.equals(entity.id)};
        // Only the instance query has this filter; for a server the worlds argument has no effect.
        if (worlds == Worlds::Skipped) filter.push_back(mf::addon_type.not_(std::string("worlds")));
        filter.push_back(mf::metadata.is({std::move(where)}));
        auto query = app->db_client->mod_file_cache().find_many(std::move(filter)).with(mf::metadata.fetch(std::move(with)));
        CO_TRY(auto rows, co_await query.exec());
        for (auto& row : rows) add(row.filename, row.metadata);
    } else {
        auto query = app->db_client->server_mod_file_cache()
                         .find_many({sf::server_id.equals(entity.id), sf::metadata.is({std::move(where)})})
                         .with(sf::metadata.fetch(std::move(with)));
        CO_TRY(auto rows, co_await query.exec());
        for (auto& row : rows) add(row.filename, row.metadata);
    }
    co_return out;
}

}  // namespace tarnel::metadata
