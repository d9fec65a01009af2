/*
 * Grants, delays or refuses leases by a rule matrix, with one locked table that has a slot for
 * each key in use. An ask judges its slot under the lock; if it must wait, it subscribes to the
 * release counter before unlocking, awaits a change and judges again. Releasing a lease updates
 * the slot, erases it once idle and then bumps the counter. That counter serves all keys, so a
 * wake-up only means that something was released somewhere.
 */
#include "tarnel_scheduler/LeaseTable.hpp"

#include <cassert>
#include <unordered_map>
#include <utility>

#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::rt {

struct LeaseCore::Slot {
    explicit Slot(std::size_t kinds) : held(kinds, 0), tokens(kinds) {}
    std::vector<std::uint32_t> held;  // work kinds only
    // The change that holds the key, or waits for its work to end.
    std::optional<std::size_t> changing;
    // Shared by the held leases of a cancellable kind; a fresh one once none is held.
    std::vector<std::optional<CancellationToken>> tokens;

    bool idle() const {
        if (changing) return false;
        for (auto n : held)
            if (n != 0) return false;
        return true;
    }
};

struct LeaseCore::State {
    explicit State(LeaseMatrix m) : matrix(std::move(m)), cancellable(matrix.kinds(), false) {
        assert(matrix.rules.size() == matrix.kinds() * matrix.kinds());
        // A work kind gets tokens if some ask cancels it. With 2 works and 1 change there are 3
        // kinds, and Cancel at rules[1 * 3 + 2] makes work 1 cancellable.
        for (std::size_t held = 0; held < matrix.works; ++held)
            for (std::size_t asked = 0; asked < matrix.kinds(); ++asked)
                if (matrix.rule(held, asked) == LeaseRule::Cancel) cancellable[held] = true;
        table.lock()->totals.assign(matrix.kinds(), 0);
    }
    const LeaseMatrix matrix;
    std::vector<bool> cancellable;

    using Slots = std::unordered_map<std::uint64_t, std::shared_ptr<Slot>>;
    struct Table {
        Slots slots;  // only keys with something held or waited for
        std::vector<std::uint32_t> totals;  // held leases of each work kind, all keys
    };
    Locked<Table> table;
    // Published whenever something is released.
    Watch<std::uint64_t>::Sender released = Watch<std::uint64_t>::channel(0).first;

    // Creates the slot if the key has none, so an ask that ends without a lease must not leave an
    // idle one behind.
    std::shared_ptr<Slot> slot_of(Slots& slots, std::uint64_t key) const {
        auto& slot = slots[key];
        if (!slot) slot = std::make_shared<Slot>(matrix.kinds());
        return slot;
    }
    // An idle slot goes (a later ask finds a fresh one).
    static void drop_if_idle(Slots& slots, std::uint64_t key, const Slot& slot) {
        if (!slot.idle()) return;
        auto it = slots.find(key);
        // Comparing the pointer keeps a different slot that now stands under the same key from
        // being erased.
        if (it != slots.end() && it->second.get() == &slot) slots.erase(it);
    }
    // Whether held work of `slot` makes `asked` wait (Wait or Cancel).
    bool waits_for_work(const Slot& slot, std::size_t asked) const {
        for (std::size_t k = 0; k < matrix.works; ++k) {
            if (slot.held[k] == 0) continue;
            const auto rule = matrix.rule(k, asked);
            if (rule == LeaseRule::Wait || rule == LeaseRule::Cancel) return true;
        }
        return false;
    }
    // The lowest-numbered held work that refuses the ask, or nothing.
    std::optional<std::size_t> refusing_work(const Slot& slot, std::size_t asked) const {
        for (std::size_t k = 0; k < matrix.works; ++k)
            if (slot.held[k] != 0 && matrix.rule(k, asked) == LeaseRule::Refuse) return k;
        return std::nullopt;
    }
};

LeaseCore::Lease& LeaseCore::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: release() needs the old key and kind.
        release();
        state_ = std::move(other.state_);
        slot_ = std::move(other.slot_);
        key_ = other.key_;
        kind_ = other.kind_;
        token_ = std::move(other.token_);
    }
    return *this;
}

void LeaseCore::Lease::release() {
    // An empty, moved-from or already released lease has no slot, so a second release does
    // nothing.
    if (!slot_) return;
    auto slot = std::move(slot_);
    auto state = std::move(state_);
    token_.reset();
    {
        auto table = state->table.lock();
        // Work kinds come first, so with 3 works a kind of 3 is the first change. A change has no
        // count, only the slot's mark.
        if (kind_ >= state->matrix.works) {
            slot->changing.reset();
        } else {
            --table->totals[kind_];
            // With the last lease of the kind gone, its token goes too, since it may be cancelled;
            // the next lease gets a fresh one.
            if (--slot->held[kind_] == 0) slot->tokens[kind_].reset();
        }
        State::drop_if_idle(table->slots, key_, *slot);
    }
    // Sent after the table is unlocked, because a woken ask has to lock it again.
    state->released.send_modify([](std::uint64_t& n) { ++n; });
}

