#pragma once
// Every table module: the query surface of each table (its tag, fields and
// actions) and the declarations that its queries are compiled in its own source.
//
// Each table header ends by including this one, so whichever table header a
// file includes, every table can be queried. The records themselves are in
// Records.hpp (all of them, as they hold each other), which brings no query
// engine: a file that only holds, passes or fills records includes that one;
// a table header brings the engine and all tables (about 2k lines of
// declarations; the code is in their .cpp files): keep it out of widely
// included headers and include it in the .cpp files that query.

#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/FrontendPreference.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/db/Account.hpp"
#include "tarnel_repos/db/Skin.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_repos/db/HttpCache.hpp"
#include "tarnel_repos/db/VersionInfoCache.hpp"
#include "tarnel_repos/db/PartialVersionInfoCache.hpp"
#include "tarnel_repos/db/LwjglMetaCache.hpp"
#include "tarnel_repos/db/AssetsMetaCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackCache.hpp"
#include "tarnel_repos/db/ModrinthModpackCache.hpp"
#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"
#include "tarnel_repos/db/ModrinthModpackImageCache.hpp"

#include "tarnel_repos/engine/Actions.hpp"

// Each table's queries are compiled in its own source.
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::app_configuration::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::frontend_preference::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::java::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::java_profile::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::account::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::skin::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::instance::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::instance_group::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::server::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::server_group::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::mod_file_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::server_mod_file_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::http_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::version_info_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::partial_version_info_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::lwjgl_meta_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::assets_meta_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::mod_metadata::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::curse_forge_mod_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::modrinth_mod_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::local_mod_image_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::curse_forge_mod_image_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::modrinth_mod_image_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::curse_forge_modpack_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::modrinth_modpack_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::curse_forge_modpack_image_cache::Tag)
TARNEL_REPOS_EXTERN_QUERIES(tarnel::repos::db::modrinth_modpack_image_cache::Tag)
