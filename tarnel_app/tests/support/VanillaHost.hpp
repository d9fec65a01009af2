#pragma once
// A small vanilla game version on two loopback fakes: the version-metadata
// service (version document, LWJGL group) and the file host (client jar,
// libraries, macOS and Linux natives, logging configuration, asset index and objects), every
// file with its real size and SHA-1. Points the service's base addresses at them
// while it lives.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "testkit/FakeHttpServer.hpp"
#include "testkit/ScopedEnv.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::testing {

std::string sha1_hex(std::string_view bytes);

struct VanillaHost {
    static constexpr const char* kTime = "2023-06-12T13:25:51+00:00";

    testkit::TempDir host_folder{"tarnel-host"};
    std::filesystem::path host = host_folder.path();  // the file host's folder
    testkit::FakeHttpServer meta;
    testkit::FakeHttpServer files{"127.0.0.2"};
    Json version;  // the game version document ("1.20.1")
    std::vector<std::pair<std::string, std::string>> objects;  // asset name, bytes
    testkit::ScopedEnv meta_base{"TARNEL_VXL_META_BASE", meta.url("/meta/")};
    testkit::ScopedEnv assets_base{"TARNEL_MC_ASSETS_BASE", files.url("/objects/")};

    VanillaHost();
    ~VanillaHost();

    // A file on the host at `rel`, described for a version document.
    Json hosted(const std::string& rel, const std::string& bytes, bool with_path = true);
    std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries);

    // Serves `doc` as the loader version `<loader>/<version>`.
    void serve_loader(const std::string& loader, const std::string& version_id, const Json& doc);

    // Replaces the game's client jar; the version document names its new size and checksum.
    void set_client_jar(const std::string& bytes);

    // Requests to the file host other than the asset index.
    std::vector<std::string> file_requests();

private:
    void serve();
};

}  // namespace tarnel::testing
