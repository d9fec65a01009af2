#pragma once
// The work lists of the metadata cache and how the loops meet them.
//
// `CacheTargets`: overrides (waited-for requests, one per entity, served in
// arrival order), one priority (what the user looks at) and a queue. A loop
// selects the first override, else the priority, else the queue's front.
// Every target may carry a completion, called with the outcome of the pass
// that releases it. A pass releases only the overrides and priorities made
// before it was selected: one made while a pass of its entity runs (which may
// have read the content before the change it waits for) is left to the next
// pass. Completions run while the list's write lock is held: they only send,
// or start a task, and never wait.
//
// `LockNotify<T>`: a value behind an async read/write lock plus a change
// counter. A modification that reports a change bumps the counter while the
// write lock is still held. Each handle remembers the last change it saw; a
// clone starts where its source is, so clones of the manager's handles (which
// never wait) see every change made since the manager was built.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::metadata {

struct CacheEntityId {
    enum class Kind { Instance, Server };
    Kind kind = Kind::Instance;
    std::int32_t id = 0;

    static CacheEntityId instance(std::int32_t id) { return {Kind::Instance, id}; }
    static CacheEntityId server(std::int32_t id) { return {Kind::Server, id}; }
    bool operator==(const CacheEntityId&) const = default;
    auto operator<=>(const CacheEntityId&) const = default;
};

// "instance 42", "server 0".
std::string to_string(const CacheEntityId& entity);

// Called once with the outcome of the pass (or of the replacement) of a target.
using Completion = std::function<void(Result<void>)>;

struct CacheTarget {
    CacheEntityId entity;
    Completion completion;  // may be empty
    std::uint64_t request = 0;  // set when stored: the list's request count then
};

inline constexpr std::string_view kOverrideCanceled = "Backend override was canceled";
inline constexpr std::string_view kPriorityLost = "Caching priority was lost";
inline constexpr std::string_view kEntityFailed = "error caching mods for entity";

struct Selection {
    CacheEntityId entity;
    bool is_override = false;
    bool is_priority = false;
    bool unchanged = false;
    std::uint64_t requests = 0;  // the list's request count when selected: what its pass may release
};

class CacheTargets {
public:
    // Same entity as a waiting override: both completions run when it ends.
    // Another entity: queued behind the overrides already waiting.
    void set_override(CacheTarget target);
    // Replaces the priority; the old one's completion gets kPriorityLost.
    void set_priority(CacheTarget target);
    void push_back(CacheEntityId entity) { queue.push_back(entity); }
    // Ends the entity's override and priority (success, or kEntityFailed) made
    // up to `requests_seen` (the count its pass was selected at), and drops
    // every queue entry of it; whether anything was released.
    bool release_target(CacheEntityId entity, const Result<void>& outcome,
                        std::uint64_t requests_seen = std::numeric_limits<std::uint64_t>::max());

    std::optional<Selection> select() const;

    std::deque<CacheTarget> overrides;
    std::optional<CacheTarget> priority;
    std::deque<CacheEntityId> queue;
    std::uint64_t requests = 0;  // overrides and priorities stored so far
};

template <class T>
class LockNotify {
    struct Core {
        explicit Core(T v, rt::Watch<std::uint64_t>::Sender s) : value(std::move(v)), tx(std::move(s)) {}
        rt::AsyncRwLock lock;
        T value;
        rt::Watch<std::uint64_t>::Sender tx;
    };

public:
    explicit LockNotify(T initial) : LockNotify(rt::Watch<std::uint64_t>::channel(0), std::move(initial)) {}

    LockNotify clone() const { return LockNotify(core_, rx_); }

    // `modify(value&)` answers whether it changed the value.
    template <class F>
    rt::Task<void> send_modify(F modify) {
        auto guard = co_await core_->lock.write();
        if (modify(core_->value)) core_->tx.send_modify([](std::uint64_t& v) { ++v; });
    }
    template <class F>
    rt::Task<void> send_modify_always(F modify) {
        auto guard = co_await core_->lock.write();
        modify(core_->value);
        core_->tx.send_modify([](std::uint64_t& v) { ++v; });
    }
    rt::Task<void> send(T value) {
        auto guard = co_await core_->lock.write();
        core_->value = std::move(value);
        core_->tx.send_modify([](std::uint64_t& v) { ++v; });
    }
    // Calls `read(const T&)` under the read lock and returns its answer.
    template <class F>
    auto read(F read) -> rt::Task<decltype(read(std::declval<const T&>()))> {
        auto guard = co_await core_->lock.read();
        co_return read(static_cast<const T&>(core_->value));
    }
    // Returns once a change this handle has not seen exists, and marks it seen.
    rt::Task<void> await_change() {
        auto changing = rx_.changed();
        (void)co_await std::move(changing);
    }

private:
    LockNotify(std::pair<rt::Watch<std::uint64_t>::Sender, rt::Watch<std::uint64_t>::Receiver> ch, T initial)
        : core_(std::make_shared<Core>(std::move(initial), std::move(ch.first))), rx_(std::move(ch.second)) {}
    LockNotify(std::shared_ptr<Core> core, rt::Watch<std::uint64_t>::Receiver rx)
        : core_(std::move(core)), rx_(std::move(rx)) {}

    std::shared_ptr<Core> core_;
    rt::Watch<std::uint64_t>::Receiver rx_;
};

using TargetsNotify = LockNotify<CacheTargets>;
using IconTarget = LockNotify<std::optional<CacheEntityId>>;

inline std::optional<Selection> select_of(const CacheTargets& t) { return t.select(); }
inline std::optional<Selection> select_of(const std::optional<CacheEntityId>& t) {
    if (!t) return std::nullopt;
    return Selection{*t, false, false, false};
}

// One loop's view of a LockNotify: waits for the next selection.
template <class T>
class LoopWatcher {
public:
    static rt::Task<LoopWatcher> create(LockNotify<T> notify) {
        LoopWatcher w(std::move(notify));
        auto select = [](const T& v) { return select_of(v); };
        auto current = co_await w.notify_.read(select);
        if (current) w.last_ = current->entity;
        co_return w;
    }

    // After a change notification, the current selection; waits while nothing is selected.
    rt::Task<Selection> next() {
        for (;;) {
            co_await notify_.await_change();
            auto select = [](const T& v) { return select_of(v); };
            auto selection = co_await notify_.read(select);
            if (!selection) continue;
            selection->unchanged = last_ && *last_ == selection->entity;
            last_ = selection->entity;
            co_return *selection;
        }
    }

    LockNotify<T>& notify() { return notify_; }

private:
    explicit LoopWatcher(LockNotify<T> notify) : notify_(std::move(notify)) {}
    std::optional<CacheEntityId> last_;
    LockNotify<T> notify_;
};

// Runs `body(selection)` for the current selection, restarting it when another
// entity is selected; when it ends, `complete(value&, selection, outcome)` runs
// under the write lock (a true answer notifies), and the entity runs again when
// it is still selected by requests made after its selection. Never returns.
template <class T, class Complete, class Body>
rt::Task<void> loop_interrupt(LoopWatcher<T> watcher, Complete complete, Body body);

}  // namespace tarnel::metadata

#include "tarnel_app/managers/metadata/cache/LoopInterrupt.ipp"  // IWYU pragma: export
