#pragma once
// A temporary file or folder owned by the code that made it. Dropped without
// having been moved into place, it is removed (a folder with everything in
// it); errors of that removal are ignored.

#include <filesystem>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

enum class TempKind { File, Dir };

class TempEntry {
public:
    TempEntry(std::filesystem::path path, TempKind kind) : path_(std::move(path)), kind_(kind) {}
    ~TempEntry();
    TempEntry(TempEntry&& other) noexcept;
    TempEntry& operator=(TempEntry&& other) noexcept;
    TempEntry(const TempEntry&) = delete;
    TempEntry& operator=(const TempEntry&) = delete;

    const std::filesystem::path& path() const { return path_; }
    TempKind kind() const { return kind_; }

    // Gives up ownership: nothing is removed any more.
    std::filesystem::path release() &&;

    // Moves the entry to `dest`: a rename, or, when that fails for any
    // reason, a copy to the sibling "<dest>.__vxl_xdev~" renamed onto `dest`,
    // after which the source is removed. The entry is consumed; whatever is
    // left of the source afterwards is removed with it. Failure texts:
    //   "destination path has no file name: <dest>"
    //   "failed to copy <source> to <sibling>"
    //   "failed to move <sibling> to <dest>"
    Result<void> try_rename_or_move_blocking(const std::filesystem::path& dest) &&;
    // The same on the blocking pool.
    rt::Task<Result<void>> try_rename_or_move(std::filesystem::path dest) &&;

private:
    void remove_now() noexcept;

    std::filesystem::path path_;
    TempKind kind_;
    bool owned_ = true;
};

}  // namespace tarnel::rt_path
