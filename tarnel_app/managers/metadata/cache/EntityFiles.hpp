#pragma once
// The mod files of an instance or a server with their metadata rows: what the
// platform cachers ask the database for, whichever kind the entity is.

#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

// A file of the entity and its metadata row.
struct FileMetadata {
    std::string filename;
    repos::db::mod_metadata::Data metadata;
};

// Whether an instance's worlds are among the files (a server's never are).
enum class Worlds { Included, Skipped };

// The files of `entity` whose metadata row matches `where`, each with the row
// loaded and `with` loaded from it.
rt::Task<Result<std::vector<FileMetadata>>> files_with_metadata(AppHandle app, CacheEntityId entity,
                                                                repos::WhereParam<repos::db::mod_metadata::Tag> where,
                                                                std::vector<repos::WithParam<repos::db::mod_metadata::Tag>> with,
                                                                Worlds worlds);

}  // namespace tarnel::metadata
