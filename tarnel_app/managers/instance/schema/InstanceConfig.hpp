#pragma once
// instance.json: the file form of an instance's configuration.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_rt_path/UiPath.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::instance::schema {

// instance.json is read with this cap: a larger file is not read into memory,
// so its instance is not in the library.
inline constexpr std::size_t kMaxInstanceConfigBytes = 16u << 20;

// The bounds of the texts from the UI that instance.json holds, which keep
// the file under its cap: the notes, and each other text (a hook, the
// wrapper command, the extra Java arguments, a version, a Java override);
// names have rt_path::kMaxUiNameBytes.
inline constexpr std::size_t kMaxInstanceNotesBytes = 1u << 20;
inline constexpr std::size_t kMaxInstanceTextBytes = 64u << 10;
inline constexpr std::size_t kInstanceTexts = 8;
// A byte takes at most six in the file (a control character as \u0001); the
// rest of the file (times, numbers, names of members) stays far below 1 MiB.
static_assert(6 * (rt_path::kMaxUiNameBytes + kMaxInstanceNotesBytes + kInstanceTexts * kMaxInstanceTextBytes) +
                      (1u << 20) <=
                  kMaxInstanceConfigBytes,
              "the texts of the UI must fit instance.json");

// The canonical text: pretty-printed (two blanks), `_version` "1" first, the
// known members in order, then the kept unknown root members; no final line
// break. A text longer than kMaxInstanceConfigBytes is refused ("instance.json
// would be larger than 16777216 bytes"): it could not be read back.
Result<std::string> make_instance_config(domain::info::Instance instance);

// Reads the text; errors are serde::JsonError with category and position
// (no position for errors inside the members).
Result<domain::info::Instance> parse_instance_config(std::string_view text);

// "standard:1920x1080" / "custom:800x600".
Result<domain::GameResolution> deserialize_resolution(std::string_view text);
std::string serialize_resolution(const domain::GameResolution& r);

// As parse_instance_config, and a member that is damaged (of the wrong type,
// an enumeration word outside its set) reads as its default where it has one,
// named in `damaged`; a text without a sound configuration fails with the
// error of parse_instance_config.
Result<serde::Salvaged<domain::info::Instance>> parse_instance_config_salvaging(std::string_view text);

// Parses `text` (read from `path`) salvaging and, when its canonical form
// differs (a damaged member included), rewrites the file atomically (through
// a temporary sibling), so that the next read finds nothing to repair.
rt::Task<Result<serde::Salvaged<domain::info::Instance>>> parse_and_update_instance_config(std::filesystem::path path,
                                                                                         std::string text);

}  // namespace tarnel::instance::schema
