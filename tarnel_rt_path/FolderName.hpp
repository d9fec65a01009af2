#pragma once
// The name of one folder of the layout (an instance's, a server's, a managed
// Java's) as a row, a record or a listing holds it. Only `make` builds one,
// after the check, so a function that takes a FolderName joins one plain
// component to its folder: never a name that climbs out of it, replaces the
// whole path or reaches a folder below another.
//
//   CO_TRY(auto name, rt_path::FolderName::make(row->shortpath));
//   const auto folder = runtime.get_servers().get_server_path(name);
//
// A name is bytes, as the file system keeps it: one that is not UTF-8 is a
// name all the same (readable() shows it), which a caller that hands paths
// to the UI or to a game may refuse on its own.

#include <compare>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

// The most bytes a file system takes for one name.
inline constexpr std::size_t kMaxFolderNameBytes = 255;

// Why `name` is not one plain folder name: "it is empty", "it is `.` or
// `..`", "it holds a `/`", "it holds a NUL", "it is longer than 255 bytes".
// Nothing when it is one. The one judgement of the type and of the columns
// that name folders (tarnel_repos/engine/Schema.hpp).
std::optional<std::string_view> folder_name_problem(std::string_view name);

// `name` as text to show: each byte of ill-formed UTF-8 and each control
// character as "\xNN", the rest as it is.
std::string readable_name(std::string_view name);

// A refused name, quoted capped (tarnel_core/text/Capped.hpp).
class FolderNameError final : public ErrorValue {
public:
    FolderNameError(std::string name, std::string_view problem) : name(std::move(name)), problem(problem) {}
    std::string name;
    std::string_view problem;
    // "`../x` is no folder name: it holds a `/`"
    std::string display() const override;
    std::string_view type_name() const override { return "FolderNameError"; }
};

class FolderName {
public:
    // FolderNameError when `name` fails folder_name_problem.
    static Result<FolderName> make(std::string name);
    // A name the code spells out; aborts when it is none.
    template <std::size_t N>
    static FolderName literal(const char (&name)[N]) {
        if (folder_name_problem(std::string_view(name, N - 1))) std::abort();
        return FolderName(std::string(name, N - 1));
    }

    const std::string& str() const { return name_; }
    std::string readable() const { return readable_name(name_); }

    friend bool operator==(const FolderName&, const FolderName&) = default;
    friend std::strong_ordering operator<=>(const FolderName&, const FolderName&) = default;

private:
    explicit FolderName(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

}  // namespace tarnel::rt_path

template <>
struct std::hash<tarnel::rt_path::FolderName> {
    std::size_t operator()(const tarnel::rt_path::FolderName& n) const noexcept { return std::hash<std::string>{}(n.str()); }
};
