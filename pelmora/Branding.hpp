#pragma once
// Branding of the version-metadata code: the header value and the game-version
// placeholder that mod-loader version documents use in place of the game
// version id. One process-wide value, set at most once.

#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace pelmora {

struct Branding {
    std::string header_value;         // "<name>/pelmora/0.1.21 <<email>>"
    std::string version_placeholder;  // "${<name>.gameVersion}"

    static Branding make(std::string_view name, std::string_view email = {});
    // The branding "unbranded".
    static Branding make_default();
};

// Stores the process-wide branding; BrandingAlreadySet when a value is already
// stored (set before, or installed by an earlier read).
tarnel::Result<void> set_branding(Branding branding);
// The stored branding; the first read of an empty cell installs the default.
const Branding& branding();

}  // namespace pelmora
