#include "tarnel_scheduler/ChannelError.hpp"

namespace tarnel::rt {

std::string Lagged::display() const { return "channel lagged by " + std::to_string(skipped_); }

}  // namespace tarnel::rt
