#pragma once
// Hashes a stream chunk by chunk on the CPU pool, so runtime threads never
// hash. A reader that can read on the calling thread (`read_here`, as a file
// can) is read on the hashing thread: each pool job reads and hashes several
// chunks in turn, one hand-off per job and each chunk hashed while still in the
// cache. Any other reader is read through its `read`, each chunk then handed to
// the pool; reading and hashing alternate, so the buffer is never refilled
// while the pool reads it.
//
//   digest::Hasher sha512(digest::Algorithm::Sha512);
//   auto update = [&](std::span<const std::byte> c) { sha512.update(c); };
//   CO_TRY_VOID(co_await buffered_digest(reader, update));
//   auto hex = sha512.finish_hex();

#include <concepts>
#include <cstddef>
#include <memory>
#include <new>
#include <span>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::rt {

// An asynchronous byte source: `read(buffer)` stores up to buffer.size() bytes
// and yields how many; 0 means the end.
template <class R>
concept AsyncReader = requires(R& r, std::span<std::byte> buffer) {
    { r.read(buffer) } -> std::same_as<Task<Result<std::size_t>>>;
};

// One that can also read on the calling thread, which then waits for the bytes.
template <class R>
concept ReaderHere = AsyncReader<R> && requires(const R& r, std::span<std::byte> buffer) {
    { r.read_here(buffer) } -> std::same_as<Result<std::size_t>>;
};

// Small enough that a chunk stays in the cache between its read and its hashing.
inline constexpr std::size_t kDigestChunkSize = 256 * 1024;
// Chunks read and hashed by one pool job of a ReaderHere: the hand-off costs
// nothing next to 8 MiB of hashing, and the job stays short (a few ms).
inline constexpr std::size_t kDigestChunksPerJob = 32;

inline constexpr std::size_t kPageAlignment = 4096;
struct PageAlignedDelete {
    void operator()(std::byte* p) const { ::operator delete[](p, std::align_val_t(kPageAlignment)); }
};

// Reads `reader` to its end, calling `update(chunk)` on the CPU pool for every
// chunk; the first read error ends it (the chunks before it were hashed).
template <AsyncReader R, class Update>
Task<Result<void>> buffered_digest(R& reader, Update update, std::size_t chunk_size = kDigestChunkSize) {
    // Page-aligned like the page cache it is copied from: a copy into a buffer
    // 16 bytes past a page start (where malloc puts a large block) runs at a
    // fraction of the speed on some processors.
    const std::unique_ptr<std::byte[], PageAlignedDelete> storage(
        new (std::align_val_t(kPageAlignment)) std::byte[chunk_size]);
    const std::span<std::byte> buffer(storage.get(), chunk_size);
    if constexpr (ReaderHere<R>) {
        Result<void> status;
        bool ended = false;
        // A cold file makes the pool thread wait on the disk; the kernel's
        // read-ahead keeps those waits short for a file read in order.
        auto job = [&] {
            for (std::size_t i = 0; i < kDigestChunksPerJob; ++i) {
                auto n = reader.read_here(buffer);
                if (!n.ok()) {
                    status = std::move(n).error();
                    ended = true;
                    return;
                }
                if (*n == 0) {
                    ended = true;
                    return;
                }
                update(std::span<const std::byte>(buffer.data(), *n));
            }
        };
        while (!ended) {
            auto step = cpu_block(job);
            co_await std::move(step);
        }
        co_return status;
    } else {
        for (;;) {
            auto n = co_await reader.read(buffer);
            if (!n.ok()) co_return std::move(n).error();
            if (*n == 0) co_return ok();
            const std::span<const std::byte> chunk(buffer.data(), *n);
            auto hash_chunk = [&] { update(chunk); };
            co_await cpu_block(std::move(hash_chunk));
        }
    }
}

}  // namespace tarnel::rt
