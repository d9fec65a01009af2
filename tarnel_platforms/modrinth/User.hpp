#pragma once
// The members of a Modrinth project team. A team read from JSON keeps every
// member; `TeamResponse::from_members` keeps the accepted ones only, which is
// what the client's team calls hand on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"

namespace tarnel::platforms::modrinth {

struct TeamID {
    std::string value;
    bool operator==(const TeamID&) const = default;
};
BOOST_DESCRIBE_STRUCT(TeamID, (), (value))
TARNEL_SERDE_CONFIG(TeamID, c) { c.transparent(); }

struct User {
    std::string username;
    std::optional<std::string> name;
    std::string id;
    std::optional<std::string> avatar_url;
};
BOOST_DESCRIBE_STRUCT(User, (), (username, name, id, avatar_url))

struct TeamMember {
    std::string team_id;
    User user;
    std::string role;
    bool accepted = false;
    std::optional<std::int64_t> ordering;
};
BOOST_DESCRIBE_STRUCT(TeamMember, (), (team_id, user, role, accepted, ordering))

// A team: on the wire the array of its members.
struct TeamResponse {
    std::vector<TeamMember> members;

    // The accepted members, in their order.
    static TeamResponse from_members(std::vector<TeamMember> members);
};
BOOST_DESCRIBE_STRUCT(TeamResponse, (), (members))
TARNEL_SERDE_CONFIG(TeamResponse, c) { c.transparent(); }

}  // namespace tarnel::platforms::modrinth

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::TeamID)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::User)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::TeamMember)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::TeamResponse)
