#pragma once
// Text from the UI that names a path, or a name that becomes part of one (an
// instance name that becomes its folder, a content file name): the one check
// every procedure and route applies before the text reaches the file system.
// Refused are a NUL character (the system reads a path only up to it, so
// "ok.png\0.jpg" would open "ok.png"), text that is not UTF-8 (no path the UI
// can show), and, where a full path is meant, a relative one (it would resolve
// against the service's working folder).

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

// `text` as a full path: check_ui_text, and absolute.
Result<std::filesystem::path> absolute_path_from_ui(std::string_view text, std::string_view what);

}  // namespace tarnel::rt_path
