#pragma once
// Reads a file through the blocking pool, so runtime threads never wait on the disk.

#include <cstddef>
#include <filesystem>
#include <span>
#include <utility>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class FileReader {
public:
    static Task<Result<FileReader>> open(std::filesystem::path path);
    // Takes ownership of a descriptor open for reading.
    static FileReader adopt(int fd) { return FileReader(fd); }
    FileReader(FileReader&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileReader& operator=(FileReader&& other) noexcept;
    ~FileReader();

    // Up to buffer.size() bytes; 0 at the end of the file.
    Task<Result<std::size_t>> read(std::span<std::byte> buffer);
    // The same on the calling thread, which waits on the disk: for pool threads
    // that consume what they read (a digest reads on its hashing thread).
    Result<std::size_t> read_here(std::span<std::byte> buffer) const;

private:
    explicit FileReader(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace tarnel::rt
