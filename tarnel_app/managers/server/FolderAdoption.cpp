#include "tarnel_app/managers/server/FolderAdoption.hpp"

#include <algorithm>
#include <array>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/NewServerRow.hpp"
#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/PropertyCopies.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/ZipDirectory.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::server {

struct JarVersion {
    std::optional<std::string> id;
    std::optional<std::string> name;
};
BOOST_DESCRIBE_STRUCT(JarVersion, (), (id, name))

namespace {

namespace fs = std::filesystem;
namespace db = repos::db;
using domain::server::LaunchConfig;

constexpr std::string_view kAdoptionLog = "tarnel_app::managers::server";
// A vanilla server jar is some 50 MiB; a modded one may bundle more.
constexpr std::size_t kMaxJarBytes = 256u << 20;
constexpr std::size_t kMaxVersionJsonBytes = 64u << 10;
constexpr std::size_t kMaxVersionBytes = 64;

bool looks_like_version(std::string_view v) {
    if (v.empty() || v.size() > kMaxVersionBytes) return false;
    return std::all_of(v.begin(), v.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               std::string_view(".-+_").find(c) != std::string_view::npos;
    });
}

std::optional<std::string> version_or_none(std::string_view v) {
    if (!looks_like_version(v)) return std::nullopt;
    return std::string(v);
}

// "<game>-<version>", the folder and jar names of Forge's artifacts.
std::optional<LaunchedLoader> forge_of(std::string_view full, std::string_view type = "forge") {
    const auto dash = full.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto game = version_or_none(full.substr(0, dash));
    auto version = version_or_none(full.substr(dash + 1));
    if (!game || !version || game->find('.') == std::string::npos) return std::nullopt;
    return LaunchedLoader{std::string(type), std::move(version), std::move(game)};
}

// The value after `key` ("--key value" or "--key=value").
std::optional<std::string> arg_value(const std::vector<std::string>& args, std::string_view key) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == key && i + 1 < args.size()) return args[i + 1];
        if (a.size() > key.size() && a.starts_with(key) && a[key.size()] == '=') return a.substr(key.size() + 1);
    }
    return std::nullopt;
}

std::optional<LaunchedLoader> from_game_args(const std::vector<std::string>& args) {
    const auto game = arg_value(args, "--fml.mcVersion");
    auto game_version = game ? version_or_none(*game) : std::nullopt;
    if (auto neo = arg_value(args, "--fml.neoForgeVersion"))
        return LaunchedLoader{"neoforge", version_or_none(*neo), game_version};
    if (auto forge = arg_value(args, "--fml.forgeVersion")) {
        // NeoForge's first builds (for 1.20.1) still name themselves Forge, of their own group.
        const bool neo = arg_value(args, "--fml.forgeGroup") == "net.neoforged";
        return LaunchedLoader{neo ? "neoforge" : "forge", version_or_none(*forge), game_version};
    }
    if (auto target = arg_value(args, "--launchTarget")) {
        if (target->find("neoforge") != std::string::npos) return LaunchedLoader{"neoforge", std::nullopt, game_version};
        if (target->find("forge") != std::string::npos || target->find("fml") != std::string::npos)
            return LaunchedLoader{"forge", std::nullopt, game_version};
    }
    return std::nullopt;
}

std::optional<LaunchedLoader> from_jar(const std::optional<std::string>& jar_path) {
    if (!jar_path) return std::nullopt;
    const std::string jar = fs::path(*jar_path).filename().string();
    if (jar == "fabric-server-launch.jar") return LaunchedLoader{"fabric", std::nullopt, std::nullopt};
    if (jar == "quilt-server-launch.jar") return LaunchedLoader{"quilt", std::nullopt, std::nullopt};
    std::string_view name(jar);
    if (!name.starts_with("forge-") || !name.ends_with(".jar") || name.find("installer") != std::string_view::npos)
        return std::nullopt;
    name = name.substr(6, name.size() - 10);
    for (std::string_view suffix : {"-universal", "-server", "-shim"})
        if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
    if (auto forge = forge_of(name)) return forge;
    return LaunchedLoader{"forge", std::nullopt, std::nullopt};
}

// The loaders' library folders, in the order they are looked for (a NeoForge
// class path may name Forge's folders too, a Quilt one Fabric's). Forge's
// version folders, and those of NeoForge's first builds, begin with the game
// version.
struct LibraryFolder {
    std::string_view type;
    std::string_view folder;
    bool game_first = false;
};
constexpr std::array<LibraryFolder, 5> kLoaderLibraries{{
    {"neoforge", "net/neoforged/neoforge/"},
    {"neoforge", "net/neoforged/forge/", true},
    {"forge", "net/minecraftforge/forge/", true},
    {"quilt", "org/quiltmc/quilt-loader/"},
    {"fabric", "net/fabricmc/fabric-loader/"},
}};

