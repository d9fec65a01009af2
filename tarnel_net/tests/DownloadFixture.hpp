#pragma once
// Shared set-up of the downloader tests: a runtime, a downloader of the
// test's own, a loopback file server, a scratch folder and deterministic file
// contents with their digests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/tests/ScratchDir.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::net::testing {

using rt_path::testing::read_text;
using rt_path::testing::write_text;

// The download error of a failed batch, if that is what failed it.
inline const DownloadError* download_error(const Result<bool>& r) {
    return r.ok() ? nullptr : r.error().find<DownloadError>();
}

// Bytes that look random, the same for the same seed: a splitmix64 stream,
// eight bytes a step (megabytes of them cost a sanitized build little).
inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    std::uint64_t state = seed;
    for (std::size_t at = 0; at < n; at += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(out.data() + at, &z, std::min<std::size_t>(8, n - at));
    }
    return out;
}

inline std::string digest(std::string_view data, digest::Algorithm kind = digest::Algorithm::Sha1) {
    digest::Hasher h(kind);
    h.update(data);
    return h.finish_hex();
}

// Files left behind in `dir` whose names end with the part suffix.
inline std::vector<std::filesystem::path> part_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().string().ends_with(".__vxl_part~")) out.push_back(e.path());
    return out;
}

class DownloadTest : public ::testing::Test {
protected:
    // Puts `data` under the served folder at `name`; returns its URL.
    std::string serve(const std::string& name, const std::string& data) {
        write_text(served_ / name, data);
        return server_.url("/files/" + name);
    }
    Downloadable item(const std::string& name, const std::string& data) {
        return Downloadable(serve(name, data), out_ / name).with_size(data.size()).with_checksum(Checksum::sha1(digest(data)));
    }
    Result<bool> run(const std::vector<Downloadable>& files, DownloadOptions options) {
        return run_with(downloader_, files, std::move(options));
    }
    Result<bool> run_with(const Downloader& downloader, const std::vector<Downloadable>& files,
                          DownloadOptions options) {
        return testkit::block_on(rt_, downloader.download_multiple(files, std::move(options)));
    }
    static DownloadOptions quick(unsigned retries = 3) {
        return DownloadOptionsBuilder().max_retries(retries).retry_backoff(std::chrono::milliseconds(10)).build();
    }

    rt::Runtime rt_{4};
    Downloader downloader_;
    rt_path::testing::ScratchDir dir_;
    std::filesystem::path served_ = dir_.path() / "served";
    std::filesystem::path out_ = dir_.path() / "out";
    testkit::FakeHttpServer server_;
    testkit::FakeHttpServer::Route files_route_ = server_.route_dir("/files/", served_);
};

}  // namespace tarnel::net::testing
