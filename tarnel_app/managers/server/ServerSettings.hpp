#pragma once
// A server's settings as the UI edits them: server.properties (with the
// port, message of the day, player limit and online mode mirrored into the
// server's record) and the server's icon. Edits of one server run one at a
// time (its files lock), are refused while it installs or is being deleted,
// and replace their file atomically.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"

namespace tarnel::server {

// The properties of servers/<shortpath>/server/server.properties (empty when
// there is none). "Server not found"; "Failed to read server.properties".
rt::Task<Result<PropertyMap>> get_server_properties(ServerManagerRef self, ServerId id);

// Sets `properties` in the file (in place, the rest kept; a new file holds the
// header and these keys only). A NUL, a key with a line break, a key or a
// value longer than kMaxServerTextBytes ("`motd` is longer than 65536 bytes"),
// or a "server-port" that is a number outside 1 to 65535 is refused before
// anything changes, and so is a change that would make the file larger than
// kMaxServerFileBytes. Values of "server-port" and "max-players" that are
// 32-bit integers, "motd", and "online-mode" ("true" or not) go to the record.
rt::Task<Result<void>> update_server_properties(ServerManagerRef self, ServerId id, PropertyMap properties);

// Standard base64 with canonical padding; nothing else (no blanks, no URL alphabet).
Result<std::string> decode_base64(std::string_view text);

// Stores a PNG (base64, at most 8 MiB decoded) as servers/<shortpath>/icon.png
// and moves the record's icon revision on. "Invalid base64 image data",
// "Icon is too large (<n.n> MB, max 8 MB)", "Icon must be a valid PNG image",
// "Server not found", "Failed to write server icon", "Server not found in database".
rt::Task<Result<void>> set_server_icon(ServerManagerRef self, ServerId id, std::string base64_data);

// The signed 32-bit decimal of a property value ("+"/"-", digits, nothing else), if it is one.
std::optional<std::int32_t> property_int(std::string_view value);

}  // namespace tarnel::server
