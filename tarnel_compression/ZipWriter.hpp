#pragma once
// Writes a zip archive entry by entry, streaming each entry's data through its
// compressor (stored, deflate, bzip2 or zstd). Sizes and CRCs are patched into
// each local header once the entry is written, so no data descriptors are
// needed; zip64 records are used where sizes, offsets or the entry count
// need them. Names are recorded as UTF-8. Blocking.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_compression/ZipEncoder.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

class ZipWriter {
public:
    // Creates (or truncates) `path`.
    static Result<ZipWriter> create(const std::filesystem::path& path);
    ~ZipWriter();
    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;

    Result<void> add_bytes(std::string_view name, std::string_view data, ZipMethod method = ZipMethod::Deflate,
                           std::uint32_t mode = 0644);
    // The file's permission bits are recorded.
    Result<void> add_file(std::string_view name, const std::filesystem::path& source,
                          ZipMethod method = ZipMethod::Deflate);
    // Reads the entry's data from `source` until it yields 0 bytes; `size_hint`
    // (the expected length) only chooses zip64 records up front.
    using Source = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;
    Result<void> add_stream(std::string_view name, const Source& source, std::uint64_t size_hint,
                            ZipMethod method = ZipMethod::Deflate, std::uint32_t mode = 0644);
    // A trailing '/' is added when missing.
    Result<void> add_directory(std::string_view name, std::uint32_t mode = 0755);
    Result<void> add_symlink(std::string_view name, std::string_view target);

    // Writes the central directory, syncs and closes the file.
    Result<void> finish();

private:
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state);
    Result<void> add_entry(std::string_view name, ZipMethod method, std::uint32_t external_mode,
                           std::uint64_t size_hint, const Source& source);

    std::unique_ptr<State> state_;
};

}  // namespace tarnel::compression
