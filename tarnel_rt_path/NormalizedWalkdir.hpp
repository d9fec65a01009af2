#pragma once
// Depth-first walk of a directory tree that yields, for every entry, its path
// relative to the root as UTF-8 with "/" separators: the file a.jar in the
// directory mods under the root is "/mods/a.jar". A directory comes right
// before its contents; within a directory the system's order is kept.
//
// Symbolic links are followed, with two limits: a directory link that leads
// outside the root is not descended into, and a directory that is already
// being walked further up (a link loop) is not entered again. Both are
// reported as errors for that entry; the walk goes on after every error.
//
// Each step does blocking file-system calls: run the walk on a blocking worker.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

struct WalkEntry {
    std::string_view name;              // the entry's own name
    std::string_view path;              // normalized path; valid until the next step
    std::filesystem::path full_path;    // the root path handed to the walk joined with the entry's path
    bool is_directory = false;          // after following symbolic links
};

class NormalizedWalkdir {
public:
    // Opens `root`; fails with its I/O error.
    static Result<NormalizedWalkdir> open(const std::filesystem::path& root);

    NormalizedWalkdir(NormalizedWalkdir&& other) noexcept;
    NormalizedWalkdir& operator=(NormalizedWalkdir&&) = delete;
    ~NormalizedWalkdir();

    // The next entry, an error for one entry, or nullopt at the end of the walk.
    std::optional<Result<WalkEntry>> next();

private:
    struct Level {
        void* stream;  // DIR*
        std::size_t saved_length;
        std::filesystem::path dir;
        std::uint64_t device, inode;
    };
    NormalizedWalkdir(std::filesystem::path canonical_root) : canonical_root_(std::move(canonical_root)) {}
    bool on_stack(std::uint64_t device, std::uint64_t inode) const;
    Result<void> push(const std::filesystem::path& dir, std::size_t saved_length);

    std::filesystem::path canonical_root_;
    std::vector<Level> stack_;
    std::string path_;
};

}  // namespace tarnel::rt_path
