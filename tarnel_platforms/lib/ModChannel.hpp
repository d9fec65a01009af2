#pragma once
// Release channels of content and the user's channel list.
//
// A channel's text is "alpha", "beta" or "stable" (settings text, update
// paths); its number 0, 1 or 2 (cache tables). A channel with usage is written
// "channel:updates" ("beta:false"); a list is its entries joined by "," with no
// spaces. A valid list names each channel exactly once; a list read back from
// the settings is completed with the missing channels, updates off.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::platforms {

enum class ModChannel { Alpha, Beta, Stable };
TARNEL_DESCRIBE_ENUM(ModChannel, Alpha, Beta, Stable)

struct ModChannelWithUsage {
    ModChannel channel = ModChannel::Stable;
    bool allow_updates = false;
    bool operator==(const ModChannelWithUsage&) const = default;

    // "stable:true"; fails on a missing colon, an unknown channel text or a
    // flag other than exactly "true" or "false".
    static Result<ModChannelWithUsage> from_str(std::string_view text);
    std::string to_string() const;

    // Each channel exactly once: a repeat fails before a missing channel.
    static Result<void> validate_list(const std::vector<ModChannelWithUsage>& list);
    // Appends the channels the list lacks (stable, beta, alpha) with updates off.
    static void fixup_list(std::vector<ModChannelWithUsage>& list);
};
TARNEL_DESCRIBE_STRUCT(ModChannelWithUsage, (), (channel, allow_updates))

// "alpha", "beta", "stable", exactly; otherwise "unexpected ModChannel '<text>'".
Result<ModChannel> mod_channel_from_str(std::string_view text);
std::string_view to_string(ModChannel channel);
// 0, 1, 2; otherwise "invalid mod channel id <n>".
Result<ModChannel> mod_channel_from_number(std::int32_t number);
std::int32_t to_number(ModChannel channel);

// The settings text of a list: split at every comma (no trimming), each piece
// read in order (the first bad piece fails the list), then completed.
Result<std::vector<ModChannelWithUsage>> read_channel_list(std::string_view text);
// The list validated, then its entries' texts joined by ",".
Result<std::string> write_channel_list(const std::vector<ModChannelWithUsage>& list);

// The default list of the settings.
inline constexpr std::string_view kDefaultModChannels = "stable:true,beta:true,alpha:true";

}  // namespace tarnel::platforms
