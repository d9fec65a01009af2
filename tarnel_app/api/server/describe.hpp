#pragma once
// What the type descriptions of the server procedures need beyond the serde
// declarations: the ids, the records written as variants of their union and the
// fields the bindings may leave out.

#include "tarnel_app/api/server/server.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"

namespace tarnel::rpc {

template <>
inline constexpr bool id_tuple<api::server::FEServerGroupId> = true;

template <>
inline constexpr bool record_variant<api::server::FEServerStopped> = true;
template <>
inline constexpr bool record_variant<api::server::FEServerInstalling> = true;
template <>
inline constexpr bool record_variant<api::server::FEServerRunning> = true;
template <>
inline constexpr bool record_variant<api::server::FEServerModpackCurseforge> = true;
template <>
inline constexpr bool record_variant<api::server::FEServerModpackModrinth> = true;

template <>
struct OptionalFields<api::server::CreateFolderFromServers> {
    static constexpr std::array<std::string_view, 1> names{"targetServerId"};
};

}  // namespace tarnel::rpc
