#include "tarnel_app/domain/Rollback.hpp"

#include <unistd.h>

#include "platform/Rename.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::domain {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRollbackLog = "tarnel_app::domain::rollback";

fs::path beside(const fs::path& entry, std::string_view suffix) {
    fs::path out = entry;
    out += std::string(suffix);
    return out;
}

bool exists_entry(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

Result<void> remove_entry(const fs::path& p) {
    TRY(rt_path::remove_tree(p));
    return ok();
}

}  // namespace

Rollback::~Rollback() {
    if (undos_.empty() && commits_.empty()) return;
    std::string steps;
    for (const auto& e : undos_) steps += (steps.empty() ? "" : ", ") + e.step;
    for (const auto& e : commits_) steps += (steps.empty() ? "" : ", ") + e.step;
    TLOG_ERROR(kRollbackLog, "A change ended without settling its steps ({}); nothing was undone or finished", steps);
}

Rollback::Rollback(Rollback&& other) noexcept
    : undos_(std::exchange(other.undos_, {})), commits_(std::exchange(other.commits_, {})) {}

void Rollback::adopt(Rollback&& other) {
    for (auto& e : std::exchange(other.undos_, {})) undos_.push_back(std::move(e));
    for (auto& e : std::exchange(other.commits_, {})) commits_.push_back(std::move(e));
}

void Rollback::undo(std::string step, Step undo) { undos_.push_back({std::move(step), std::move(undo)}); }

void Rollback::on_commit(std::string step, Step work) { commits_.push_back({std::move(step), std::move(work)}); }

void Rollback::commit_blocking() {
    undos_.clear();
    auto work = std::exchange(commits_, {});
    for (auto& e : work)
        if (auto done = e.run(); !done.ok())
            TLOG_WARN(kRollbackLog, "After a change: {} failed: {}", e.step, done.error().display_chain());
}

void Rollback::roll_back_blocking() {
    commits_.clear();
    auto undos = std::exchange(undos_, {});
    for (auto it = undos.rbegin(); it != undos.rend(); ++it)
        if (auto undone = it->run(); !undone.ok())
            TLOG_ERROR(kRollbackLog, "Undoing a failed change: {} failed: {}", it->step, undone.error().display_chain());
}

rt::Task<void> Rollback::commit() {
    if (commits_.empty()) {
        undos_.clear();
        co_return;
    }
    auto committing = [this] { commit_blocking(); };
    co_await rt::spawn_blocking(std::move(committing));
}

rt::Task<void> Rollback::roll_back() {
    if (undos_.empty()) {
        commits_.clear();
        co_return;
    }
    auto rolling_back = [this] { roll_back_blocking(); };
    co_await rt::spawn_blocking(std::move(rolling_back));
}

Result<void> keep_previous(Rollback& rollback, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) {
        rollback.undo("removing the new " + target.string(), [target]() -> Result<void> {
            TRY(rt_path::remove_entry(target));
            return ok();
        });
        return ok();
    }
    if (fs::is_directory(status)) return Error::msg(target.string() + " is a folder, not a file");
    const fs::path kept = beside(target, ".__vxl_kept~");
    (void)rt_path::remove_entry(kept);
    ec.clear();
    fs::create_hard_link(target, kept, ec);
    if (ec) {
        ec.clear();
        if (fs::is_symlink(status)) fs::copy_symlink(target, kept, ec);
        else fs::copy_file(target, kept, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return rt_path::io_error(ec, "failed to keep " + target.string() + " for an undo");
    rollback.undo("putting back " + target.string(), [target, kept]() -> Result<void> {
        return rt_path::move_entry(kept, target);
    });
    rollback.on_commit("removing " + kept.string(), [kept]() -> Result<void> {
        TRY(rt_path::remove_entry(kept));
        return ok();
    });
    return ok();
}

Result<void> check_removable(const fs::path& dir) {
    // A link on the way is refused: nothing beyond it is the service's to remove.
    if (TRY(rt_path::entry_kind(dir)) != rt_path::EntryKind::Folder) return ok();
    std::error_code ec;
    const auto refused = [](const fs::path& d) {
        return rt_path::io_error(std::make_error_code(std::errc::permission_denied), "cannot remove " + d.string());
    };
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return refused(dir);
    fs::recursive_directory_iterator it(dir, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code status_ec;
        if (fs::is_directory(it->symlink_status(status_ec)) && ::access(it->path().c_str(), W_OK | X_OK) != 0)
            return refused(it->path());
    }
    if (ec) return rt_path::io_error(ec, "cannot remove " + dir.string());
    return ok();
}

Result<void> set_aside(Rollback& rollback, const fs::path& entry) {
    if (!exists_entry(entry)) return ok();
    TRY(check_removable(entry));
    const fs::path aside = beside(entry, ".__vxl_removed~");
    TRY(remove_entry(aside));
    if (auto moved = rt_path::move_entry(entry, aside); !moved.ok())
        return std::move(moved).error().context("failed to remove " + entry.string());
    rollback.undo("putting back " + entry.string(), [entry, aside]() -> Result<void> {
        auto moved = platform::rename_no_replace(aside, entry);
        if (!moved.ok()) return std::move(moved).error().context("failed to move " + aside.string() + " back");
        return ok();
    });
    rollback.on_commit("removing " + aside.string(), [aside] { return remove_entry(aside); });
    return ok();
}

rt::Task<Result<void>> replace_file(Rollback& rollback, fs::path target, std::string bytes) {
    auto replacing = [&rollback, target = std::move(target), bytes = std::move(bytes)]() -> Result<void> {
        TRY(keep_previous(rollback, target));
        return rt_path::write_atomic_blocking(target, bytes);
    };
    co_return co_await rt::spawn_blocking(std::move(replacing));
}

Result<void> make_folder(Rollback& rollback, const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return ok();
    // The outermost folder this call makes: the undo removes it with what it holds.
    fs::path first = dir;
    for (fs::path up = dir.parent_path(); !up.empty() && up != first && !exists_entry(up); up = up.parent_path())
        first = up;
    fs::create_directories(dir, ec);
    if (ec) return rt_path::io_error(ec, "failed to create " + dir.string());
    rollback.undo("removing " + first.string(), [first] { return remove_entry(first); });
    return ok();
}

Result<void> move_entry(Rollback& rollback, const fs::path& from, const fs::path& to) {
    TRY(platform::rename_no_replace(from, to));
    rollback.undo("moving " + to.string() + " back to " + from.string(), [from, to]() -> Result<void> {
        auto moved = platform::rename_no_replace(to, from);
        if (!moved.ok()) return std::move(moved).error().context("failed to move " + to.string() + " back");
        return ok();
    });
    return ok();
}

}  // namespace tarnel::domain
