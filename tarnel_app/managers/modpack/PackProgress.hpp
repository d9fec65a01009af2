#pragma once
// Progress of a pack preparer, on a latest-value channel.

#include <cstdint>

#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::modpack {

struct PackProgress {
    enum class Kind { Idle, ExtractingOverrides, ResolvingFiles };
    Kind kind = Kind::Idle;
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    bool operator==(const PackProgress&) const = default;
};

using PackProgressSink = rt::Watch<PackProgress>::Sender;

}  // namespace tarnel::modpack
