#pragma once
// Tells the refresh task that cached data changed. Notifications carry no
// data; a burst collapses into one wake-up of the refresh task.

#include <cstdint>
#include <memory>

#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::metadata {

class UpdateNotifier {
public:
    explicit UpdateNotifier(rt::Watch<std::uint64_t>::Sender sender)
        : sender_(std::make_shared<rt::Watch<std::uint64_t>::Sender>(std::move(sender))) {}
    void notify() const {
        sender_->send_modify([](std::uint64_t& v) { ++v; });
    }

private:
    std::shared_ptr<rt::Watch<std::uint64_t>::Sender> sender_;
};

}  // namespace tarnel::metadata
