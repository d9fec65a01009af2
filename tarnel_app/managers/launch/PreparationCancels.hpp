#pragma once
// The cancellation of each instance's preparation while it is queued or
// runs, so that a kill of the instance ends it. A launch adds its entry when
// it queues the instance; the entry goes with the preparation (its game has
// started, or it failed or was cancelled). The preparation races its steps
// against the entry's token, with the service's stop beside it.
//
//   auto entry = launch->preparations.add(id);   // queueing the launch
//   in.stop = entry.token().child_token_with(job.token());
//   ...
//   launch->preparations.cancel(id);              // instance.killInstance

#include <cstdint>
#include <memory>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::launch {

class PreparationCancels {
    struct State;

public:
    class [[nodiscard]] Entry {
    public:
        Entry() = default;
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        // Cancelled by `cancel` of its instance.
        const rt::CancellationToken& token() const { return token_; }

    private:
        friend class PreparationCancels;
        Entry(std::shared_ptr<State> state, InstanceId id, std::uint64_t serial, rt::CancellationToken token);
        void remove();
        std::shared_ptr<State> state_;
        InstanceId id_{};
        std::uint64_t serial_ = 0;
        rt::CancellationToken token_;
    };

    PreparationCancels();

    // The entry of the preparation of `id` now queued; it takes the place of
    // an earlier one (which, removed later, leaves this one).
    Entry add(InstanceId id);
    // Cancels the preparation of `id`; false when none is queued or runs.
    bool cancel(InstanceId id) const;

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnel::launch
