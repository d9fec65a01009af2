#pragma once
// The runtime directory layout as typed paths. Every getter only computes a
// path: nothing is created and nothing can fail.
//
//   <root>/instances/<shortpath>      InstancePath
//   <root>/servers/<shortpath>        ServerPath
//   <root>/temp                       TempPath
//   <root>/libraries                  LibrariesPath
//   <root>/assets/{indexes,objects,virtual}
//   <root>/natives/<version id>
//   <root>/logging_configs
//   <root>/managed_javas
//   <root>/__vxl_logs__
//   <root>/tarnel.lock                the lock of the one service using the folder

#include <filesystem>
#include <string_view>

#include "tarnel_rt_path/InstancePath.hpp"
#include "tarnel_rt_path/ServerPath.hpp"

namespace tarnel::rt_path {

class TempPath;

// A directory of the layout: holds its path and gives it back.
class DirPath {
public:
    explicit DirPath(std::filesystem::path path) : path_(std::move(path)) {}
    const std::filesystem::path& to_path() const { return path_; }
    bool operator==(const DirPath&) const = default;

protected:
    std::filesystem::path path_;
};

class InstancesPath : public DirPath {
public:
    using DirPath::DirPath;
    InstancePath get_instance_path(std::string_view shortpath) const { return InstancePath(path_ / shortpath); }
};

class ServersPath : public DirPath {
public:
    using DirPath::DirPath;
    ServerPath get_server_path(std::string_view shortpath) const { return ServerPath(path_ / shortpath); }
};

class LibrariesPath : public DirPath {
public:
    using DirPath::DirPath;
    // `relative` joined onto the libraries folder.
    std::filesystem::path get_library_path(const std::filesystem::path& relative) const { return path_ / relative; }
    // net/minecraft/client/<id>/<id>.jar
    std::filesystem::path get_mc_client(std::string_view version_id) const;
};

class AssetsPath : public DirPath {
public:
    using DirPath::DirPath;
    std::filesystem::path get_indexes_path() const { return path_ / "indexes"; }
    std::filesystem::path get_objects_path() const { return path_ / "objects"; }
    std::filesystem::path get_virtual_path() const { return path_ / "virtual"; }
};

class NativesPath : public DirPath {
public:
    using DirPath::DirPath;
    std::filesystem::path get_versioned(std::string_view version_id) const { return path_ / version_id; }
};

class LoggingConfigsPath : public DirPath {
public:
    using DirPath::DirPath;
    // The folder joined with the file id as given.
    std::filesystem::path get_client_path(std::string_view id) const { return path_ / id; }
};

class ManagedJavasPath : public DirPath {
public:
    using DirPath::DirPath;
};

class RuntimePath : public DirPath {
public:
    using DirPath::DirPath;

    InstancesPath get_instances() const { return InstancesPath(path_ / "instances"); }
    ServersPath get_servers() const { return ServersPath(path_ / "servers"); }
    TempPath get_temp() const;
    LibrariesPath get_libraries() const { return LibrariesPath(path_ / "libraries"); }
    AssetsPath get_assets() const { return AssetsPath(path_ / "assets"); }
    NativesPath get_natives() const { return NativesPath(path_ / "natives"); }
    LoggingConfigsPath get_logging_configs() const { return LoggingConfigsPath(path_ / "logging_configs"); }
    ManagedJavasPath get_managed_javas() const { return ManagedJavasPath(path_ / "managed_javas"); }
    // The launcher's own log folder (not an instance's).
    std::filesystem::path get_vxl_logs() const { return path_ / "__vxl_logs__"; }
    // Locked by the service using the folder, for as long as it runs.
    std::filesystem::path get_lock_file() const { return path_ / "tarnel.lock"; }
    // Journals of game files landed before their data was flushed.
    std::filesystem::path get_landing_journals() const { return path_ / "landing_journals"; }
    // The intent records of the changes of several places in progress.
    std::filesystem::path get_change_journals() const { return path_ / "change_journals"; }
};

}  // namespace tarnel::rt_path
