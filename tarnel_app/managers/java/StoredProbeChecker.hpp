#pragma once
// Probe results kept across starts in a small file. A stored result is reused
// while the binary at its path is still the same file (device, inode, size,
// modification and change times, symbolic links followed); a binary that
// changed, or that was never probed, is probed again. Failed probes are never
// kept. The path text "java" (the search path's) is always probed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "tarnel_app/managers/java/JavaChecker.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::java {

// The file's name in the probe directory of the runtime root.
inline constexpr std::string_view kStoredProbesFileName = "probes.json";

class StoredProbeChecker final : public JavaChecker {
public:
    // Reads `file` (blocking); a missing or unreadable file holds nothing.
    StoredProbeChecker(std::shared_ptr<const JavaChecker> probe, std::filesystem::path file);

    rt::Task<Result<JavaComponent>> get_bin_info(std::filesystem::path java_bin_path,
                                                 JavaComponentType type) const override;

    // Writes the results of the binaries asked for since loading (and only
    // those) when they differ from the file's (blocking).
    Result<void> save() const;

    struct FileId {
        std::uint64_t dev = 0, ino = 0;
        std::int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
        bool operator==(const FileId&) const = default;
    };

private:
    struct Entry {
        FileId id;
        JavaComponent component;
    };

    std::shared_ptr<const JavaChecker> probe_;
    std::filesystem::path file_;
    struct Stored {
        std::map<std::string, Entry> entries;
        std::set<std::string> asked;
        bool changed = false;
    };
    mutable rt::Locked<Stored> stored_;
};

}  // namespace tarnel::java
