#pragma once
// Helpers of the managed Java tests: fake runtime archives and a fake Azul
// package metadata service on loopback.

#include <filesystem>
#include <string>
#include <vector>

#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::java::test {

// One archive entry: a folder (name ends with "/"), a file, or a symbolic link.
struct FakeEntry {
    std::string name;
    std::string data;
    std::uint32_t mode = 0644;
    bool symlink = false;  // `data` is the link target
};

// A fake runtime under `top`: folders, `bin/java` answering the probe as Java
// `version`, and a library file.
std::vector<FakeEntry> fake_runtime(const std::string& top, const std::string& version = "17.0.9");

void write_zip(const std::filesystem::path& path, const std::vector<FakeEntry>& entries);
void write_tar_gz(const std::filesystem::path& path, const std::vector<FakeEntry>& entries);
std::string sha256_of(const std::filesystem::path& path);

// The package metadata service: lists `packages` for linux/amd64 (pages of
// `page_size`) and nothing elsewhere; answers package details with `sha256`
// when set; serves each archive under /files/.
struct FakeAzul {
    struct Package {
        std::string uuid;
        std::string name;                        // archive file name
        std::vector<unsigned> java_version;
        std::filesystem::path archive;           // served at /files/<name>
        std::optional<std::string> sha256;       // published in its details
    };

    testkit::FakeHttpServer server{"127.0.0.5"};
    std::vector<Package> packages;
    std::size_t page_size = 100;

    FakeAzul();
    // Serves the packages added so far.
    void serve();
    std::size_t listing_requests() const;
    std::size_t archive_requests() const;
};

}  // namespace tarnel::java::test
