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
//   <root>/managed_javas/<folder>     a managed Java
//   <root>/__vxl_logs__
//   <root>/tarnel.lock                the lock of the one service using the folder
// The folders named by stored data are given for a FolderName only
// (FolderName.hpp): one plain component, which cannot leave its parent.

#include <filesystem>
#include <string_view>
#include <vector>

#include "tarnel_rt_path/FolderName.hpp"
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
    InstancePath get_instance_path(const FolderName& shortpath) const { return InstancePath(path_ / shortpath.str()); }
};

class ServersPath : public DirPath {
public:
    using DirPath::DirPath;
    // The folder of the server whose folder name is `name`: always directly below this one.
    ServerPath get_server_path(const FolderName& name) const { return ServerPath(path_ / name.str()); }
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
    // The folder of one managed Java runtime.
    std::filesystem::path get_java_path(const FolderName& folder) const { return path_ / folder.str(); }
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
    // Where the Java probe class is written.
    std::filesystem::path get_java_check() const { return path_ / "java_check"; }

    // Every folder of the layout above, which the start makes a real folder
    // where a link or a file stands in its place (RootDir::make_real_dir).
    std::vector<std::filesystem::path> layout_folders() const;

    // The intent records of the changes of several places in progress.
    std::filesystem::path get_change_journals() const { return path_ / "change_journals"; }
    // Made while a run may leave copies beside the files it changes (UnsettledCopies.hpp).
    std::filesystem::path get_unsettled_copies() const { return path_ / "unsettled_copies"; }
};

}  // namespace tarnel::rt_path