LeaseCore::LeaseCore(LeaseMatrix matrix) : state_(std::make_shared<State>(std::move(matrix))) {}
LeaseCore::~LeaseCore() = default;

Task<LeaseCore::Outcome> LeaseCore::hold(std::uint64_t key, std::size_t work) {
    // This copy keeps the state, and the matrix referred to below, alive across the waits.
    const auto state = state_;
    const LeaseMatrix& m = state->matrix;
    for (;;) {
        std::optional<Watch<std::uint64_t>::Receiver> wake;
        {
            auto table = state->table.lock();
            auto slot = state->slot_of(table->slots, key);
            bool waits = false;
            if (slot->changing) {
                const auto rule = m.rule(*slot->changing, work);
                // No slot to drop here: one with a change marked is not idle.
                if (rule == LeaseRule::Refuse) co_return Refused{*slot->changing};
                waits = rule != LeaseRule::Allow;
            }
            if (!waits) {
                // Refusal is looked for before waiting, so an ask that one held kind refuses and
                // another delays is refused at once.
                if (auto refusing = state->refusing_work(*slot, work)) {
                    State::drop_if_idle(table->slots, key, *slot);
                    co_return Refused{*refusing};
                }
                waits = state->waits_for_work(*slot, work);
            }
            if (!waits) {
                ++slot->held[work];
                ++table->totals[work];
                std::optional<CancellationToken> token;
                if (state->cancellable[work]) {
                    if (!slot->tokens[work]) slot->tokens[work].emplace();
                    token = *slot->tokens[work];
                }
                co_return Lease(state, std::move(slot), key, work, std::move(token));
            }
            // Subscribed under the lock, since a release has to take that lock before it bumps the
            // counter. Subscribing after unlocking could miss the release this ask waits for.
            wake.emplace(state->released.subscribe());
        }
        (void)co_await wake->changed();
    }
}

Task<LeaseCore::Outcome> LeaseCore::change(std::uint64_t key, std::size_t change) {
    const auto state = state_;
    const LeaseMatrix& m = state->matrix;
    // Lives outside the loop so that it keeps the mark across waits. If the coroutine is destroyed
    // or unwound while waiting, its destructor clears the mark and wakes the others.
    Lease lease;
    for (;;) {
        std::optional<Watch<std::uint64_t>::Receiver> wake;
        {
            auto table = state->table.lock();
            auto slot = state->slot_of(table->slots, key);
            if (!lease.held()) {
                if (slot->changing) {
                    // A slot has room for one change, so under any rule but Refuse, even Allow,
                    // this ask waits for the earlier change to be released.
                    if (m.rule(*slot->changing, change) == LeaseRule::Refuse) co_return Refused{*slot->changing};
                } else {
                    if (auto refusing = state->refusing_work(*slot, change)) {
                        State::drop_if_idle(table->slots, key, *slot);
                        co_return Refused{*refusing};
                    }
                    // From here on every ask meets this change.
                    slot->changing = change;
                    // The lease assigned to is empty, so the release inside the assignment returns
                    // before it tries to lock the table already locked here.
                    lease = Lease(state, slot, key, change, std::nullopt);
                }
            }
            if (lease.held()) {
                // Repeated on each pass, so that work the marked change has let in since is
                // cancelled too if its rule says so.
                for (std::size_t k = 0; k < m.works; ++k)
                    if (slot->held[k] != 0 && m.rule(k, change) == LeaseRule::Cancel && slot->tokens[k])
                        slot->tokens[k]->cancel();
                // Work under an Allow rule may still be held when the change is granted.
                if (!state->waits_for_work(*slot, change)) co_return std::move(lease);
            }
            wake.emplace(state->released.subscribe());
        }
        (void)co_await wake->changed();
    }
}

bool LeaseCore::idle(std::uint64_t key) const {
    auto table = std::as_const(state_->table).lock();
    // Looked up with find, so that asking creates no slot; a key without one is idle.
    auto it = table->slots.find(key);
    return it == table->slots.end() || it->second->idle();
}

// Only signals: the leases stay held, and counted, until their holders release them.
void LeaseCore::cancel_all(std::size_t kind) {
    auto table = state_->table.lock();
    for (auto& [key, slot] : table->slots)
        if (slot->tokens[kind]) slot->tokens[kind]->cancel();
}

Task<void> LeaseCore::released_all(std::size_t kind) const {
    const auto state = state_;
    for (;;) {
        std::optional<Watch<std::uint64_t>::Receiver> wake;
        {
            auto table = std::as_const(state->table).lock();
            // True at the moment of the check; new leases of the kind may be granted straight
            // after.
            if (table->totals[kind] == 0) co_return;
            wake.emplace(state->released.subscribe());
        }
        (void)co_await wake->changed();
    }
}

}  // namespace tarnel::rt
