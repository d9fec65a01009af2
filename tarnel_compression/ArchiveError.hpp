#pragma once
// Errors of reading, writing and extracting archives. A refused entry names
// the entry: `refused archive entry "../x": it would land outside the destination`.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

enum class ArchiveErrorKind {
    UnknownFormat,  // not a zip, tar or gzip-compressed tar archive
    Read,           // the archive is damaged or cannot be read
    UnsafeEntry,    // an entry would land outside the destination
    TooLarge,       // the declared or actual expansion passes the bound
    Write,          // writing an archive failed
};

std::string_view to_string(ArchiveErrorKind kind);

class ArchiveError final : public ErrorValue {
public:
    ArchiveError(ArchiveErrorKind kind, std::string message, std::optional<std::string> entry = std::nullopt)
        : kind_(kind), message_(std::move(message)), entry_(std::move(entry)) {}

    ArchiveErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // The entry concerned, as named in the archive.
    const std::optional<std::string>& entry() const { return entry_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "ArchiveError"; }

private:
    ArchiveErrorKind kind_;
    std::string message_;
    std::optional<std::string> entry_;
};

}  // namespace tarnel::compression
