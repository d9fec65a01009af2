#pragma once
// Typed errors of the channels.

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt {

// The other side of the channel is gone (or the channel was closed).
class ChannelClosed final : public ErrorValue {
public:
    std::string display() const override { return "channel closed"; }
    std::string_view type_name() const override { return "ChannelClosed"; }
};

// A bounded channel has no room for a value sent without waiting.
class ChannelFull final : public ErrorValue {
public:
    std::string display() const override { return "channel full"; }
    std::string_view type_name() const override { return "ChannelFull"; }
};

// A broadcast receiver fell behind: `skipped` values were lost to it.
class Lagged final : public ErrorValue {
public:
    explicit Lagged(std::uint64_t skipped) : skipped_(skipped) {}
    std::uint64_t skipped() const { return skipped_; }
    std::string display() const override;
    std::string_view type_name() const override { return "Lagged"; }

private:
    std::uint64_t skipped_;
};

}  // namespace tarnel::rt
