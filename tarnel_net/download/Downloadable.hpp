#pragma once
// One file to fetch: where from, where to, and what it must look like.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_net/download/Checksum.hpp"

namespace tarnel::net {

struct Downloadable {
    std::string url;
    std::filesystem::path path;
    std::optional<Checksum> checksum;
    std::optional<std::uint64_t> size;

    // No checksum and no size.
    Downloadable(std::string url, std::filesystem::path path) : url(std::move(url)), path(std::move(path)) {}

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
