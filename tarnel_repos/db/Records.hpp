#pragma once
// The records of every table (`db::account::Data`, ...) without the query
// engine: what a file that holds, passes or fills records includes. A record
// holds its loaded relations as `Box<other::Data>` or `std::vector<other::Data>`
// and the relations run both ways, so all records are defined here together and
// each is complete wherever one is used. The table headers (db/Account.hpp, ...)
// include this one and add the queries: include them where a file queries.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/OutOfLine.hpp"
#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/Box.hpp"
#include "tarnel_repos/sqlite/Value.hpp"

namespace tarnel::repos::db::app_configuration {

struct Data {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Data);

    std::int32_t id = 0;
    std::string theme;
    bool reduced_motion = false;
    std::string language;
    bool discord_integration = false;
    std::string release_channel;
    std::optional<std::string> active_account_uuid;
    std::optional<Box<account::Data>> active_account_uuid_data;  // not loaded: nullopt; loaded: a Box, empty when there is none
    std::int32_t concurrent_downloads = 0;
    bool download_dependencies = false;
    std::int32_t instances_tile_size = 0;
    std::optional<std::string> instances_group_by;
    bool instances_group_by_asc = false;
    std::optional<std::string> instances_sort_by;
    bool instances_sort_by_asc = false;
    bool instances_duplicate_favorites = false;
    bool show_featured = false;
    bool deletion_through_recycle_bin = false;
    std::optional<std::string> game_resolution;
    std::string launcher_action_on_game_launch;
    bool show_app_close_warning = false;
    std::string java_custom_args;
    std::int32_t xmx = 0;
    std::int32_t xms = 0;
    std::optional<std::int32_t> default_instance_group;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> wrapper_command;
    std::optional<std::string> post_exit_hook;
    bool auto_manage_java_system_profiles = false;
    std::string mod_platform_blacklist;
    std::string mod_channels;
    bool terms_and_privacy_accepted = false;
    std::optional<std::string> terms_and_privacy_accepted_checksum;
    std::optional<std::string> vxl_account_uuid;
    std::optional<Bytes> vxl_account_status;
    std::optional<std::string> installation_id;
    std::int32_t servers_tile_size = 0;
    std::optional<std::string> servers_group_by;
    bool servers_group_by_asc = false;
    std::optional<std::string> servers_sort_by;
    bool servers_sort_by_asc = false;
    bool servers_duplicate_favorites = false;
    std::optional<std::int32_t> default_server_group;
};
// The columns, read by their camelCase names (read_members); the relation is loaded apart.
BOOST_DESCRIBE_STRUCT(Data, (),
                      (id, theme, reduced_motion, language, discord_integration, release_channel, active_account_uuid,
                       concurrent_downloads, download_dependencies, instances_tile_size, instances_group_by,
                       instances_group_by_asc, instances_sort_by, instances_sort_by_asc, instances_duplicate_favorites,
                       show_featured, deletion_through_recycle_bin, game_resolution, launcher_action_on_game_launch,
                       show_app_close_warning, java_custom_args, xmx, xms, default_instance_group, pre_launch_hook,
                       wrapper_command, post_exit_hook, auto_manage_java_system_profiles, mod_platform_blacklist, mod_channels,
                       terms_and_privacy_accepted, terms_and_privacy_accepted_checksum, vxl_account_uuid, vxl_account_status,
                       installation_id, servers_tile_size, servers_group_by, servers_group_by_asc, servers_sort_by,
                       servers_sort_by_asc, servers_duplicate_favorites, default_server_group))

}  // namespace tarnel::repos::db::app_configuration

namespace tarnel::repos::db::frontend_preference {

struct Data {
    std::string key;
    std::string value;
    DateTime updated_at{};
};

}  // namespace tarnel::repos::db::frontend_preference

namespace tarnel::repos::db::java {

struct Data {
    std::string id;
    std::string path;
    std::int32_t major = 0;
    std::string full_version;
    std::string type;
    std::string os;
    std::string arch;
    std::string vendor;
    bool is_valid = false;
    std::optional<std::vector<java_profile::Data>> java_profile;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::java

namespace tarnel::repos::db::java_profile {

struct Data {
    std::string name;
    bool is_system_profile = false;
    std::optional<Box<java::Data>> java;  // not loaded: nullopt; loaded: a Box, empty when there is none
    std::optional<std::string> java_id;
};

}  // namespace tarnel::repos::db::java_profile

namespace tarnel::repos::db::account {

struct Data {
    std::string uuid;
    std::string username;
    std::optional<std::string> access_token;
    std::optional<DateTime> token_expires;
    std::optional<std::string> ms_refresh_token;
    std::optional<std::string> id_token;
    std::optional<std::string> vxl_token;
    DateTime last_used{};
    std::optional<std::string> skin_id;
    std::optional<std::vector<app_configuration::Data>> app_configuration_active_account;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::account

namespace tarnel::repos::db::skin {

struct Data {
    std::string id;
    Bytes skin;
};

}  // namespace tarnel::repos::db::skin

namespace tarnel::repos::db::instance {

struct Data {
    std::int32_t id = 0;
    std::string name;
    std::string shortpath;
    bool favorite = false;
    bool has_pack_update = false;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::optional<Box<instance_group::Data>> group;  // not loaded: nullopt
    std::int32_t group_id = 0;
    std::optional<std::vector<mod_file_cache::Data>> mods;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::instance

namespace tarnel::repos::db::instance_group {

struct Data {
    std::int32_t id = 0;
    std::string name;
    std::int32_t group_index = 0;
    std::optional<std::int32_t> library_position;
    std::optional<std::vector<instance::Data>> instances;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::instance_group

namespace tarnel::repos::db::server {

struct Data {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Data);

