#pragma once
// The entries of the game server's four player lists (whitelist.json,
// ops.json, banned-players.json, banned-ips.json), in the game's own form:
// keys in this order, unknown keys skipped on read. The list queries answer
// with the same records.

#include <cstdint>
#include <string>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::server {

struct WhitelistEntry {
    std::string uuid;
    std::string name;
    bool operator==(const WhitelistEntry&) const = default;
};
TARNEL_DESCRIBE_STRUCT(WhitelistEntry, (), (uuid, name))

struct OpsEntry {
    std::string uuid;
    std::string name;
    std::int32_t level = 0;
    bool bypasses_player_limit = false;  // false when missing
    bool operator==(const OpsEntry&) const = default;
};
TARNEL_DESCRIBE_STRUCT(OpsEntry, (), (uuid, name, level, bypasses_player_limit))
TARNEL_SERDE_CONFIG(OpsEntry, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&OpsEntry::bypasses_player_limit).use_default();
}

struct BannedPlayerEntry {
    std::string uuid;
    std::string name;
    std::string created;
    std::string source;
    std::string expires;
    std::string reason;
    bool operator==(const BannedPlayerEntry&) const = default;
};
TARNEL_DESCRIBE_STRUCT(BannedPlayerEntry, (), (uuid, name, created, source, expires, reason))

struct BannedIpEntry {
    std::string ip;
    std::string created;
    std::string source;
    std::string expires;
    std::string reason;
    bool operator==(const BannedIpEntry&) const = default;
};
TARNEL_DESCRIBE_STRUCT(BannedIpEntry, (), (ip, created, source, expires, reason))

}  // namespace tarnel::domain::server
