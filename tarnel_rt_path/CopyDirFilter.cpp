/*
 * Copies a folder in two phases: `plan` walks the source and lists an op for each entry to keep,
 * then `run` carries out the ops. An op does not depend on an earlier one, because `run` creates
 * missing parent folders itself; that lets `copy_async` run several at once. The filtered copies
 * attempt the whole list and report through `first_error`, while `copy_tree_blocking` stops at the
 * first failure.
 */
#include "tarnel_rt_path/CopyDirFilter.hpp"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kParallelCopies = 8;
constexpr std::string_view kCopyLog = "tarnel_rt_path";
// Allocated per file being copied, so eight parallel copies hold 8 * 256 KiB = 2 MiB.
constexpr std::size_t kCopyBuffer = 256 * 1024;

enum class OpKind { Folder, File, Link };

// One planned step. An inspection error travels in the op instead of ending the walk, so it is
// reported at its place in walk order.
struct CopyOp {
    fs::path from;
    fs::path to;
    OpKind kind = OpKind::File;
    std::optional<std::error_code> metadata_error;  // the entry could not be inspected
};

// The kind of copy an entry of `status` gets; none to leave it out.
std::optional<OpKind> kind_of(const fs::path& path, const fs::file_status& status, LinkCopy links) {
    // Works only on a status from `symlink_status`; one that follows links would report the type
    // of what the link leads to.
    if (fs::is_symlink(status)) {
        if (links == LinkCopy::Skip) return std::nullopt;  // never followed, never copied
        return OpKind::Link;
    }
    if (fs::is_directory(status)) return OpKind::Folder;
    if (fs::is_regular_file(status)) return OpKind::File;
    TLOG_WARN(kCopyLog, "Skipping {} from the copy: it is not a regular file, a folder or a link", path.string());
    return std::nullopt;
}

// Lists a folder before its contents. Nothing is written here, so the whole list exists before the
// first copy starts.
std::vector<CopyOp> plan(const fs::path& source, const fs::path& target, const CopyFilter& filter, LinkCopy links) {
    std::vector<CopyOp> ops;
    auto consider = [&](const fs::path& path, const fs::path& relative, std::error_code type_ec,
                        const fs::file_status& status) {
        const std::string text = relative.string();
        if (filter && text::valid_utf8(text) && !filter(text)) return;
        // The source itself has an empty relative path and maps to `target` as it stands, since
        // joining an empty path would add a trailing separator. With source `/a`, the entry
        // `/a/b/c` has relative path `b/c` and goes to `target/b/c`.
        CopyOp op{path, relative.empty() ? target : target / relative, OpKind::File, std::nullopt};
        if (type_ec) {
            op.metadata_error = type_ec;
        } else {
            auto kind = kind_of(path, status, links);
            if (!kind) return;
            op.kind = *kind;
        }
        ops.push_back(std::move(op));
    };

    std::error_code ec;
    auto root_status = fs::symlink_status(source, ec);
    if (ec) return ops;  // nothing readable to walk
    consider(source, fs::path(), {}, root_status);

    fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, ec);
    // A source that is a regular file ends here with its own op already listed, so it is copied as
    // a single file.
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
        consider(it->path(), relative, type_ec, status);
    }
    return ops;
}

// Opened without waiting (a pipe swapped in is refused), written to `to`
// (created or truncated; a link or a pipe there is refused, not followed or
// waited on) with the source's permission bits.
Result<void> copy_regular_file(const fs::path& from, const fs::path& to) {
    RegularFile source = TRY(open_regular_file(from, FinalLink::Refuse));
    struct stat st {};
    // Asks the open descriptor, not the path, so the mode belongs to the very file being read even
    // if the path is replaced meanwhile.
    if (::fstat(source.fd.get(), &st) != 0) return last_os_error();
    // Drops the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0755.
    const mode_t mode = st.st_mode & 0777;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode | S_IWUSR));
    if (!out) return last_os_error();
    std::string buffer(kCopyBuffer, '\0');
    for (;;) {
        const ssize_t n = io::read_some(source.fd.get(), buffer.data(), buffer.size());
        if (n < 0) return last_os_error();
        if (n == 0) break;
        TRY(write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
    // The mode given to `open` is cut by the umask and ignored for an existing file, so the exact
    // bits are set here. With umask 022, a 0664 source is created as 0644 and becomes 0664 now; a
    // 0444 source loses the added owner write bit.
    if (::fchmod(out.get(), mode) != 0) return last_os_error();
    return out.close();
}

Result<void> run(const CopyOp& op) {
    if (op.metadata_error) return IoError(*op.metadata_error);
    std::error_code ec;
    // An existing folder is no error for `create_directories`, so copying into a folder that is
    // already there works.
    if (op.kind == OpKind::Folder) {
        fs::create_directories(op.to, ec);
        if (ec) return IoError(ec);
        return ok();
    }
    // The parent may have no op of its own or not have run yet: a filter that refuses `b` but
    // keeps `b/c.txt` leaves only this call to create `b`.
    if (op.to.has_parent_path()) {
        fs::create_directories(op.to.parent_path(), ec);
        if (ec) return IoError(ec);
    }
    switch (op.kind) {
        case OpKind::Folder: break;
        case OpKind::Link: {
            // The link text is copied unchanged, so a relative link resolves from its new place.
            // An entry already at `op.to` makes this fail, unlike a file, which is overwritten.
            const fs::path leads_to = fs::read_symlink(op.from, ec);
            if (!ec) fs::create_symlink(leads_to, op.to, ec);
            if (ec) return IoError(ec);
            return ok();
        }
        case OpKind::File: break;
    }
    auto copied = copy_regular_file(op.from, op.to);
    if (!copied.ok()) return std::move(copied).error().context("could not copy " + op.from.string());
    return ok();
}

// The first error in op order; every op is attempted.
Result<void> first_error(std::vector<Result<void>>& results) {
    for (auto& r : results)
        if (!r.ok()) return std::move(r).error();
    return ok();
}

rt::Task<Result<void>> copy_async(fs::path source, fs::path target, CopyFilter filter) {
    // The references stay valid because the parameters live in the coroutine frame, which waits
    // for the walk to finish.
    auto walk = [&source, &target, &filter] { return plan(source, target, filter, LinkCopy::Skip); };
    const std::vector<CopyOp> ops = co_await rt::spawn_blocking(std::move(walk));
    std::vector<rt::Task<Result<void>>> copies;
    copies.reserve(ops.size());
    // Each job points into `ops`, which must therefore neither change nor go away until
    // `run_at_most` has finished.
    for (const auto& op : ops) copies.push_back(rt::spawn_blocking([&op] { return run(op); }));
    auto results = co_await rt::run_at_most(kParallelCopies, std::move(copies));
    co_return first_error(results);
}

}  // namespace

Result<void> copy_dir_filter_blocking(const fs::path& source, const fs::path& target, const CopyFilter& filter) {
    std::vector<Result<void>> results;
    for (const auto& op : plan(source, target, filter, LinkCopy::Skip)) results.push_back(run(op));
    return first_error(results);
}

Result<void> copy_tree_blocking(const fs::path& source, const fs::path& target, LinkCopy links) {
    // Ops that ran before the failure stay on disk; nothing is rolled back.
    for (const auto& op : plan(source, target, {}, links)) TRY(run(op));
    return ok();
}

rt::Task<Result<void>> copy_dir_filter(fs::path source, fs::path target, CopyFilter filter) {
    return copy_async(std::move(source), std::move(target), std::move(filter));
}

}  // namespace tarnel::rt_path