    std::int32_t id = 0;
    std::string name;
    std::string shortpath;
    bool favorite = false;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::optional<Box<server_group::Data>> group;  // not loaded: nullopt
    std::int32_t group_id = 0;
    std::string server_type;
    std::string game_version;
    std::int32_t port = 0;
    std::string motd;
    std::int32_t max_players = 0;
    bool online_mode = false;
    std::int32_t xmx = 0;
    std::int32_t xms = 0;
    std::string extra_java_args;
    bool auto_restart = false;
    DateTime date_created{};
    std::optional<DateTime> last_started;
    std::string provider_type;
    std::optional<std::string> hosted_server_id;
    std::optional<std::int32_t> icon_revision;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::optional<std::string> modpack_platform;
    std::optional<std::string> modpack_project_id;
    std::optional<std::string> modpack_file_id;
    std::optional<std::vector<server_mod_file_cache::Data>> mods;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::server

namespace tarnel::repos::db::server_group {

struct Data {
    std::int32_t id = 0;
    std::string name;
    std::int32_t group_index = 0;
    std::optional<std::int32_t> library_position;
    std::optional<std::vector<server::Data>> servers;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::server_group

namespace tarnel::repos::db::mod_file_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    std::int32_t instance_id = 0;
    std::optional<Box<db::instance::Data>> instance;  // not loaded: nullopt
    std::string filename;
    std::int64_t filesize = 0;  // 64-bit although the column is declared INT: files of 2 GiB and more
    bool enabled = false;
    std::string addon_type;
    std::string metadata_id;
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, read by their camelCase names (read_members).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, instance_id, filename, filesize, enabled, addon_type, metadata_id))

}  // namespace tarnel::repos::db::mod_file_cache

namespace tarnel::repos::db::server_mod_file_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    std::int32_t server_id = 0;
    std::optional<Box<db::server::Data>> server;  // not loaded: nullopt
    std::string filename;
    std::int64_t filesize = 0;  // 64-bit although the column is declared INT: files of 2 GiB and more
    bool enabled = false;
    std::string addon_type;
    std::string metadata_id;
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, read by their camelCase names (read_members).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, server_id, filename, filesize, enabled, addon_type, metadata_id))

}  // namespace tarnel::repos::db::server_mod_file_cache

namespace tarnel::repos::db::http_cache {

struct Data {
    std::string url;
    std::int32_t status_code = 0;
    Bytes data;
    // Served without asking the server until then; none: always revalidated.
    std::optional<DateTime> expires_at;
    std::optional<std::string> last_modified;
    std::optional<std::string> etag;
};

}  // namespace tarnel::repos::db::http_cache

namespace tarnel::repos::db::version_info_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    Bytes version_info;
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, version_info))

}  // namespace tarnel::repos::db::version_info_cache

namespace tarnel::repos::db::partial_version_info_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    Bytes partial_version_info;
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, partial_version_info))

}  // namespace tarnel::repos::db::partial_version_info_cache

namespace tarnel::repos::db::lwjgl_meta_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    Bytes lwjgl;
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, lwjgl))

}  // namespace tarnel::repos::db::lwjgl_meta_cache

namespace tarnel::repos::db::assets_meta_cache {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    Bytes assets_index;
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (id, last_updated_at, assets_index))

}  // namespace tarnel::repos::db::assets_meta_cache

namespace tarnel::repos::db::mod_metadata {

struct Data {
    std::string id;
    DateTime last_updated_at{};
    std::int32_t murmur2 = 0;
    Bytes sha512;
    Bytes sha1;
    std::optional<std::string> name;
    std::optional<std::string> modid;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> authors;
    std::string modloaders;
    std::optional<Box<db::local_mod_image_cache::Data>> logo_image;  // not loaded: nullopt
    std::optional<Box<db::curse_forge_mod_cache::Data>> curseforge;  // not loaded: nullopt
    std::optional<Box<db::modrinth_mod_cache::Data>> modrinth;  // not loaded: nullopt
    std::optional<std::vector<db::mod_file_cache::Data>> cached_files;  // not loaded: nullopt
    std::optional<std::vector<db::server_mod_file_cache::Data>> server_cached_files;  // not loaded: nullopt
};

}  // namespace tarnel::repos::db::mod_metadata

