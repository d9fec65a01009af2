#pragma once
// One file to fetch: where from, where to, and what it must look like.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "tarnel_net/download/Checksum.hpp"

namespace tarnel::net {

// A target file's path held as its text alone. A std::filesystem::path keeps a
// split copy of its components beside its text, several times the text's
// memory: a list of thousands of targets (a game's assets) paid for that, in
// fresh pages and time, on every launch. Converts to a path where one is used.
class TargetPath {
public:
    TargetPath() = default;
    TargetPath(const std::filesystem::path& path) : text_(path.native()) {}
    TargetPath(std::string text) : text_(std::move(text)) {}
    TargetPath(const char* text) : text_(text) {}

    std::filesystem::path to_path() const { return std::filesystem::path(text_); }
    operator std::filesystem::path() const { return to_path(); }
    const std::string& native() const { return text_; }
    const std::string& string() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    bool operator==(const TargetPath&) const = default;
    // As paths compare: component by component.
    friend bool operator==(const TargetPath& a, const std::filesystem::path& b) { return a.to_path() == b; }
    // Quoted, as a path prints.
    friend std::ostream& operator<<(std::ostream& out, const TargetPath& path);

private:
    std::string text_;
};

struct Downloadable {
    std::string url;
    TargetPath path;
    std::optional<Checksum> checksum;
    std::optional<std::uint64_t> size;

    // No checksum and no size.
    Downloadable(std::string url, TargetPath path) : url(std::move(url)), path(std::move(path)) {}

    Downloadable& with_checksum(Checksum c) & {
        checksum = std::move(c);
        return *this;
    }
    Downloadable&& with_checksum(Checksum c) && { return std::move(with_checksum(std::move(c))); }
    Downloadable& with_size(std::uint64_t bytes) & {
        size = bytes;
        return *this;
    }
    Downloadable&& with_size(std::uint64_t bytes) && { return std::move(with_size(bytes)); }

    // Downloadable { url: "...", path: "...", checksum: Some(Sha1("...")), size: Some(12) }
    std::string debug_string() const;
    bool operator==(const Downloadable&) const = default;
};

}  // namespace tarnel::net
