#pragma once
// Leases on keyed things (an instance, a server): what work may run on one
// thing at once, and what a change of it waits for or is refused by.
//
// Kinds are small indices: the kinds of work first, then the kinds of change.
// The matrix says, for each kind held and each kind asked, what the ask meets:
//   Allow   granted beside it;
//   Refuse  refused at once, naming the held kind;
//   Wait    the ask waits until the held lease is released;
//   Cancel  (a change asking, work held) the held lease's token is cancelled,
//           then the change waits for its release.
// Work is granted when nothing held refuses it or makes it wait (a held change
// is looked at first). A change is refused by held work whose rule is Refuse;
// otherwise it is marked at once, so that every lease asked for after it meets
// the held change's rule, and it is granted once the work it waits for or
// cancelled has been released. One change at a time: a change asked while one
// is held or waits meets that change's rule.
//
// The typed face, `LeaseTable<Key, Work, Change>`, takes enums whose values
// count from 0, and a key with an integral `value` (a strong id).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

enum class LeaseRule : std::uint8_t { Allow, Refuse, Wait, Cancel };

// The rules as a square of `works + changes` kinds, one row per held kind.
struct LeaseMatrix {
    std::size_t works = 0;
    std::size_t changes = 0;
    std::vector<LeaseRule> rules;

    std::size_t kinds() const { return works + changes; }
    LeaseRule rule(std::size_t held, std::size_t asked) const { return rules[held * kinds() + asked]; }
};

class LeaseCore {
    struct State;
    struct Slot;

public:
    // A held lease, released when destroyed or on release().
    class [[nodiscard]] Lease {
    public:
        Lease() = default;
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { release(); }

        void release();
        bool held() const { return slot_ != nullptr; }
        // Cancelled when a change cancels this work (kinds with a Cancel rule
        // only; others get a token nobody cancels).
        CancellationToken token() const { return token_ ? *token_ : CancellationToken(); }

    private:
        friend class LeaseCore;
        Lease(std::shared_ptr<State> state, std::shared_ptr<Slot> slot, std::uint64_t key, std::size_t kind,
              std::optional<CancellationToken> token)
            : state_(std::move(state)), slot_(std::move(slot)), key_(key), kind_(kind), token_(std::move(token)) {}
        std::shared_ptr<State> state_;
        std::shared_ptr<Slot> slot_;
        std::uint64_t key_ = 0;
        std::size_t kind_ = 0;
        std::optional<CancellationToken> token_;
    };
    // The held kind that refused an ask.
    struct Refused {
        std::size_t held;
    };
    using Outcome = std::variant<Lease, Refused>;

    explicit LeaseCore(LeaseMatrix matrix);
    ~LeaseCore();
    LeaseCore(const LeaseCore&) = delete;
    LeaseCore& operator=(const LeaseCore&) = delete;

    Task<Outcome> hold(std::uint64_t key, std::size_t work);
    Task<Outcome> change(std::uint64_t key, std::size_t change);
    // Nothing is held on `key` and no change waits for it.
    bool idle(std::uint64_t key) const;
    // Cancels the token of every held lease of `kind`, on every key.
    void cancel_all(std::size_t kind);
    // Completes once no lease of `kind` is held on any key.
    Task<void> released_all(std::size_t kind) const;

private:
    std::shared_ptr<State> state_;
};

template <class Key, class Work, class Change>
class LeaseTable {
public:
    using Lease = LeaseCore::Lease;
    using Held = std::variant<Work, Change>;
    // A lease, or the held kind that refused it.
    using Outcome = std::variant<Lease, Held>;

    explicit LeaseTable(LeaseMatrix matrix) : works_(matrix.works), core_(std::move(matrix)) {}

    Task<Outcome> hold(Key key, Work work) {
        auto holding = core_.hold(key_of(key), static_cast<std::size_t>(work));
        co_return typed(co_await std::move(holding));
    }
    Task<Outcome> change(Key key, Change change) {
        auto changing = core_.change(key_of(key), works_ + static_cast<std::size_t>(change));
        co_return typed(co_await std::move(changing));
    }
    bool idle(Key key) const { return core_.idle(key_of(key)); }
    void cancel_all(Work work) { core_.cancel_all(static_cast<std::size_t>(work)); }
    Task<void> released_all(Work work) const { return core_.released_all(static_cast<std::size_t>(work)); }

private:
    static std::uint64_t key_of(const Key& key) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(key.value)); }
    Outcome typed(LeaseCore::Outcome outcome) const {
        if (auto* lease = std::get_if<Lease>(&outcome)) return std::move(*lease);
        const std::size_t held = std::get<LeaseCore::Refused>(outcome).held;
        if (held < works_) return Held(static_cast<Work>(held));
        return Held(static_cast<Change>(held - works_));
    }
    std::size_t works_;
    LeaseCore core_;
};

}  // namespace tarnel::rt
