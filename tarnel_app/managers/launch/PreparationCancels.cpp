/*
 * Keeps one cancellation token per instance in a map behind a lock, so that code which knows only
 * an instance id can end its preparation. `add` registers a token under a fresh serial and returns
 * the Entry that owns the registration; `cancel` finds the token by id. The map's state is shared,
 * so an Entry may outlive the PreparationCancels that made it.
 */
#include "tarnel_app/managers/launch/PreparationCancels.hpp"

#include <map>
#include <utility>

#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::launch {

struct PreparationCancels::State {
    struct Held {
        std::uint64_t serial = 0;
        rt::CancellationToken token;
    };
    struct Entries {
        std::uint64_t next_serial = 1;
        std::map<InstanceId, Held> by_instance;
    };
    rt::Locked<Entries> entries;
};

PreparationCancels::Entry::Entry(std::shared_ptr<State> state, InstanceId id, std::uint64_t serial,
                                 rt::CancellationToken token)
    : state_(std::move(state)), id_(id), serial_(serial), token_(std::move(token)) {}

PreparationCancels::Entry::Entry(Entry&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_), serial_(other.serial_), token_(other.token_) {}

PreparationCancels::Entry& PreparationCancels::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        // The registration held so far goes first; otherwise overwriting its id and serial would
        // leave it in the map for good.
        remove();
        state_ = std::move(other.state_);
        id_ = other.id_;
        serial_ = other.serial_;
        token_ = other.token_;
    }
    return *this;
}

PreparationCancels::Entry::~Entry() { remove(); }

void PreparationCancels::Entry::remove() {
    auto state = std::move(state_);
    if (!state) return;
    auto entries = state->entries.lock();
    auto it = entries->by_instance.find(id_);
    // The serial tells a replaced registration from the current one: after two adds for one id
    // with serials 1 and 2, dropping the first Entry finds 2 and erases nothing.
    if (it != entries->by_instance.end() && it->second.serial == serial_) entries->by_instance.erase(it);
}

PreparationCancels::PreparationCancels() : state_(std::make_shared<State>()) {}

PreparationCancels::Entry PreparationCancels::add(InstanceId id) {
    rt::CancellationToken token;
    auto entries = state_->entries.lock();
    const std::uint64_t serial = entries->next_serial++;
    entries->by_instance[id] = State::Held{serial, token};
    return Entry(state_, id, serial, token);
}

bool PreparationCancels::cancel(InstanceId id) const {
    std::optional<rt::CancellationToken> token;
    {
        auto entries = state_->entries.lock();
        auto it = entries->by_instance.find(id);
        if (it == entries->by_instance.end()) return false;
        token = it->second.token;
    }
    // Called on a copy after the lock is released, so code it wakes can add or remove entries.
    token->cancel();
    return true;
}

}  // namespace tarnel::launch
