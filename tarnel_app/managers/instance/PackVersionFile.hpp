#pragma once
// change-pack-version.json in an instance's `.setup` folder: the pack version
// the instance switches to at its next preparation. Compact JSON, `platform` first.

#include <cstdint>
#include <string>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance::packinfo {

struct PackVersionCurseforge {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    bool operator==(const PackVersionCurseforge&) const = default;
};
BOOST_DESCRIBE_STRUCT(PackVersionCurseforge, (), (project_id, file_id))

struct PackVersionModrinth {
    std::string project_id;
    std::string version_id;
    bool operator==(const PackVersionModrinth&) const = default;
};
BOOST_DESCRIBE_STRUCT(PackVersionModrinth, (), (project_id, version_id))

enum class PackVersionPlatform { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(PackVersionPlatform, Curseforge, Modrinth)

struct PackVersionFile : serde::Sum<PackVersionPlatform, PackVersionCurseforge, PackVersionModrinth> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(PackVersionFile, c) { c.internal("platform").name("PackVersionFile"); }

inline constexpr const char* kPackVersionFileName = "change-pack-version.json";

}  // namespace tarnel::instance::packinfo
