#include "tarnel_rt_path/CopyDirFilter.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kParallelCopies = 8;

struct CopyOp {
    fs::path from;
    fs::path to;
    bool is_dir = false;
    std::optional<std::error_code> metadata_error;  // the entry could not be inspected
};

std::vector<CopyOp> plan(const fs::path& source, const fs::path& target, const CopyFilter& filter) {
    std::vector<CopyOp> ops;
    auto consider = [&](const fs::path& path, const fs::path& relative, std::error_code type_ec, bool is_dir) {
        const std::string text = relative.string();
        if (filter && text::valid_utf8(text) && !filter(text)) return;
        CopyOp op{path, relative.empty() ? target : target / relative, is_dir, std::nullopt};
        if (type_ec) op.metadata_error = type_ec;
        ops.push_back(std::move(op));
    };

    std::error_code ec;
    auto root_status = fs::symlink_status(source, ec);
    if (ec) return ops;  // nothing readable to walk
    consider(source, fs::path(), {}, fs::is_directory(root_status));

    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec);
    if (ec) return ops;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            ec.clear();
            continue;
        }
        fs::path relative = it->path().lexically_relative(source);
        if (relative.empty() || *relative.begin() == "..") continue;  // cannot be made relative
        std::error_code type_ec;
        auto status = it->symlink_status(type_ec);
        if (!type_ec && fs::is_symlink(status)) continue;  // never followed, never copied
        consider(it->path(), relative, type_ec, !type_ec && fs::is_directory(status));
    }
    return ops;
}

Result<void> run(const CopyOp& op) {
    if (op.metadata_error) return IoError(*op.metadata_error);
    std::error_code ec;
    if (op.is_dir) {
        fs::create_directories(op.to, ec);
        if (ec) return IoError(ec);
        return ok();
    }
    if (op.to.has_parent_path()) {
        fs::create_directories(op.to.parent_path(), ec);
        if (ec) return IoError(ec);
    }
    fs::copy_file(op.from, op.to, fs::copy_options::overwrite_existing, ec);
    if (ec) return IoError(ec);
    return ok();
}

// The first error in op order; every op is attempted.
Result<void> first_error(std::vector<Result<void>>& results) {
    for (auto& r : results)
        if (!r.ok()) return std::move(r).error();
    return ok();
}

rt::Task<Result<void>> copy_async(fs::path source, fs::path target, CopyFilter filter) {
    auto walk = [&source, &target, &filter] { return plan(source, target, filter); };
    const std::vector<CopyOp> ops = co_await rt::spawn_blocking(std::move(walk));
    std::vector<rt::Task<Result<void>>> copies;
    copies.reserve(ops.size());
    for (const auto& op : ops) copies.push_back(rt::spawn_blocking([&op] { return run(op); }));
    auto results = co_await rt::run_at_most(kParallelCopies, std::move(copies));
    co_return first_error(results);
}

}  // namespace

Result<void> copy_dir_filter_blocking(const fs::path& source, const fs::path& target, const CopyFilter& filter) {
    std::vector<Result<void>> results;
    for (const auto& op : plan(source, target, filter)) results.push_back(run(op));
    return first_error(results);
}

rt::Task<Result<void>> copy_dir_filter(fs::path source, fs::path target, CopyFilter filter) {
    return copy_async(std::move(source), std::move(target), std::move(filter));
}

}  // namespace tarnel::rt_path