// The loader whose version folder `text` names ("libraries/<folder><version>/...").
std::optional<LaunchedLoader> from_library_path(std::string_view text) {
    for (const auto& lib : kLoaderLibraries) {
        const auto at = text.find(lib.folder);
        if (at == std::string_view::npos) continue;
        std::string_view rest = text.substr(at + lib.folder.size());
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) continue;
        rest = rest.substr(0, slash);
        if (lib.game_first) {
            if (auto forge = forge_of(rest, lib.type)) return forge;
            continue;
        }
        if (auto version = version_or_none(rest)) return LaunchedLoader{std::string(lib.type), std::move(version), std::nullopt};
    }
    return std::nullopt;
}

std::optional<LaunchedLoader> from_libraries(const LaunchConfig& config) {
    std::vector<const std::string*> texts;
    for (const auto& c : config.classpath) texts.push_back(&c);
    for (const auto& a : config.extra_jvm_args) texts.push_back(&a);
    // The loader's own folder before the others it names (NeoForge's class path also names Forge's).
    for (const auto& lib : kLoaderLibraries)
        for (const std::string* t : texts)
            if (t->find(lib.folder) != std::string::npos)
                if (auto found = from_library_path(*t); found && found->type == lib.type) return found;
    return std::nullopt;
}

// The one version folder below <data>/libraries/<folder>, when there is one.
std::optional<std::string> one_version_folder(const fs::path& dir) {
    std::optional<std::string> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (!fs::is_directory(it->symlink_status(status_ec))) continue;
        if (found) return std::nullopt;
        found = it->path().filename().string();
    }
    if (ec) return std::nullopt;
    return found;
}

// Fills in what the loader's library folder in `data` tells, where the configuration did not.
void complete_from_library(const fs::path& data, LaunchedLoader& loader) {
    if (loader.version) return;
    for (const auto& lib : kLoaderLibraries) {
        if (lib.type != loader.type) continue;
        auto folder = one_version_folder(data / "libraries" / fs::path(std::string(lib.folder)));
        if (!folder) continue;
        auto found = from_library_path(std::string(lib.folder) + *folder + "/");
        if (!found || found->type != loader.type) continue;
        loader.version = std::move(found->version);
        if (!loader.game_version) loader.game_version = std::move(found->game_version);
        return;
    }
}

}  // namespace

std::optional<LaunchedLoader> loader_of(const LaunchConfig& config) {
    const std::optional<LaunchedLoader> sources[] = {from_game_args(config.extra_game_args), from_jar(config.jar_path),
                                                     from_libraries(config)};
    std::optional<LaunchedLoader> out;
    for (const auto& s : sources) {
        if (!s) continue;
        if (!out) {
            out = s;
            continue;
        }
        if (s->type != out->type) continue;
        if (!out->version) out->version = s->version;
        if (!out->game_version) out->game_version = s->game_version;
    }
    return out;
}

std::string name_from_folder(const rt_path::FolderName& folder) {
    std::string_view name(folder.str());
    // The creation's "_<milliseconds>".
    const auto underscore = name.rfind('_');
    if (underscore != std::string_view::npos && underscore > 0 && underscore + 1 < name.size() &&
        name.find_first_not_of("0123456789", underscore + 1) == std::string_view::npos)
        name = name.substr(0, underscore);
    std::string shown(text::trim(rt_path::readable_name(name)));
    if (shown.empty()) shown = std::string(text::trim(folder.readable()));
    if (!rt_path::check_ui_name(shown, "server", "name").ok()) return "server";
    return shown;
}

Result<std::optional<std::string>> jar_game_version(const fs::path& jar) {
    auto file = TRY(rt_path::open_regular_file(jar, rt_path::FinalLink::Refuse));
    if (file.size > kMaxJarBytes) return rt_path::FileTooLargeError(jar, kMaxJarBytes);
    const std::string data = TRY(rt_path::read_bounded(file.fd.get(), kMaxJarBytes, jar));
    std::optional<std::string> text;
    if (auto dir = compression::ZipDirectory::open(data); dir.ok()) {
        const auto* entry = dir->find_file("version.json");
        if (entry) text = TRY(dir->read(*entry, kMaxVersionJsonBytes));
    } else {
        // What the exact reader does not take (zip64 records, other methods).
        auto reader = TRY(compression::ArchiveReader::open_zip_memory(data));
        while (auto entry = TRY(reader.next()))
            if (entry->name == "version.json" && entry->type == compression::EntryType::File) {
                text = TRY(reader.read_all(kMaxVersionJsonBytes));
                break;
            }
    }
    if (!text) return std::optional<std::string>();
    auto read = serde::from_str_salvaging<JarVersion>(*text);
    if (!read.ok()) return std::move(read).error().context("Failed to read version.json");
    for (const auto& field : {read->value.id, read->value.name}) {
        if (!field) continue;
        std::string_view v(*field);
        if (const auto cut = v.find(" / "); cut != std::string_view::npos) v = v.substr(0, cut);
        if (auto version = version_or_none(text::trim(v))) return version;
    }
    return std::optional<std::string>();
}

