/*
 * Renders a target path and a whole download as text with quoted strings; an optional field that
 * is not set shows as None.
 */
#include "tarnel_net/download/Downloadable.hpp"

#include <iomanip>
#include <ostream>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::net {

std::ostream& operator<<(std::ostream& out, const TargetPath& path) { return out << std::quoted(path.native()); }

std::string Downloadable::debug_string() const {
    std::string out = "Downloadable { url: " + text::debug_quote(url) + ", path: " + text::debug_quote_os(path.native()) +
                      ", checksum: ";
    out += checksum ? "Some(" + checksum->debug_string() + ")" : "None";
    out += ", size: ";
    // Tests presence, not value: a declared size of 0 prints Some(0).
    out += size ? "Some(" + std::to_string(*size) + ")" : "None";
    return out + " }";
}

}  // namespace tarnel::net
