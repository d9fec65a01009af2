#pragma once
// Text from the UI that names a path, or a name that becomes part of one (an
// instance name that becomes its folder, a content file name): the one check
// every procedure and route applies before the text reaches the file system.
// Refused are a NUL character (the system reads a path only up to it, so
// "ok.png\0.jpg" would open "ok.png"), text that is not UTF-8 (no path the UI
// can show), and, where a full path is meant, a relative one (it would resolve
// against the service's working folder).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

// The refused text, by what it was meant to be ("path", "name", ...).
class UiPathError final : public ErrorValue {
public:
    UiPathError(std::string what, std::string reason) : what(std::move(what)), reason(std::move(reason)) {}
    std::string what;
    std::string reason;
    // "`path` contains a NUL character", "`save_path` is not an absolute path"
    std::string display() const override;
    std::string_view type_name() const override { return "UiPathError"; }
};

// `text` as a name or a part of a path: no NUL, valid UTF-8.
Result<void> check_ui_text(std::string_view text, std::string_view what);

// `text` at most `max_bytes` long: "`notes` is longer than 1048576 bytes".
// Free text from the UI that the service stores has such a bound, kept
// beside the read cap of the file it is stored in.
Result<void> check_ui_text_bytes(std::string_view text, std::string_view what, std::size_t max_bytes);

// Longest name the UI gives an instance, a server or a group.
inline constexpr std::size_t kMaxUiNameBytes = 1024;

// `text` as the name the UI gives a `kind` of thing ("instance", "server",
// "group"): "<kind> name cannot be empty", "<kind> name cannot be blank" (only
// white space), then check_ui_text and at most kMaxUiNameBytes.
Result<void> check_ui_name(std::string_view text, std::string_view kind, std::string_view what);

// `text` as a full path: check_ui_text, and absolute.
Result<std::filesystem::path> absolute_path_from_ui(std::string_view text, std::string_view what);

}  // namespace tarnel::rt_path
