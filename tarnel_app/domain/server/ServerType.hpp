#pragma once
// The kind of game server a record describes; lower-case words on the wire.

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::server {

enum class ServerType { Vanilla, Forge, NeoForge, Fabric, Quilt };
TARNEL_DESCRIBE_ENUM(ServerType, Vanilla, Forge, NeoForge, Fabric, Quilt)
TARNEL_SERDE_CONFIG(ServerType, c) { c.rename_all(serde::Case::Lower); }

}  // namespace tarnel::domain::server
