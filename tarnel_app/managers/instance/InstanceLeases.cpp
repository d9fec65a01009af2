#include "tarnel_app/managers/instance/InstanceLeases.hpp"

#include <array>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {

namespace {

std::size_t index_of(InstanceWork work) { return static_cast<std::size_t>(work); }

std::string_view asked_text(const InstanceBusyError::Asked& asked) {
    if (const auto* change = std::get_if<InstanceChange>(&asked)) {
        switch (*change) {
            case InstanceChange::Rename: return "renamed";
            case InstanceChange::GameVersion: return "given another game version or mod loader";
            case InstanceChange::Pack: return "given another pack version or reinstalled";
            case InstanceChange::Deletion: return "deleted";
        }
    }
    switch (std::get<InstanceWork>(asked)) {
        case InstanceWork::Launch: return "prepared or launched";
        case InstanceWork::PackInstall: return "given its pack";
        case InstanceWork::ContentInstall: return "given new content";
        case InstanceWork::Export: return "exported";
        case InstanceWork::Duplication: return "duplicated";
        case InstanceWork::Brief: return "used";
    }
    return "used";
}

std::string_view running_text(InstanceWork work) {
    switch (work) {
        case InstanceWork::Launch: return "it is being prepared or running";
        case InstanceWork::PackInstall: return "its pack is being installed";
        case InstanceWork::ContentInstall: return "content is being installed into it";
        case InstanceWork::Export: return "it is being exported";
        case InstanceWork::Duplication: return "it is being duplicated";
        case InstanceWork::Brief: return "the service works on its folder";
    }
    return "it is in use";
}

// Work that excludes other work, both ways: a copy sees a folder that nothing
// writes into, and a pack's install changes the game version that a content
// install resolves against and an export names.
bool excludes(InstanceWork a, InstanceWork b) {
    using W = InstanceWork;
    const auto pair = [&](W x, W y) { return (a == x && b == y) || (a == y && b == x); };
    return pair(W::Duplication, W::Launch) || pair(W::Duplication, W::PackInstall) ||
           pair(W::Duplication, W::ContentInstall) || pair(W::PackInstall, W::ContentInstall) ||
           pair(W::PackInstall, W::Export);
}

// The held work that refuses `asked` (see the table in the header).
bool refuses(InstanceWork held, const InstanceBusyError::Asked& asked) {
    if (std::holds_alternative<InstanceChange>(asked)) return held != InstanceWork::Brief;
    return excludes(held, std::get<InstanceWork>(asked));
}

}  // namespace

std::string InstanceBusyError::display() const {
    return "Instance " + domain::to_string(id) + " cannot be " + std::string(asked_text(asked)) + " while " +
           std::string(running_text(running)) + "; try again once that has ended";
}

std::string InstanceBusyError::debug() const {
    return "InstanceBusyError(" + domain::debug_string(id) + ", " + std::string(asked_text(asked)) + ", " +
           std::string(running_text(running)) + ")";
}

struct InstanceLeases::Slot {
    std::array<std::uint32_t, kInstanceWorkKinds> held{};
    // A change holds the instance, or waits for its brief work to end.
    bool changing = false;
    // Published whenever something is released.
    rt::Watch<std::uint64_t>::Sender released = rt::Watch<std::uint64_t>::channel(0).first;

    bool idle() const {
        if (changing) return false;
        for (auto n : held)
            if (n != 0) return false;
        return true;
    }
    // The first held work that refuses `asked`.
    std::optional<InstanceWork> refusing(const InstanceBusyError::Asked& asked) const {
        for (std::size_t k = 0; k < kInstanceWorkKinds; ++k) {
            const auto work = static_cast<InstanceWork>(k);
            if (held[k] != 0 && refuses(work, asked)) return work;
        }
        return std::nullopt;
    }
};

struct InstanceLeases::State {
    // Only instances with something held or waited for have a slot.
    rt::Locked<std::unordered_map<domain::InstanceId, std::shared_ptr<Slot>>> slots;

    using Slots = std::unordered_map<domain::InstanceId, std::shared_ptr<Slot>>;
    static std::shared_ptr<Slot> slot_of(Slots& slots, domain::InstanceId id) {
        auto& slot = slots[id];
        if (!slot) slot = std::make_shared<Slot>();
        return slot;
    }
    // After a release: waiters look again; an idle slot goes (waiters find a fresh one).
    static void released(Slots& slots, domain::InstanceId id, Slot& slot) {
        slot.released.send_modify([](std::uint64_t& n) { ++n; });
        if (!slot.idle()) return;
        auto it = slots.find(id);
        if (it != slots.end() && it->second.get() == &slot) slots.erase(it);
    }
};

InstanceLeases::Lease::Lease(Lease&& other) noexcept
    : state_(std::move(other.state_)),
      slot_(std::move(other.slot_)),
      id_(other.id_),
      change_(other.change_),
      work_(other.work_) {}

InstanceLeases::Lease& InstanceLeases::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        slot_ = std::move(other.slot_);
        id_ = other.id_;
        change_ = other.change_;
        work_ = other.work_;
    }
    return *this;
}

void InstanceLeases::Lease::release() {
    if (!slot_) return;
    auto slot = std::move(slot_);
    auto state = std::move(state_);
    auto slots = state->slots.lock();
    if (change_) slot->changing = false;
    else --slot->held[index_of(work_)];
    State::released(*slots, id_, *slot);
}

InstanceLeases::InstanceLeases() : state_(std::make_shared<State>()) {}
InstanceLeases::~InstanceLeases() = default;

rt::Task<Result<InstanceLeases::Lease>> InstanceLeases::hold(domain::InstanceId id, InstanceWork work) {
    const InstanceBusyError::Asked asked = work;
    for (;;) {
        std::optional<rt::Watch<std::uint64_t>::Receiver> wake;
        {
            auto slots = state_->slots.lock();
            auto slot = State::slot_of(*slots, id);
            if (slot->changing) {
                wake.emplace(slot->released.subscribe());
            } else {
                if (auto running = slot->refusing(asked)) co_return InstanceBusyError(id, asked, *running);
                ++slot->held[index_of(work)];
                co_return Lease(state_, std::move(slot), id, false, work);
            }
        }
        (void)co_await wake->changed();
    }
}

rt::Task<Result<InstanceLeases::Lease>> InstanceLeases::change(domain::InstanceId id, InstanceChange change) {
    const InstanceBusyError::Asked asked = change;
    Lease lease;
    for (;;) {
        std::optional<rt::Watch<std::uint64_t>::Receiver> wake;
        {
            auto slots = state_->slots.lock();
            auto slot = State::slot_of(*slots, id);
            if (!lease.held()) {
                if (!slot->changing) {
                    if (auto running = slot->refusing(asked)) co_return InstanceBusyError(id, asked, *running);
                    // From here on nothing new starts; only brief work may still be running.
                    slot->changing = true;
                    lease = Lease(state_, slot, id, true, InstanceWork::Brief);
                }
            }
            if (lease.held() && slot->held[index_of(InstanceWork::Brief)] == 0) co_return std::move(lease);
            wake.emplace(slot->released.subscribe());
        }
        (void)co_await wake->changed();
    }
}

bool InstanceLeases::idle(domain::InstanceId id) const {
    auto slots = std::as_const(state_->slots).lock();
    auto it = slots->find(id);
    return it == slots->end() || it->second->idle();
}

}  // namespace tarnel::instance
