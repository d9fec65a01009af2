#pragma once
// Every table module.
//
// Each table header ends by including this one. A record holds the records of
// its relations as `Box<other::Data>` (nullopt when not loaded), and a Box is
// copied and destroyed inline, so every related record must be a complete type
// wherever a record is used; the relations run both ways (an instance and its
// mod files, a mod metadata row and its platform rows), so no header can include
// its neighbours before its own record is defined. Including the whole set
// after its own definitions closes every cycle: whichever table header a file
// includes, all records are complete once it is read. The price is that one
// table header brings all of them (about 2k lines of declarations; the code is
// in their .cpp files): keep them out of widely included headers and include
// them in the .cpp files that query.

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
