#pragma once
// Values that own their lock: the value is reached only through a guard, so
// nothing can read or change it without holding the lock.
//
//   Locked<T>       a plain mutex; never held across co_await.
//   AsyncLocked<T>  an AsyncMutex; may be held across co_await.
//   RwLocked<T>     an AsyncRwLock; readers see a const value.
//
// A guard releases the lock when destroyed or on unlock(); after that it gives
// no access. A guard must not outlive the value it guards.

#include <mutex>
#include <optional>
#include <utility>

#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

namespace locked_detail {

// Access to `V` while `Lock` is held.
template <class V, class Lock>
class [[nodiscard]] Guard {
public:
    Guard(Lock lock, V* value) : lock_(std::move(lock)), value_(value) {}
    Guard(Guard&& other) noexcept : lock_(std::move(other.lock_)), value_(std::exchange(other.value_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
        if (this != &other) {
            lock_ = std::move(other.lock_);
            value_ = std::exchange(other.value_, nullptr);
        }
        return *this;
    }

    V* operator->() const { return value_; }
    V& operator*() const { return *value_; }
    void unlock() {
        value_ = nullptr;
        lock_.unlock();
    }

private:
    Lock lock_;
    V* value_;
};

}  // namespace locked_detail

template <class T>
class Locked {
public:
    using Guard = locked_detail::Guard<T, std::unique_lock<std::mutex>>;
    using ConstGuard = locked_detail::Guard<const T, std::unique_lock<std::mutex>>;

    template <class... Args>
    explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    Guard lock() { return Guard(std::unique_lock(mutex_), &value_); }
    ConstGuard lock() const { return ConstGuard(std::unique_lock(mutex_), &value_); }

    // Runs `f` on the value under the lock and returns what it returns.
    template <class F>
    decltype(auto) with(F&& f) {
        auto guard = lock();
        return std::forward<F>(f)(*guard);
    }
    template <class F>
    decltype(auto) with(F&& f) const {
        auto guard = lock();
        return std::forward<F>(f)(*guard);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

template <class T>
class AsyncLocked {
public:
    using Guard = locked_detail::Guard<T, AsyncMutex::Guard>;

    template <class... Args>
    explicit AsyncLocked(Args&&... args) : value_(std::forward<Args>(args)...) {}
    AsyncLocked(const AsyncLocked&) = delete;
    AsyncLocked& operator=(const AsyncLocked&) = delete;

    Task<Guard> lock() {
        auto held = co_await mutex_.lock();
        co_return Guard(std::move(held), &value_);
    }
    std::optional<Guard> try_lock() {
        auto held = mutex_.try_lock();
        if (!held) return std::nullopt;
        return Guard(std::move(*held), &value_);
    }
    bool is_locked() const { return mutex_.is_locked(); }

private:
    AsyncMutex mutex_;
    T value_;
};

template <class T>
class RwLocked {
public:
    using ReadGuard = locked_detail::Guard<const T, AsyncRwLock::ReadGuard>;
    using WriteGuard = locked_detail::Guard<T, AsyncRwLock::WriteGuard>;

    template <class... Args>
    explicit RwLocked(Args&&... args) : value_(std::forward<Args>(args)...) {}
    RwLocked(const RwLocked&) = delete;
    RwLocked& operator=(const RwLocked&) = delete;

    Task<ReadGuard> read() {
        auto held = co_await lock_.read();
        co_return ReadGuard(std::move(held), &value_);
    }
    Task<WriteGuard> write() {
        auto held = co_await lock_.write();
        co_return WriteGuard(std::move(held), &value_);
    }
    std::optional<ReadGuard> try_read() {
        auto held = lock_.try_read();
        if (!held) return std::nullopt;
        return ReadGuard(std::move(*held), &value_);
    }
    std::optional<WriteGuard> try_write() {
        auto held = lock_.try_write();
        if (!held) return std::nullopt;
        return WriteGuard(std::move(*held), &value_);
    }

private:
    AsyncRwLock lock_;
    T value_;
};

}  // namespace tarnel::rt
