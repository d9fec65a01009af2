#pragma once
// Forward declarations of the table modules (their tags and records).

namespace tarnel::repos::db {

namespace app_configuration {
struct Tag;
struct Data;
}  // namespace app_configuration
namespace frontend_preference {
struct Tag;
struct Data;
}  // namespace frontend_preference
namespace java {
struct Tag;
struct Data;
}  // namespace java
namespace java_profile {
struct Tag;
struct Data;
}  // namespace java_profile
namespace account {
struct Tag;
struct Data;
}  // namespace account
namespace skin {
struct Tag;
struct Data;
}  // namespace skin
namespace instance {
struct Tag;
struct Data;
}  // namespace instance
namespace instance_group {
struct Tag;
struct Data;
}  // namespace instance_group
namespace server {
struct Tag;
struct Data;
}  // namespace server
namespace server_group {
struct Tag;
struct Data;
}  // namespace server_group
namespace mod_file_cache {
struct Tag;
struct Data;
}  // namespace mod_file_cache
namespace server_mod_file_cache {
struct Tag;
struct Data;
}  // namespace server_mod_file_cache
namespace http_cache {
struct Tag;
struct Data;
}  // namespace http_cache
namespace version_info_cache {
struct Tag;
struct Data;
}  // namespace version_info_cache
namespace partial_version_info_cache {
struct Tag;
struct Data;
}  // namespace partial_version_info_cache
namespace lwjgl_meta_cache {
struct Tag;
struct Data;
}  // namespace lwjgl_meta_cache
namespace assets_meta_cache {
struct Tag;
struct Data;
}  // namespace assets_meta_cache
namespace mod_metadata {
struct Tag;
struct Data;
}  // namespace mod_metadata
namespace curse_forge_mod_cache {
struct Tag;
struct Data;
}  // namespace curse_forge_mod_cache
namespace modrinth_mod_cache {
struct Tag;
struct Data;
}  // namespace modrinth_mod_cache
namespace local_mod_image_cache {
struct Tag;
struct Data;
}  // namespace local_mod_image_cache
namespace curse_forge_mod_image_cache {
struct Tag;
struct Data;
}  // namespace curse_forge_mod_image_cache
namespace modrinth_mod_image_cache {
struct Tag;
struct Data;
}  // namespace modrinth_mod_image_cache
namespace curse_forge_modpack_cache {
struct Tag;
struct Data;
}  // namespace curse_forge_modpack_cache
namespace modrinth_modpack_cache {
struct Tag;
struct Data;
}  // namespace modrinth_modpack_cache
namespace curse_forge_modpack_image_cache {
struct Tag;
struct Data;
}  // namespace curse_forge_modpack_image_cache
namespace modrinth_modpack_image_cache {
struct Tag;
struct Data;
}  // namespace modrinth_modpack_image_cache

}  // namespace tarnel::repos::db
