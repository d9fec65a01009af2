#pragma once
// Branding of the version-metadata code: the header value and the game-version
// placeholder used in mod-loader version documents. Set once per process.

#include <string>

namespace pelmora {

struct Branding {
    std::string header_value;  // "<name>/pelmora/0.1.21 <<email>>"
    std::string dummy_replace_string;  // "${<name>.gameVersion}"

    static Branding make(std::string_view name, std::string_view email);
};

// Stores the process-wide branding; false when it was already set.
bool set_branding(Branding branding);
// The stored branding; the process sets it before any version-metadata code runs.
const Branding& branding();

}  // namespace pelmora
