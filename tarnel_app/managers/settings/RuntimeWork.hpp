#pragma once
// The work that uses the runtime's shared folders (`temp`, `assets`,
// `libraries`, `natives`) while it runs, so that a cache cleanup never empties
// them under it. Work reports itself in one of two ways:
//   - a marker, held for as long as the work runs (every user of `temp`:
//     exports, shares, instance creation and import staging, duplication,
//     imports by share code, pack downloads, server packs, Java downloads):
//     taking one waits while a cleanup runs, and a cleanup is refused while
//     one is held;
//   - a probe, asked by the cleanup before it starts and again before each
//     folder (running games: the instance manager's, which the composition
//     root adds).
// Running visual tasks (installs among them) are checked by the cleanup itself.
//
//   auto busy = co_await app->settings_manager(app)->runtime_work.begin("an export");
//   ... the export writes below `temp` ...
//   // busy dropped: a cleanup may run again

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/TempEntry.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::settings {

// Work that holds no marker, which the cleanup asks about.
class WorkProbe {
public:
    virtual ~WorkProbe() = default;
    // What runs now ("a game"), or none. Called on the cleanup's task; must not block.
    virtual std::optional<std::string> running(const AppHandle& app) const = 0;
};

class RuntimeWork {
    // What the held markers report, in the order they were taken.
    using Names = rt::Locked<std::vector<std::string>>;

public:
    // One running piece of work; dropping it ends it.
    class [[nodiscard]] Marker {
    public:
        Marker(Marker&&) noexcept = default;
        Marker& operator=(Marker&&) = delete;
        ~Marker();

    private:
        friend class RuntimeWork;
        Marker(rt::AsyncRwLock::ReadGuard guard, std::shared_ptr<Names> names, std::string what)
            : guard_(std::move(guard)), names_(std::move(names)), what_(std::move(what)) {}
        rt::AsyncRwLock::ReadGuard guard_;
        std::shared_ptr<Names> names_;
        std::string what_;
    };

    RuntimeWork();

    // Reports `what` (such as "an export") as running; waits while a cleanup runs.
    rt::Task<Marker> begin(std::string what);
    void add_probe(std::shared_ptr<const WorkProbe> probe);

    // The cleanup's hold: exclusive of every marker. Nullopt, with `busy` set to
    // what is running, when any marker is held or any probe reports work.
    std::optional<rt::AsyncRwLock::WriteGuard> try_claim(const AppHandle& app, std::string& busy);
    // What a probe reports as running now, or nullopt.
    std::optional<std::string> probe(const AppHandle& app) const;

private:
    std::shared_ptr<rt::AsyncRwLock> lock_ = std::make_shared<rt::AsyncRwLock>();
    std::shared_ptr<Names> names_ = std::make_shared<Names>();
    std::vector<std::shared_ptr<const WorkProbe>> probes_;
};

// A new entry directly in the runtime's `temp` with the marker that keeps a
// cleanup out of `temp` while the entry is used. Dropped, the entry goes first,
// then the marker.
struct TempWork {
    RuntimeWork::Marker busy;
    rt_path::TempEntry entry;
    const std::filesystem::path& path() const { return entry.path(); }
};
// Takes the marker for `what` (waiting while a cleanup runs), then makes the
// entry (a folder or an empty file, `TempPath::maketmpdir` / `maketmpfile`;
// `temp` itself is made when missing).
rt::Task<Result<TempWork>> begin_temp_work(AppHandle app, std::string what, rt_path::TempKind kind);

}  // namespace tarnel::settings
