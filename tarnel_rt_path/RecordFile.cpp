/*
 * Reads a record file into checked UTF-8 text and words the log line for a record that was decoded
 * with damage. The read step passes on the errors of the bounded reader and adds its own for bad
 * text, while the absence test picks out of such an error the one case where nothing was there.
 */
#include "tarnel_rt_path/RecordFile.hpp"

#include "tarnel_core/text/Capped.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::rt_path {
namespace {

// A record damaged all over is named by its first few members, each briefly.
constexpr std::size_t kNamedMembers = 8;
constexpr std::size_t kWhyCap = text::kQuoteCap / 4;

}  // namespace

std::string NotTextError::display() const { return path.string() + " is not UTF-8 text"; }

Result<std::string> read_record_text(const std::filesystem::path& path, std::size_t max_bytes) {
    auto text = read_regular_file(path, max_bytes, FinalLink::Refuse);
    if (!text.ok()) return text;
    // Checked on the whole text, so the decoder that read_record runs next gets valid UTF-8.
    if (!text::valid_utf8(*text)) return NotTextError(path);
    return text;
}

bool record_absent(const Error& error) {
    // A refused link, an oversized file or bad text is not an IoError, so it counts as present.
    const auto* io = error.find<IoError>();
    return io && io->is_not_found();
}

std::string damage_report(const std::filesystem::path& path, std::span<const serde::DamagedField> damaged) {
    std::string out = text::capped(path.string()) + ":";
    // With 11 damaged members the first 8 are named and the line ends in "; and 3 more".
    for (std::size_t i = 0; i < damaged.size() && i < kNamedMembers; ++i) {
        const auto& d = damaged[i];
        const std::string why = text::capped(d.message, kWhyCap);
        // The empty path is tested first below because back() needs at least one character.
        out += i == 0 ? " " : "; ";
        // A member of no meaning is noted with serde's own "unknown field" text.
        if (d.path.empty()) out += "read with a repair (" + why + ")";
        else if (d.path.back() == ']') out += "`" + d.path + "` left out (" + why + ")";
        else if (d.message.starts_with("unknown field")) out += "`" + d.path + "` passed over (" + why + ")";
        else out += "`" + d.path + "` read as its default (" + why + ")";
    }
    if (damaged.size() > kNamedMembers) out += "; and " + std::to_string(damaged.size() - kNamedMembers) + " more";
    return out;
}

}  // namespace tarnel::rt_path