namespace tarnel::repos::db::curse_forge_mod_cache {

struct Data {
    std::string metadata_id;
    std::int32_t murmur2 = 0;
    std::int32_t project_id = 0;
    std::int32_t file_id = 0;
    std::string name;
    std::string version;
    std::string urlslug;
    std::string summary;
    std::string authors;
    std::int32_t release_type = 0;
    std::string update_paths;
    DateTime cached_at{};
    std::optional<Box<db::curse_forge_mod_image_cache::Data>> logo_image;  // not loaded: nullopt
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, murmur2, project_id, file_id, name, version, urlslug, summary, authors,
                               release_type, update_paths, cached_at))

}  // namespace tarnel::repos::db::curse_forge_mod_cache

namespace tarnel::repos::db::modrinth_mod_cache {

struct Data {
    std::string metadata_id;
    std::string sha512;
    std::string project_id;
    std::string version_id;
    std::string title;
    std::string version;
    std::string urlslug;
    std::string description;
    std::string authors;
    std::int32_t release_type = 0;
    std::string update_paths;
    std::string filename;
    std::string file_url;
    DateTime cached_at{};
    std::optional<Box<db::modrinth_mod_image_cache::Data>> logo_image;  // not loaded: nullopt
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, sha512, project_id, version_id, title, version, urlslug, description, authors,
                               release_type, update_paths, filename, file_url, cached_at))

}  // namespace tarnel::repos::db::modrinth_mod_cache

namespace tarnel::repos::db::local_mod_image_cache {

struct Data {
    std::string metadata_id;
    Bytes data;
    std::optional<Box<db::mod_metadata::Data>> metadata;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, data))

}  // namespace tarnel::repos::db::local_mod_image_cache

namespace tarnel::repos::db::curse_forge_mod_image_cache {

struct Data {
    std::string metadata_id;
    std::string url;
    std::optional<Bytes> data;
    std::int32_t up_to_date = 0;
    std::optional<Box<db::curse_forge_mod_cache::Data>> metadata;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, url, data, up_to_date))

}  // namespace tarnel::repos::db::curse_forge_mod_image_cache

namespace tarnel::repos::db::modrinth_mod_image_cache {

struct Data {
    std::string metadata_id;
    std::string url;
    std::optional<Bytes> data;
    std::int32_t up_to_date = 0;
    std::optional<Box<db::modrinth_mod_cache::Data>> metadata;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (metadata_id, url, data, up_to_date))

}  // namespace tarnel::repos::db::modrinth_mod_image_cache

namespace tarnel::repos::db::curse_forge_modpack_cache {

struct Data {
    std::int32_t project_id = 0;
    std::int32_t file_id = 0;
    std::string modpack_name;
    std::string version_name;
    std::string url_slug;
    std::optional<Box<db::curse_forge_modpack_image_cache::Data>> logo_image;  // not loaded: nullopt
    DateTime updated_at{};
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, file_id, modpack_name, version_name, url_slug, updated_at))

}  // namespace tarnel::repos::db::curse_forge_modpack_cache

namespace tarnel::repos::db::modrinth_modpack_cache {

struct Data {
    std::string project_id;
    std::string version_id;
    std::string modpack_name;
    std::string version_name;
    std::string url_slug;
    std::optional<Box<db::modrinth_modpack_image_cache::Data>> logo_image;  // not loaded: nullopt
    DateTime updated_at{};
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, version_id, modpack_name, version_name, url_slug, updated_at))

}  // namespace tarnel::repos::db::modrinth_modpack_cache

namespace tarnel::repos::db::curse_forge_modpack_image_cache {

struct Data {
    std::int32_t project_id = 0;
    std::int32_t file_id = 0;
    std::string url;
    std::optional<Bytes> data;
    std::optional<Box<db::curse_forge_modpack_cache::Data>> curse_forge_modpack_cache;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, file_id, url, data))

}  // namespace tarnel::repos::db::curse_forge_modpack_image_cache

namespace tarnel::repos::db::modrinth_modpack_image_cache {

struct Data {
    std::string project_id;
    std::string version_id;
    std::string url;
    std::optional<Bytes> data;
    std::optional<Box<db::modrinth_modpack_cache::Data>> modrinth_modpack_cache;  // not loaded: nullopt
};
// The columns, by their camelCase names (CacheTable.hpp).
BOOST_DESCRIBE_STRUCT(Data, (), (project_id, version_id, url, data))

}  // namespace tarnel::repos::db::modrinth_modpack_image_cache
