// Driver of bench/cpu_digest.sh: hashes a file the way the service does (with
// buffered_digest: the file read and hashed in jobs on the CPU pool) and prints
// "<hex digest> <seconds>".
//
// usage: tarnel_cpu_digest_bench sha1|sha512 FILE [CHUNK_BYTES]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarnel_scheduler/BufferedDigest.hpp"
#include "tarnel_scheduler/FileReader.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_scheduler/Runtime.hpp"

using namespace tarnel;

// Exits with 2 for a wrong call, 1 when the file cannot be opened or hashed, and 0 once the digest
// line is printed.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s sha1|sha512 FILE [CHUNK_BYTES]\n", argv[0]);
        return 2;
    }
    const std::string algo = argv[1];
    // Only the exact word "sha1" picks SHA-1; every other word runs SHA-512.
    const digest::Algorithm algorithm = algo == "sha1" ? digest::Algorithm::Sha1 : digest::Algorithm::Sha512;
    const std::size_t chunk = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : rt::kDigestChunkSize;

    rt::Runtime runtime;
    std::string hex, failure;
    double seconds = 0;
    // The inputs are parameters, not captures, so they live in the coroutine's own frame across
    // each co_await. The three references point at main's locals, which outlive the block_on call.
    runtime.block_on([](std::string path, digest::Algorithm algorithm, std::size_t chunk, std::string& hex,
                        std::string& failure, double& seconds) -> rt::Task<void> {
        // Opening the file counts towards the time, as does finishing the digest further down.
        const auto start = std::chrono::steady_clock::now();
        auto reader = co_await rt::FileReader::open(path);
        if (!reader.ok()) {
            failure = reader.error().display_chain();
            co_return;
        }
        digest::Hasher hasher(algorithm);
        // Holds the hasher by reference, so the digest state stays in one object that finish_hex
        // reads afterwards.
        auto update = [&hasher](std::span<const std::byte> bytes) { hasher.update(bytes); };
        auto done = co_await rt::buffered_digest(*reader, update, chunk);
        if (!done.ok()) {
            failure = done.error().display_chain();
            co_return;
        }
        hex = hasher.finish_hex();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }(argv[2], algorithm, chunk, hex, failure, seconds));
    // An empty string means success, so every error path has to fill it before co_return.
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    std::printf("%s %.6f\n", hex.c_str(), seconds);
    return 0;
}
