#pragma once
// The service's own records on disk, which a disk, a user or another program
// may damage (instance.json, the stored Java probes, a pack's bookkeeping, a
// server's launch settings). Each is read through the bounded reader of
// regular files, the final link refused (a link, a directory or a named pipe in
// its place is refused at once, never followed or waited on), as UTF-8 text,
// and decoded salvaging (serde::from_str_salvaging): a damaged member reads as
// its default and is named in the result, for one log line. Blocking.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::rt_path {

// The record holds bytes that are not UTF-8.
class NotTextError final : public ErrorValue {
public:
    explicit NotTextError(std::filesystem::path path) : path(std::move(path)) {}
    std::filesystem::path path;
    // "<path> is not UTF-8 text"
    std::string display() const override;
    std::string_view type_name() const override { return "NotTextError"; }
};

// The record's text: an IoError (is_not_found when nothing is there), a
// NotRegularFileError, a FileTooLargeError past `max_bytes` or a NotTextError.
Result<std::string> read_record_text(const std::filesystem::path& path, std::size_t max_bytes);

// The record decoded; a failure to read it as above, or its text's JsonError
// when no sound value remains (see serde::from_str_salvaging).
template <class T>
Result<serde::Salvaged<T>> read_record(const std::filesystem::path& path, std::size_t max_bytes) {
    auto text = read_record_text(path, max_bytes);
    if (!text.ok()) return std::move(text).error();
    return serde::from_str_salvaging<T>(*text);
}

// Whether `error` says that nothing is at the record's path.
bool record_absent(const Error& error);

// One log line naming what of the record at `path` was damaged:
// "<path>: `width` read as its default (invalid type: ...); `items[2]` left
// out (...)",
// each text capped and at most a few members named.
std::string damage_report(const std::filesystem::path& path, std::span<const serde::DamagedField> damaged);

}  // namespace tarnel::rt_path
