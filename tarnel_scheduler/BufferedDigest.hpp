#pragma once
// Hashes a stream chunk by chunk: each chunk read is fed to the update closure
// on the CPU pool, so runtime threads never hash. Reading and hashing
// alternate: the buffer is never refilled while the pool reads it.
//
//   digest::Hasher sha512(digest::Algorithm::Sha512);
//   CO_TRY_VOID(co_await buffered_digest(reader, [&](std::span<const std::byte> c) { sha512.update(c); }));
//   auto hex = sha512.finish_hex();

#include <concepts>
#include <cstddef>
#include <span>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::rt {

// An asynchronous byte source: `read(buffer)` stores up to buffer.size() bytes
// and yields how many; 0 means the end.
template <class R>
concept AsyncReader = requires(R& r, std::span<std::byte> buffer) {
    { r.read(buffer) } -> std::same_as<Task<Result<std::size_t>>>;
};

// Large enough that the hand-over to the pool costs little next to the hashing
// (a few percent at 256 KiB), small enough that each pool job stays short.
inline constexpr std::size_t kDigestChunkSize = 256 * 1024;

// Reads `reader` to its end, calling `update(chunk)` on the CPU pool for every
// chunk; the first read error ends it (the chunks before it were hashed).
template <AsyncReader R, class Update>
Task<Result<void>> buffered_digest(R& reader, Update update, std::size_t chunk_size = kDigestChunkSize) {
    std::vector<std::byte> buffer(chunk_size);
    for (;;) {
        auto n = co_await reader.read(std::span<std::byte>(buffer));
        if (!n.ok()) co_return std::move(n).error();
        if (*n == 0) co_return ok();
        const std::span<const std::byte> chunk(buffer.data(), *n);
        co_await cpu_block([&] { update(chunk); });
    }
}

}  // namespace tarnel::rt
