#pragma once
// Progress of a download batch, published on a latest-value channel.

#include <cstdint>

#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::net {

struct Progress {
    std::uint64_t total_count = 0;       // files in the batch
    std::uint64_t downloaded_count = 0;  // files in place (downloaded or already valid)
    std::uint64_t total_size = 0;        // sum of the declared sizes, and of the bytes counted of files without one
    std::uint64_t downloaded_size = 0;   // bytes received or found in place; never more than total_size

    bool operator==(const Progress&) const = default;
};

using ProgressSender = rt::Watch<Progress>::Sender;
using ProgressReceiver = rt::Watch<Progress>::Receiver;

}  // namespace tarnel::net
