#pragma once
// The four player lists of a server (files in its data directory) and the
// edits the UI makes to them. Each edit reads the list, changes it and writes
// it back atomically under the server's files lock, so two edits at once both
// land; when the server runs, the matching console command follows the write
// (none when a name or reason holds a line break). A missing list
// file reads as an empty list; a malformed one fails with "Failed to parse
// <file name>" and is left alone. A UTF-8 byte-order mark in front of a list
// (as an editor may save it, and as the game's JSON reader skips it) is read
// past and kept by an edit; a list in UTF-16 or UTF-32 is refused
// (text::split_byte_order_mark).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/domain/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

using domain::server::BannedIpEntry;
using domain::server::BannedPlayerEntry;
using domain::server::OpsEntry;
using domain::server::WhitelistEntry;

// `Entry` is one of the four entry records; its list's file is whitelist.json,
// ops.json, banned-players.json or banned-ips.json. "Server not found" for an unknown id.
template <class Entry>
rt::Task<Result<std::vector<Entry>>> get_player_list(ServerManagerRef self, ServerId id);
// Replaces the file (pretty JSON, two-space indent, "[]" when empty, no final
// line break); the data directory must exist.
template <class Entry>
rt::Task<Result<void>> write_player_list(ServerManagerRef self, ServerId id, std::vector<Entry> entries);

// The dashed UUID and the spelling of `username` at the game vendor's profile
// service (setting MOJANG_API_BASE). Failures: "Failed to query Mojang API",
// "Player '<username>' not found", "Failed to parse Mojang response".
rt::Task<Result<std::pair<std::string, std::string>>> resolve_player_uuid(AppHandle app, std::string username);

// "2025-03-01 14:05:09 +0000" for `at`.
std::string ban_timestamp(Clock::time_point at);

// The edits. Adding looks the player up first; removing drops every entry with
// the UUID (or address) and tells a running server only when one matched
// (pardon-ip always). A reason longer than kMaxServerTextBytes, or a change
// that would make the list's file larger than kMaxServerFileBytes, is refused.
rt::Task<Result<void>> add_to_whitelist(ServerManagerRef self, ServerId id, std::string username);
rt::Task<Result<void>> remove_from_whitelist(ServerManagerRef self, ServerId id, std::string uuid);
rt::Task<Result<void>> add_op(ServerManagerRef self, ServerId id, std::string username, std::int32_t level);
rt::Task<Result<void>> remove_op(ServerManagerRef self, ServerId id, std::string uuid);
// No reason: "Banned by operator".
rt::Task<Result<void>> ban_player(ServerManagerRef self, ServerId id, std::string username,
                                  std::optional<std::string> reason);
rt::Task<Result<void>> unban_player(ServerManagerRef self, ServerId id, std::string uuid);
// The address goes into a console command: anything but an address
// (is_ip_address) is refused first, "Invalid IP address: \"<text>\"".
rt::Task<Result<void>> ban_ip(ServerManagerRef self, ServerId id, std::string ip, std::optional<std::string> reason);
rt::Task<Result<void>> unban_ip(ServerManagerRef self, ServerId id, std::string ip);

// An IPv4 or IPv6 address in its usual text form, nothing around it.
bool is_ip_address(const std::string& text);

}  // namespace tarnel::server
