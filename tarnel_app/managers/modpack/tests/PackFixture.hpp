/*
 * Writes and reads whole files, computes digests and builds zip archives for the tests. Tests
 * typically write an archive, read its bytes back to serve them, and compare installed files or
 * recorded digests with the expected content.
 */
#pragma once
// Files, digests and pack archives made by the tests.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/managers/modpack/packinfo/PackInfo.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"

namespace tarnel::instance_test {

namespace fs = std::filesystem;

inline void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// A missing file reads as "", so a comparison with expected content fails without an exception.
inline std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string hex_digest(digest::Algorithm a, std::string_view text) {
    digest::Hasher h(a);
    h.update(text);
    return h.finish_hex();
}

// Yields raw digest bytes in the form `packinfo.json` entries are parsed to, unlike the text from
// `hex_digest`.
inline modpack::packinfo::FileHashes hashes_of(std::string_view text) {
    modpack::packinfo::FileHashes out;
    digest::Hasher sha(digest::Algorithm::Sha512), md5(digest::Algorithm::Md5);
    sha.update(text);
    md5.update(text);
    auto s = sha.finish();
    auto m = md5.finish();
    // 64 and 16 bytes are the full lengths of a SHA-512 and an MD5 digest.
    std::copy_n(s.begin(), 64, out.sha512.begin());
    std::copy_n(m.begin(), 16, out.md5.begin());
    return out;
}

// A zip archive of (name, content) entries; a name ending in "/" is a folder.
inline void make_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path).value();
    for (const auto& [name, content] : entries) {
        if (name.ends_with('/')) (void)zip.add_directory(name);
        else (void)zip.add_bytes(name, content);
    }
    (void)zip.finish();
}

}  // namespace tarnel::instance_test
