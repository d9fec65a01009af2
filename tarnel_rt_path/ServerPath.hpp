#pragma once
// The root folder of one server: <root>/servers/<folder name>. Only
// ServersPath::get_server_path makes one, from a checked FolderName, so a
// server's folder is always one plain component below `servers`. The
// dedicated server's own files live in its data directory `server`. Getters
// compute paths only.

#include <filesystem>

namespace tarnel::rt_path {

class ServersPath;

class ServerPath {
public:
    const std::filesystem::path& to_path() const { return path_; }
    bool operator==(const ServerPath&) const = default;

    // The game server's working directory.
    std::filesystem::path get_data_path() const { return path_ / "server"; }
    std::filesystem::path get_mods_path() const { return path_ / "server" / "mods"; }
    std::filesystem::path get_datapacks_path() const { return path_ / "server" / "world" / "datapacks"; }
    std::filesystem::path get_eula_path() const { return path_ / "server" / "eula.txt"; }

private:
    friend class ServersPath;
    explicit ServerPath(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace tarnel::rt_path
