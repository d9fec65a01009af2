#pragma once
// Joining an untrusted relative path (from a pack archive, a pack index or a
// bookkeeping file) to the folder it must stay in. Lexical only: the file
// system is never consulted and symbolic links are not resolved, so callers
// that write through the result must not follow links on disk either.

#include <filesystem>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

// A relative path that would lead outside its base; carries the path as given.
class PathTraversalError final : public ErrorValue {
public:
    enum class Kind { PathHasRoot, PathClimbsAboveRoot, PathHoldsNul };
    PathTraversalError(Kind kind, std::filesystem::path path) : kind(kind), path(std::move(path)) {}
    Kind kind;
    std::filesystem::path path;
    // "Path `<path>` has a root component and joining it will cause a path traversal"
    // "Path `<path>` climbs above it's root and joining it will cause a path traversal"
    // "Path `a\x00/..` holds a NUL, which would end it early and name another path"
    std::string display() const override;
    // PathHasRoot("<path>")
    std::string debug() const override;
    std::string_view type_name() const override { return "PathTraversalError"; }
};

// Lexical normalisation: "." dropped, ".." pops a name (stays at the root,
// kept at the start of a relative path); the empty result is ".".
std::filesystem::path path_clean(const std::filesystem::path& path);

// The cleaned join of `base` and `relative`, refused when `relative` is
// absolute, starts with "..", holds a NUL (the system would read the path
// only up to it: `..\0/x` names the base's parent), or its cleaned join
// leaves the cleaned base.
Result<std::filesystem::path> secure_path_join(const std::filesystem::path& base,
                                               const std::filesystem::path& relative);

}  // namespace tarnel::rt_path
