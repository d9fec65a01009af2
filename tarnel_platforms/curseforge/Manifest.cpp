/*
 * Reads and writes a modpack manifest as JSON; the three readers all end in the same parser, and a
 * stream is first read whole into memory.
 */
#include "tarnel_platforms/curseforge/Manifest.hpp"

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/lib/ReadBounded.hpp"

namespace tarnel::platforms::curseforge {

Result<Manifest> Manifest::from_str(std::string_view text) { return serde::from_str<Manifest>(text); }

Result<Manifest> Manifest::from_bytes(std::string_view bytes) { return serde::from_str<Manifest>(bytes); }

Result<Manifest> Manifest::from_stream(std::istream& in, std::size_t max_bytes) {
    // A read that fails, for example at the limit, returns here before any parsing.
    auto bytes = read_bounded(in, max_bytes, "manifest.json");
    if (!bytes.ok()) return std::move(bytes).error();
    return serde::from_str<Manifest>(*bytes);
}

std::string Manifest::to_string_pretty() const { return serde::to_string_pretty(*this); }

}  // namespace tarnel::platforms::curseforge
