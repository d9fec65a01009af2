#pragma once
// Writes a tar archive (POSIX pax format), optionally gzip-compressed
// (libarchive underneath). Blocking.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

enum class TarCompression { None, Gzip };

class TarWriter {
public:
    static Result<TarWriter> create(const std::filesystem::path& path, TarCompression compression);
    ~TarWriter();
    TarWriter(TarWriter&&) noexcept;
    TarWriter& operator=(TarWriter&&) noexcept;

    Result<void> add_bytes(std::string_view name, std::string_view data, std::uint32_t mode = 0644);
    Result<void> add_file(std::string_view name, const std::filesystem::path& source);
    Result<void> add_directory(std::string_view name, std::uint32_t mode = 0755);
    Result<void> add_symlink(std::string_view name, std::string_view target);
    Result<void> add_hardlink(std::string_view name, std::string_view target);
    // Writes the end of the archive and closes the file.
    Result<void> finish();

private:
    struct State;
    explicit TarWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::compression
