#pragma once
// What a platform query hands to its pipeline's save stage: bundles of
// platform answers, each with a completion the save stage fires once it has
// stored the bundle.

#include <optional>

#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"
#include "tarnel_scheduler/Mpsc.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::metadata {

struct Fired {};

template <class Bundle>
struct BundleMessage {
    CacheEntityId entity;
    bool icon_flag = false;
    std::optional<Bundle> bundle;
    std::optional<typename rt::Oneshot<Fired>::Sender> completion;
};

template <class Bundle>
using BundleChannel = rt::Mpsc<BundleMessage<Bundle>>;

// The sender of one pass: each bundle carries a completion, and `wait` waits
// for the one of the last bundle sent.
template <class Bundle>
class BundleSender {
public:
    BundleSender(CacheEntityId entity, const typename BundleChannel<Bundle>::Sender& channel, bool icon_flag)
        : entity_(entity), channel_(channel), icon_flag_(icon_flag) {}

    void send(Bundle bundle) {
        auto [tx, rx] = rt::Oneshot<Fired>::channel();
        completion_receiver_.emplace(std::move(rx));
        (void)channel_.try_send(BundleMessage<Bundle>{entity_, icon_flag_, std::move(bundle), std::move(tx)});
    }

    rt::Task<void> wait() {
        if (completion_receiver_) {
            (void)co_await completion_receiver_->recv();  // a dropped completion ends the wait too
            co_return;
        }
        if (icon_flag_) (void)channel_.try_send(BundleMessage<Bundle>{entity_, true, std::nullopt, std::nullopt});
    }

private:
    std::optional<typename rt::Oneshot<Fired>::Receiver> completion_receiver_;
    CacheEntityId entity_;
    const typename BundleChannel<Bundle>::Sender& channel_;
    bool icon_flag_ = false;
};

}  // namespace tarnel::metadata
