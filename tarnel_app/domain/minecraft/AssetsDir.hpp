#pragma once
// The folder the game reads its assets from, and which layout it is.

#include <filesystem>
#include <utility>

namespace tarnel::domain::minecraft {

enum class AssetsDirKind {
    Plain,      // the runtime's assets root
    Virtual,    // assets/virtual/<index id>, for a virtual asset index
    Resources,  // the instance's resources folder, for an index mapped to resources
};

struct AssetsDir {
    AssetsDirKind kind = AssetsDirKind::Plain;
    std::filesystem::path path;

    static AssetsDir plain(std::filesystem::path p) { return {AssetsDirKind::Plain, std::move(p)}; }
    static AssetsDir virtual_dir(std::filesystem::path p) { return {AssetsDirKind::Virtual, std::move(p)}; }
    static AssetsDir resources(std::filesystem::path p) { return {AssetsDirKind::Resources, std::move(p)}; }

    std::filesystem::path to_path_buf() const { return path; }
    bool operator==(const AssetsDir&) const = default;
};

}  // namespace tarnel::domain::minecraft