std::optional<FolderServer> read_server_folder(const fs::path& root, const rt_path::FolderName& name) {
    const fs::path data = root / "server";
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(data, ec))) return std::nullopt;
    FolderServer found;
    found.name = name_from_folder(name);
    auto unread = [&found](std::string_view what, const Error& error) {
        if (!rt_path::record_absent(error)) found.unread.push_back(std::string(what) + ": " + error.display_chain());
    };

    std::optional<LaunchedLoader> loader;
    auto config = rt_path::read_record<LaunchConfig>(root / "modloader_config.json", kMaxServerFileBytes);
    if (config.ok()) {
        found.modded = config->value != LaunchConfig{};
        loader = loader_of(config->value);
        if (loader) complete_from_library(data, *loader);
    } else {
        found.modded = !rt_path::record_absent(config.error());
        unread("modloader_config.json", config.error());
    }
    if (loader) {
        found.modded = true;
        found.modloader_type = loader->type;
        found.modloader_version = loader->version;
    }

    auto jar = jar_game_version(data / "server.jar");
    if (jar.ok() && *jar) found.game_version = std::move(**jar);
    else if (loader && loader->game_version) found.game_version = *loader->game_version;
    if (!jar.ok()) unread("server.jar", jar.error());

    auto properties = read_properties_text_blocking(data / "server.properties");
    if (properties.ok()) {
        PropertyValues values = property_values(parse_properties(properties->text));
        found.port = values.port;
        found.motd = std::move(values.motd);
        found.max_players = values.max_players;
        found.online_mode = values.online_mode;
    } else {
        unread("server.properties", properties.error());
    }

    auto icon = rt_path::open_regular_file(root / "icon.png", rt_path::FinalLink::Refuse);
    found.icon = icon.ok();
    return found;
}

namespace {

std::vector<db::server::SetParam> columns_of(const FolderServer& found) {
    std::vector<db::server::SetParam> columns{db::server::server_type.set(found.modded ? "modded" : "vanilla"),
                                              db::server::modloader_type.set(found.modloader_type),
                                              db::server::modloader_version.set(found.modloader_version)};
    if (found.port) columns.push_back(db::server::port.set(*found.port));
    if (found.motd) columns.push_back(db::server::motd.set(*found.motd));
    if (found.max_players) columns.push_back(db::server::max_players.set(*found.max_players));
    if (found.online_mode) columns.push_back(db::server::online_mode.set(*found.online_mode));
    if (found.icon) columns.push_back(db::server::icon_revision.set(1));
    return columns;
}

std::string described(const FolderServer& found) {
    std::string out = "\"" + found.name + "\", game version " + found.game_version;
    if (found.modloader_type) out += ", " + *found.modloader_type + " " + found.modloader_version.value_or("(version unknown)");
    else if (found.modded) out += ", mod loader unknown";
    for (const auto& u : found.unread) out += "; could not read " + u;
    return out;
}

}  // namespace

rt::Task<std::vector<std::pair<ServerId, rt_path::FolderName>>> adopt_server_folders(
    ServerManagerRef self, std::vector<rt_path::FolderName> folders) {
    std::vector<std::pair<ServerId, rt_path::FolderName>> adopted;
    if (folders.empty()) co_return adopted;
    auto grouping = get_default_group(self);
    auto group = co_await std::move(grouping);
    if (!group.ok()) {
        TLOG_ERROR(kAdoptionLog, "Server folders without a record are not listed: {}", group.error().display());
        co_return adopted;
    }
    const rt_path::ServersPath servers = servers_root(self.app);
    for (auto& folder : folders) {
        auto reading = [root = servers.get_server_path(folder).to_path(), folder] { return read_server_folder(root, folder); };
        auto found = co_await rt::spawn_blocking(std::move(reading));
        if (!found) {
            TLOG_WARN(kAdoptionLog, "Server folder {} has no record and holds no `server` folder; it is not listed",
                      folder.readable());
            continue;
        }
        NewServerRow row{found->name, *group, found->game_version, columns_of(*found)};
        auto inserting = insert_new_server_row(self, std::move(row), folder);
        auto inserted = co_await std::move(inserting);
        if (!inserted.ok()) {
            TLOG_ERROR(kAdoptionLog, "Server folder {} has no record and could not be listed: {}", folder.readable(),
                       inserted.error().display());
            continue;
        }
        TLOG_WARN(kAdoptionLog, "Server folder {} had no record: listed again as server {} ({})", folder.readable(),
                  inserted->value, described(*found));
        adopted.emplace_back(*inserted, std::move(folder));
    }
    if (!adopted.empty()) {
        self.app->invalidate(keys::kGetAllServers);
        self.app->invalidate(keys::kGetGroups);
    }
    co_return adopted;
}

}  // namespace tarnel::server
