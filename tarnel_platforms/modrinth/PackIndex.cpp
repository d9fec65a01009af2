/*
 * Turns the text of a pack index into a ModpackIndex and back through the serde codecs configured
 * in the header. The stream variant first collects the whole entry under its size limit.
 */
#include "tarnel_platforms/modrinth/PackIndex.hpp"

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/lib/ReadBounded.hpp"

namespace tarnel::platforms::modrinth {

Result<ModpackIndex> ModpackIndex::from_bytes(std::string_view bytes) { return serde::from_str<ModpackIndex>(bytes); }

Result<ModpackIndex> ModpackIndex::from_stream(std::istream& in, std::size_t max_bytes) {
    auto bytes = read_bounded(in, max_bytes, "modrinth.index.json");
    // A read or size error is returned as it is, so a truncated entry never reaches the JSON
    // parser.
    if (!bytes.ok()) return std::move(bytes).error();
    return serde::from_str<ModpackIndex>(*bytes);
}

std::string ModpackIndex::to_string_pretty() const { return serde::to_string_pretty(*this); }

}  // namespace tarnel::platforms::modrinth
