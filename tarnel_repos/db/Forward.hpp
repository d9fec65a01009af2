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

}  // namespace tarnel::repos::db
