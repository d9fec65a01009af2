/*
 * Converts release channels and the user's channel list between enumerators, numbers and settings
 * text. Reading a list splits it, parses each entry and then adds the missing channels; writing
 * validates first, so a list with a repeat or a gap gives an error and no text.
 */
#include "tarnel_platforms/lib/ModChannel.hpp"

#include <algorithm>

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::platforms {

Result<ModChannel> mod_channel_from_str(std::string_view text) {
    if (text == "alpha") return ModChannel::Alpha;
    if (text == "beta") return ModChannel::Beta;
    if (text == "stable") return ModChannel::Stable;
    return Error::msg("unexpected ModChannel '" + std::string(text) + "'");
}

std::string_view to_string(ModChannel channel) {
    switch (channel) {
        case ModChannel::Alpha: return "alpha";
        case ModChannel::Beta: return "beta";
        case ModChannel::Stable: return "stable";
    }
    // Reached only by a value outside the enumerators, as a cast can produce.
    return "stable";
}

Result<ModChannel> mod_channel_from_number(std::int32_t number) {
    switch (number) {
        case 0: return ModChannel::Alpha;
        case 1: return ModChannel::Beta;
        case 2: return ModChannel::Stable;
        default: return Error::msg("invalid mod channel id " + std::to_string(number));
    }
}

// The number is the enumerator's position, so reordering ModChannel would break the match with
// mod_channel_from_number.
std::int32_t to_number(ModChannel channel) { return static_cast<std::int32_t>(channel); }

Result<ModChannelWithUsage> ModChannelWithUsage::from_str(std::string_view text) {
    // The first colon splits the text, so `beta:true:x` has the flag `true:x` and fails.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return Error::msg("ModChannelWithUsage string '" + std::string(text) +
                          "' was not in the form 'channel:updates'");
    auto channel = mod_channel_from_str(text.substr(0, colon));
    if (!channel.ok()) return std::move(channel).error();
    const std::string_view flag = text.substr(colon + 1);
    if (flag != "true" && flag != "false") return Error::msg("provided string was not `true` or `false`");
    return ModChannelWithUsage{*channel, flag == "true"};
}

std::string ModChannelWithUsage::to_string() const {
    // The qualification is needed: inside the class, the member to_string hides the free function.
    return std::string(platforms::to_string(channel)) + (allow_updates ? ":true" : ":false");
}

Result<void> ModChannelWithUsage::validate_list(const std::vector<ModChannelWithUsage>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (list[j].channel == list[i].channel)
                return Error::msg("channel list " + serde::debug_string(list) +
                                  " contains the same channel multiple times");
        }
    }
    // With repeats ruled out above, three entries must be all three channels. A fourth channel
    // would need this number raised and an entry in fixup_list.
    if (list.size() < 3) return Error::msg("channel list " + serde::debug_string(list) + " is missing channels");
    return ok();
}

void ModChannelWithUsage::fixup_list(std::vector<ModChannelWithUsage>& list) {
    // Present entries keep their place and flag: `beta:true` alone becomes beta:true,
    // stable:false, alpha:false. Repeats are left in.
    for (ModChannel channel : {ModChannel::Stable, ModChannel::Beta, ModChannel::Alpha}) {
        const bool present =
            std::any_of(list.begin(), list.end(), [&](const ModChannelWithUsage& e) { return e.channel == channel; });
        if (!present) list.push_back({channel, false});
    }
}

Result<std::vector<ModChannelWithUsage>> read_channel_list(std::string_view text) {
    std::vector<ModChannelWithUsage> list;
    for (;;) {
        const auto comma = text.find(',');
        // Without a comma, substr(0, npos) takes the rest of the text. An empty text or a trailing
        // comma leaves an empty piece, which fails for its missing colon.
        auto entry = ModChannelWithUsage::from_str(text.substr(0, comma));
        if (!entry.ok()) return std::move(entry).error();
        list.push_back(*entry);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    ModChannelWithUsage::fixup_list(list);
    return list;
}

Result<std::string> write_channel_list(const std::vector<ModChannelWithUsage>& list) {
    auto valid = ModChannelWithUsage::validate_list(list);
    if (!valid.ok()) return std::move(valid).error();
    std::string out;
    for (const auto& entry : list) {
        if (!out.empty()) out += ',';
        out += entry.to_string();
    }
    return out;
}

}  // namespace tarnel::platforms
