/*
 * Runs the extraction as one job on the blocking pool; the job owns both paths, and success drops
 * the statistics.
 */
#include "tarnel_compression/Decompress.hpp"

namespace tarnel::compression {

rt::Task<Result<void>> decompress(std::filesystem::path archive, std::filesystem::path dest) {
    auto job = [archive = std::move(archive), dest = std::move(dest)]() -> Result<void> {
        auto stats = extract_archive(archive, dest);
        if (!stats) return std::move(stats).error();
        return ok();
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace tarnel::compression
