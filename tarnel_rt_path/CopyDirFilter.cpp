#include "tarnel_rt_path/CopyDirFilter.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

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

// Runs every op, `kParallelCopies` at a time, and keeps the results in op order.
struct Batch {
    std::vector<CopyOp> ops;
    std::vector<std::optional<Error>> errors;
    std::atomic<std::size_t> next{0};

    void work() {
        for (std::size_t i = next.fetch_add(1); i < ops.size(); i = next.fetch_add(1)) {
            auto r = run(ops[i]);
            if (!r) errors[i] = std::move(r).error();
        }
    }
    Result<void> first_error() const {
        for (const auto& e : errors)
            if (e) return *e;
        return ok();
    }
};

rt::Task<void> work_on_pool(std::shared_ptr<Batch> batch) {
    auto job = [batch] { batch->work(); };
    co_await rt::spawn_blocking(std::move(job));
}

rt::Task<Result<void>> copy_async(fs::path source, fs::path target, CopyFilter filter) {
    auto batch = std::make_shared<Batch>();
    auto walk = [&source, &target, &filter] { return plan(source, target, filter); };
    batch->ops = co_await rt::spawn_blocking(std::move(walk));
    batch->errors.resize(batch->ops.size());
    const std::size_t workers = std::min(kParallelCopies, batch->ops.size());
    rt::TaskGroup group;
    for (std::size_t i = 0; i < workers; ++i) group.spawn(work_on_pool(batch), "copy_dir_filter");
    co_await group.wait();
    co_return batch->first_error();
}

}  // namespace

Result<void> copy_dir_filter_blocking(const fs::path& source, const fs::path& target, const CopyFilter& filter) {
    Batch batch;
    batch.ops = plan(source, target, filter);
    batch.errors.resize(batch.ops.size());
    batch.work();
    return batch.first_error();
}

rt::Task<Result<void>> copy_dir_filter(fs::path source, fs::path target, CopyFilter filter) {
    return copy_async(std::move(source), std::move(target), std::move(filter));
}

}  // namespace tarnel::rt_path
